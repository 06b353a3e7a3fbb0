#pragma once

#include <orbisel/Model.h>
#include <orbisel/main-window/PageLookAndFeelMethods.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/LevelMeter.h>
#include <orbisel/widgets/LookAndFeelView.h>
#include <orbisel/widgets/Slider.h>

#include <kestrane/events/FrameTimer.h>
#include <kestrane/widgets/Label.h>

#include <memory>

namespace orbisel
{
/** The level meter of a channel strip. */
class ChannelStripLevelMeter : public LevelMeter
{
};

/** One mixer channel: a level meter with the gain fader laid over its bars, a mute button and
    the channel's name. It reads and writes only its own Model handle; the device mediator
    carries the values to the hardware.

    Idle until the Model knows the device's specification; from then on it polls the channel's
    meter levels 60 times a second while the meter moves: it stops once the Model's levels light
    nothing and the bars have fallen to the bottom, and starts again when the Model says the
    channel has a signal. Message thread only. */
class ChannelStripComponent : public juce::Component
    , public kestrane::FrameTimer
    , public Model::Listener
{
public:
    /** The application's look and feel implements it: the insets taken off the strip's bounds
        (above the name label) before it lays out its controls. */
    using LookAndFeelMethods = ChannelStripLookAndFeelMethods;

    static constexpr int controlWidth = 30;
    static constexpr int muteButtonHeight = 20;
    static constexpr int meterBottomGap = 15;
    static constexpr kestrane::TextStyleId nameTextStyle = 0x0F00000A;

    /** Registers on `model` last, so a strip built while the specification is known starts
        polling at once. */
    ChannelStripComponent (Model model, MixerChannelRole role);
    ~ChannelStripComponent() override;

    MixerChannelRole getRole() const noexcept
    {
        return role;
    }

    ChannelStripLevelMeter& getLevelMeter() noexcept
    {
        return *meter;
    }
    Slider& getFader() noexcept
    {
        return fader;
    }
    MuteButton& getMuteButton() noexcept
    {
        return muteButton;
    }
    kestrane::Label& getNameLabel() noexcept
    {
        return nameLabel;
    }

    /** The fader position that shows a gain: its decibels, never below -128. */
    static double toFaderValue (utils::Level gain);
    /** The gain a fader position stands for: silence at -128 dB and below. */
    static utils::Level fromFaderValue (double decibels);

    void resized() override;
    /** Hands the Model's levels of the channel to the meter; stops once nothing moves. */
    void timerCallback() override;

    void deviceSpecificationChanged() override;
    void deviceRemoved() override;
    void mixerGainChanged (MixerChannelRole changed) override;
    void mixerMuteChanged (MixerChannelRole changed) override;
    void meterClipIndicatorsCleared() override;
    void meterSignalChanged (MixerChannelRole changed) override;

private:
    void showModelGain();
    void faderMoved();

    Model model;
    const MixerChannelRole role;
    std::unique_ptr<ChannelStripLevelMeter> meter;
    Slider fader;
    MuteButton muteButton;
    kestrane::Label nameLabel;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStripComponent)
};
} // namespace orbisel
