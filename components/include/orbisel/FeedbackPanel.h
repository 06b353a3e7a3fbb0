#pragma once

#include <orbisel/Model.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/ShadowComponent.h>

#include <kestrane/events/AsyncActionDispatcher.h>
#include <kestrane/widgets/Canvas.h>
#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>

namespace orbisel
{
/** The feedback prompt: a small box asking for the user's opinion, with "Give feedback" (opens
    the survey in the browser, then posts actions::GiveFeedback; disabled until the desktop
    answers) and "Maybe later" (posts actions::DismissFeedback).

    The banner never hides itself: its owner, the main window component, sizes it (300 by 65,
    centred, its centre 32 pixels below the top), shows it while the Model says feedback is
    overdue, and hides it when either action reaches it through the dispatcher. The dispatcher
    is the application's; it outlives the banner. Message thread only. */
class FeedbackPanel : public kestrane::IgnoredComponent
{
public:
    /** Application colour ids: the banner's outline and the one "Maybe later" borrows it from. */
    static constexpr int outlineColourId = 9;
    static constexpr int bannerOutlineColourId = 10;

    /** The banner shows no Model state; it takes the Model as every page of the window does. */
    FeedbackPanel (Model model, kestrane::AsyncActionDispatcher* dispatcher);
    ~FeedbackPanel() override;

    kestrane::Label& getTitle()
    {
        return title;
    }
    PushButton& getGiveFeedbackButton()
    {
        return giveFeedbackButton;
    }
    PushButton& getMaybeLaterButton()
    {
        return maybeLaterButton;
    }

    void resized() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    void paintBackground (juce::Graphics& g);
    void takeOutlineColour();

    kestrane::AsyncActionDispatcher* dispatcher;

    kestrane::Canvas background;
    OuterShadowComponent shadow { *this };
    kestrane::Label title;
    PushButton giveFeedbackButton;
    PushButton maybeLaterButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackPanel)
};
} // namespace orbisel
