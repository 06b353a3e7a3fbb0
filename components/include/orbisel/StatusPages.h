#pragma once

#include <orbisel/Model.h>
#include <orbisel/base-components/PanelComponent.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/IconComponent.h>

#include <kestrane/events/FrameTimer.h>
#include <kestrane/widgets/Label.h>

namespace orbisel
{
/** The address of the maker's support site (a build setting), without a trailing "/". */
juce::String getSupportSiteAddress();

/** The page shown while no device is attached: how to connect one, a picture of it, and links
    to the help centre and the support form. Listens to nothing; the page controller replaces it.
    Message thread only. */
class DeviceDisconnectedPanel : public PanelComponent
{
public:
    static constexpr const char* helpCentrePath = "/hc";
    static constexpr const char* contactSupportPath = "/hc/requests/new";

    DeviceDisconnectedPanel();
    ~DeviceDisconnectedPanel() override;

    kestrane::Label& getTitleText() noexcept
    {
        return title;
    }
    kestrane::Label& getBodyText() noexcept
    {
        return body;
    }
    juce::ImageComponent& getIllustration() noexcept
    {
        return illustration;
    }
    kestrane::Label& getHelpText() noexcept
    {
        return help;
    }
    HyperlinkButton& getHelpCentreLink() noexcept
    {
        return helpCentreLink;
    }
    HyperlinkButton& getContactSupportLink() noexcept
    {
        return contactSupportLink;
    }

    void resized() override;

private:
    kestrane::Label title;
    kestrane::Label body;
    juce::ImageComponent illustration;
    kestrane::Label help;
    HyperlinkButton helpCentreLink;
    HyperlinkButton contactSupportLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceDisconnectedPanel)
};

/** The page shown while the attached device needs a firmware update. Its button starts the
    update through the Model, which brings the update-in-progress page and the device mediator's
    update sequence. Message thread only. */
class UpdatePromptPanel : public PanelComponent
{
public:
    /** Reads the device type once, for the picture. */
    explicit UpdatePromptPanel (Model model);
    ~UpdatePromptPanel() override;

    kestrane::Label& getTitleText() noexcept
    {
        return title;
    }
    kestrane::Label& getBodyText() noexcept
    {
        return body;
    }
    juce::ImageComponent& getPicture() noexcept
    {
        return picture;
    }
    kestrane::Label& getNoteText() noexcept
    {
        return note;
    }
    PushButton& getStartButton() noexcept
    {
        return startButton;
    }

    void resized() override;

private:
    Model model;
    kestrane::Label title;
    kestrane::Label body;
    juce::ImageComponent picture;
    kestrane::Label note;
    PushButton startButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePromptPanel)
};

/** The page shown while the firmware update runs: a spinner that turns once every 1.5 s by
    the wall clock, so it keeps its pace however late the timer ticks. Message thread only. */
class UpdateInProgressPanel : public PanelComponent
    , public kestrane::FrameTimer
{
public:
    static constexpr int turnMs = 1500;
    static constexpr int iconSize = 200;

    /** Milliseconds of the wall clock. */
    using Clock = juce::int64 (*)();

    UpdateInProgressPanel();
    ~UpdateInProgressPanel() override;

    /** Tests turn the spinner by a clock of their own. */
    void setClock (Clock newClock);

    kestrane::Label& getTitleText() noexcept
    {
        return title;
    }
    kestrane::Label& getBodyText() noexcept
    {
        return body;
    }
    IconComponent& getSpinner() noexcept
    {
        return spinner;
    }

    /** Turns the spinner to the angle of the clock's time, about its centre. */
    void timerCallback() override;
    void resized() override;

private:
    Clock clock = &juce::Time::currentTimeMillis;
    kestrane::Label title;
    kestrane::Label body;
    IconComponent spinner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateInProgressPanel)
};
} // namespace orbisel
