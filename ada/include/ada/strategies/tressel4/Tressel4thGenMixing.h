#pragma once

// The parts of the 4th-generation mixer, direct monitor and hardware controls that need no
// device: the stored form of a mixer input, the pan and balance laws, mute and solo, and the
// bookkeeping that turns the device's control reports into events.

#include "ada/DeviceTypes.h"
#include "ada/Exceptions.h"
#include "ada/Result.h"

#include <utils/Level.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ada
{
/** An operation that needs an app-space member the device does not have. */
class FeatureNotSupportedOnDevice : public Exception
{
public:
    explicit FeatureNotSupportedOnDevice (const std::string& member)
        : Exception (member + " feature not supported on device")
    {
    }
};

/** A device-wide member holding a value the strategy cannot use. */
class InvalidValueInAppSpaceField : public Exception
{
public:
    explicit InvalidValueInAppSpaceField (const std::string& member)
        : Exception ("Invalid value in app space field: " + member)
    {
    }
};

/** One mixer input of one mix as the device stores it. */
struct MixerInputState
{
    float levelDb = -128.0f; ///< -128 and below is silence
    float pan = 0.0f;        ///< -1 left to 1 right
    std::int32_t mute = 0;
    std::int32_t solo = 0;
    std::int32_t effectiveMute = 0; ///< silent by its own mute or by another input's solo

    friend bool operator== (const MixerInputState&, const MixerInputState&) = default;
};

/** A mix's inputs, in mixer-input order. */
using MixState = std::vector<MixerInputState>;

/** Linear {left, right} gains, one pair per mixer input. */
using MixerGains = std::vector<std::pair<float, float>>;

/** The device keeps pan as -128..127; missing fields read as their defaults. */
MixerInputState mixerInputStateFromVar (const juce::var& value);
juce::var mixerInputStateToVar (const MixerInputState& state);

/** The level a stored decibel value stands for: silence at -128 and below. */
utils::Level levelFromMixerDecibels (float decibels);

/** The decibels stored for a level: 20 log10(gain), never below -128. */
float mixerDecibelsFromLevel (const utils::Level& level);

/** Mute and solo keep every input's effective mute consistent. An input outside the state
    fails with an out-of-range error and changes nothing. */
Result<MixState> setMixerInputMute (MixState states, int input, int mute);
Result<MixState> setMixerInputSolo (MixState states, int input, int solo);

namespace tressel4
{
    /** The sine pan law: at pan 0 both sides get the level less 3 dB. An effectively muted
        input is silent; -128 dB still gives its tiny gain, only levels below it are silence. */
    MixerGains mixerGainLaw (const MixState& states);

    /** A linked pair's left pan acts as a balance over the two inputs, which are then panned
        hard left and right. Indices outside the state fail with an out-of-range error. */
    Result<MixState> applyLinkedPairBalance (MixState states, int left, int right);

    /** The main output level as whole decibels: -127 to 0, ties to even. */
    int outputVolumeFromLevel (const utils::Level& level);
    utils::Level levelFromOutputVolume (int decibels);

    /** A hardware-control report as its event; degrees to radians, arc length to direction. */
    ContinuousRotaryKnobAngleChanged continuousPotFromVar (const juce::var& value);

    /** The hardware controls' last reported values, so that only real changes raise events. */
    class HardwareControlTracker
    {
    public:
        /** More presses than this between two reports are taken as a counter that jumped (a
            reset device, a corrupt report): the burst is capped and the counter followed. */
        static constexpr int maxPressesPerReport = 16;

        /** One click per press since the last count seen; a count that went down raises
            nothing and keeps the higher one. */
        std::vector<HardwareControlEvent> countButtonPresses (int button, int count);

        /** {"potId", "currentWiper"}: an event when the knob's position changed. */
        std::optional<HardwareControlEvent> readPotChange (const juce::var& value);

        /** {"potId", "polar", "wiper1", "wiper2", "arclength"}: an event when the angle
            changed. */
        std::optional<HardwareControlEvent> readContinuousPotChange (const juce::var& value);

    private:
        std::map<int, int> buttonCounters;
        std::map<int, int> knobPositions;
        std::map<int, ContinuousRotaryKnobAngleChanged> continuousKnobs;
    };
} // namespace tressel4
} // namespace ada

namespace tavik
{
template <typename T>
struct ValueConversion;

template <>
struct ValueConversion<ada::MixerInputState>
{
    static ada::MixerInputState fromVar (const juce::var& value)
    {
        return ada::mixerInputStateFromVar (value);
    }

    static juce::var toVar (const ada::MixerInputState& state)
    {
        return ada::mixerInputStateToVar (state);
    }
};
} // namespace tavik
