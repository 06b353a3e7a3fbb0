#pragma once

#include <orbisel/base-components/PanelComponent.h>
#include <orbisel/widgets/Button.h>

#include <kestrane/analytics/Model.h>
#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>

namespace orbisel
{
/** The first-run page that asks for consent to anonymous usage statistics: a welcome, what is
    collected with a link to the privacy policy, and the two answers. Either button stores its
    answer in the analytics model; whoever chose the page (the page controller, listening to its
    own view of the consent) then replaces it. The page has no state and no title of its own.

    The window creates it while the consent reads not answered, giving it the application's
    analytics model; nothing else needs wiring. Message thread only. */
class AnalyticsConsentPanel : public PanelComponent
{
public:
    /** The explanation and the privacy-policy link, in a 440-pixel column centred in the page
        (overflowing both edges alike when the page is narrower). */
    class ContentContainer : public kestrane::IgnoredComponent
    {
    public:
        static constexpr int columnWidth = 440;

        ContentContainer();

        kestrane::Label& getExplanation()
        {
            return explanation;
        }
        HyperlinkButton& getLink()
        {
            return link;
        }

        void resized() override;

    private:
        kestrane::Label explanation;
        HyperlinkButton link;

        JUCE_DECLARE_NON_COPYABLE (ContentContainer)
    };

    /** "Do not share usage data" and "Share anonymous usage data", equally wide, 30 pixels
        apart, centred. */
    class ButtonsContainer : public kestrane::IgnoredComponent
    {
    public:
        /** Writes through a view of its own over `analyticsModel`'s node. */
        explicit ButtonsContainer (const kestrane::analytics::Model& analyticsModel);

        PushButton& getShareButton()
        {
            return shareButton;
        }
        PushButton& getDoNotShareButton()
        {
            return doNotShareButton;
        }

        /** The taller button's minimum height. */
        int getMinimumRequiredHeight();

        void resized() override;

    private:
        kestrane::analytics::Model analyticsModel;
        PushButton shareButton;
        PushButton doNotShareButton;

        JUCE_DECLARE_NON_COPYABLE (ButtonsContainer)
    };

    explicit AnalyticsConsentPanel (const kestrane::analytics::Model& analyticsModel);
    ~AnalyticsConsentPanel() override;

    kestrane::Label& getTitleText()
    {
        return title;
    }
    kestrane::Label& getSubtitle()
    {
        return subtitle;
    }
    ContentContainer& getContent()
    {
        return content;
    }
    ButtonsContainer& getButtons()
    {
        return buttons;
    }

    void resized() override;

private:
    kestrane::Label title;
    kestrane::Label subtitle;
    ContentContainer content;
    ButtonsContainer buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyticsConsentPanel)
};
} // namespace orbisel
