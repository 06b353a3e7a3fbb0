#include "orbisel/mixer/ChannelStripComponent.h"

#include <orbisel/EmbeddedResources.h>
#include <orbisel/RefreshRate.h>

#include <algorithm>
#include <cmath>

namespace orbisel
{
namespace
{
    constexpr double silenceDecibels = -128.0;

    std::unique_ptr<juce::XmlElement> parseSvg (const char* svg)
    {
        auto xml = juce::parseXML (juce::String::fromUTF8 (svg));
        jassert (xml != nullptr);
        return xml != nullptr ? std::move (xml) : std::make_unique<juce::XmlElement> ("svg");
    }

    MuteButton makeMuteButton()
    {
        return MuteButton (*parseSvg (resources::speakermute_svg), *parseSvg (resources::speaker_svg));
    }

    bool isPreampChannel (MixerChannelRole role)
    {
        return role == MixerChannelRole::host || role == MixerChannelRole::guest;
    }
} // namespace

double ChannelStripComponent::toFaderValue (utils::Level gain)
{
    const auto linear = gain.getGain();
    return linear > 0.0f ? std::max (20.0 * std::log10 (static_cast<double> (linear)), silenceDecibels) : silenceDecibels;
}

utils::Level ChannelStripComponent::fromFaderValue (double decibels)
{
    const auto value = static_cast<float> (decibels);
    return utils::Level { value > silenceDecibels ? static_cast<float> (std::pow (10.0, value * 0.05)) : 0.0f };
}

ChannelStripComponent::ChannelStripComponent (Model modelToUse, MixerChannelRole roleToUse)
    : model (std::move (modelToUse))
    , role (roleToUse)
    , meter (std::make_unique<ChannelStripLevelMeter>())
    , muteButton (makeMuteButton())
{
    // Only the mono sources (microphones, Aux) show clipping; the stereo ones never light it.
    if (! isMonoChannel (role))
        meter->setClipDetector ([] (utils::Level) { return false; });

    meter->onClipIndicatorClicked = [this] { model.clearMeterClipIndicators(); };
    addAndMakeVisible (*meter);

    const auto name = role.getName();

    fader.setComponentID ("slider");
    fader.setAccessibleTitle (TRANS (name + " Level"));
    fader.setThumbThickness (10);
    fader.setThumbCornerRadius (2.0f);
    fader.onValueChange = [this] { faderMoved(); };
    // A gesture that ends where the fader already stood (a double-click to 0 dB while it shows
    // 0 dB) moves nothing, yet the user asked for that position.
    fader.getFrameworkSlider().onDragEnd = [this] { faderMoved(); };

    if (role == MixerChannelRole::bluetooth)
        fader.setRange ({ 0.0, 30.0, 1.0, 1.0, false });

    addAndMakeVisible (fader);

    muteButton.setAccessibleTitle (TRANS (name + (isPreampChannel (role) ? " Mix" : "") + " Mute"));
    muteButton.setPadding ({ 2, 2, 2, 2 });
    muteButton.onClick = [this] { model.setMixerMute (role, muteButton.getToggleState()); };
    addAndMakeVisible (muteButton);

    const auto channelName = TRANS (model.getMixerChannelName (role));
    nameLabel.setText (channelName);
    nameLabel.setTextStyle (nameTextStyle);
    nameLabel.setJustification (juce::Justification::centredBottom);
    nameLabel.setAccessible (false);
    addAndMakeVisible (nameLabel);

    setName (channelName);
    setTitle (TRANS (name + " Channel Strip"));
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // Last: with the specification known this starts the poll at once.
    model.addListener (this);
}

ChannelStripComponent::~ChannelStripComponent()
{
    model.removeListener (this);
}

void ChannelStripComponent::timerCallback()
{
    const auto levels = model.getMeterLevels (role);

    // The meter has two bars; the Model never holds more levels than that.
    for (size_t i = 0; i < std::min<size_t> (levels.size(), 2); ++i)
        meter->setLevel (static_cast<int> (i), levels[i]);

    // Nothing moves until the channel has a signal again.
    if (! model.hasMeterSignal (role) && meter->isStill())
        stopTimer();
}

void ChannelStripComponent::deviceSpecificationChanged()
{
    startTimerHz (refreshRateHz);
    meter->setChannelLayout (static_cast<int> (model.getMeterChannelLayout (role)));
    showModelGain();
    muteButton.setToggleState (model.getMixerMute (role), juce::dontSendNotification);
}

void ChannelStripComponent::deviceRemoved()
{
    stopTimer();
}

void ChannelStripComponent::meterSignalChanged (MixerChannelRole changed)
{
    if (changed == role && model.hasMeterSignal (role) && ! isTimerRunning())
        startTimerHz (refreshRateHz);
}

void ChannelStripComponent::mixerGainChanged (MixerChannelRole changed)
{
    if (changed == role)
        showModelGain();
}

void ChannelStripComponent::mixerMuteChanged (MixerChannelRole changed)
{
    if (changed == role)
        muteButton.setToggleState (model.getMixerMute (role), juce::dontSendNotification);
}

void ChannelStripComponent::meterClipIndicatorsCleared()
{
    meter->clearClip();
}

void ChannelStripComponent::showModelGain()
{
    // Without notification: the fader shows the Model's gain on its own steps and within its
    // own range (the device may hold Bluetooth below 0 dB), and that picture must not travel
    // back as a change nobody made.
    fader.showValue (toFaderValue (model.getMixerGainLevel (role)));
}

void ChannelStripComponent::faderMoved()
{
    // Only the user moves the fader with notification; what it shows now is what they asked for.
    model.setMixerGainLevel (role, fromFaderValue (fader.getValue()));
}

void ChannelStripComponent::resized()
{
    auto area = getLocalBounds();

    const auto labelHeight = std::min (area.getHeight(), static_cast<int> (std::ceil (nameLabel.getRequiredHeight (10'000'000.0f))));
    nameLabel.setBounds (area.removeFromBottom (labelHeight));

    if (auto* methods = view.getMethods())
        area = methods->getChannelStripInsets().subtractedFrom (area);

    const auto centredX = area.getX() + (area.getWidth() - controlWidth) / 2;

    const auto buttonHeight = std::min (area.getHeight(), muteButtonHeight);
    muteButton.setBounds (centredX, area.getBottom() - buttonHeight, controlWidth, buttonHeight);
    area.removeFromBottom (buttonHeight);

    area.removeFromBottom (meterBottomGap);
    meter->setBounds (centredX, area.getY(), controlWidth, area.getHeight());

    // The thumb travels along the bars; its shadow gets the margins it needs.
    fader.setBounds (Slider::getShadowMargins().addedTo (meter->getMeterArea()));
}
} // namespace orbisel
