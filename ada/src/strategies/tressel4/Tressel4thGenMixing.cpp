/*
 * Holds the arithmetic behind the mixer, the output volume and the hardware controls, apart from
 * any device access. Mixer input states come in as vars, pass by value through the mute, solo and
 * linked-pair rules, and end as a left and right gain for each input. A bad input number comes
 * back as an error value, not as a throw. The tracker at the end keeps state between calls and
 * turns reported counters and positions into events when they have changed.
 */
#include "ada/strategies/tressel4/Tressel4thGenMixing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ada
{
namespace
{
    const float halfPi = std::acos (-1.0f) * 0.5f;

    float gainOfDecibels (float decibels)
    {
        return decibels >= -128.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
    }

    float decibelsOf (float levelDb, float gain)
    {
        const float product = gainOfDecibels (levelDb) * gain;

        if (! (product > 0.0f))
            return -128.0f;

        return std::max (-128.0f, 20.0f * std::log10 (product));
    }

    Error outOfRange (int input, std::size_t size)
    {
        return Error { std::make_exception_ptr (std::out_of_range ("Mixer input " + std::to_string (input)
                                                                   + " is outside a mix of " + std::to_string (size) + " inputs")) };
    }

    bool isInside (int input, const MixState& states)
    {
        return input >= 0 && static_cast<std::size_t> (input) < states.size();
    }

    bool anySoloed (const MixState& states)
    {
        return std::any_of (states.begin(), states.end(), [] (const auto& s) { return s.solo == 1; });
    }
} // namespace

MixerInputState mixerInputStateFromVar (const juce::var& value)
{
    MixerInputState state;
    const auto property = [&value] (const char* name) { return value.getProperty (name, juce::var()); };

    if (const auto level = property ("levelDb"); ! level.isVoid())
        state.levelDb = static_cast<float> (level);

    const auto stored = static_cast<int> (property ("pan"));
    // Maps the stored -128..127 onto -1..1 and rounds to hundredths: -128 gives -1, 127 gives 1,
    // and 0 gives 256 / 255 - 1 = 0.0039, which rounds to an exact centre. A missing pan reads as
    // 0 and so is centred too.
    state.pan = std::round (((static_cast<float> (stored) + 128.0f) * 2.0f / 255.0f - 1.0f) * 100.0f) / 100.0f;

    state.mute = static_cast<bool> (property ("mute")) ? 1 : 0;
    state.solo = static_cast<bool> (property ("solo")) ? 1 : 0;
    state.effectiveMute = static_cast<bool> (property ("effectiveMute")) ? 1 : 0;
    return state;
}

juce::var mixerInputStateToVar (const MixerInputState& state)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("levelDb", state.levelDb);
    object->setProperty ("mute", state.mute == 1);
    object->setProperty ("solo", state.solo == 1);
    object->setProperty ("effectiveMute", state.effectiveMute == 1);

    // Centre is stored as 0 because the formula would give -0.5 for it. Other values keep their
    // fraction, 0.5 becoming 63.25; reading cuts that to 63, which rounds back to 0.5.
    if (std::abs (state.pan) < FLT_MIN)
        object->setProperty ("pan", 0);
    else
        object->setProperty ("pan", (state.pan + 1.0f) * 255.0f * 0.5f - 128.0f);

    return juce::var (object);
}

utils::Level levelFromMixerDecibels (float decibels)
{
    return utils::Level (decibels > -128.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f);
}

float mixerDecibelsFromLevel (const utils::Level& level)
{
    const float gain = level.getGain();
    return gain > 0.0f ? std::max (-128.0f, 20.0f * std::log10 (gain)) : -128.0f;
}

Result<MixState> setMixerInputMute (MixState states, int input, int mute)
{
    if (! isInside (input, states))
        return tl::unexpected (outOfRange (input, states.size()));

    auto& state = states[static_cast<std::size_t> (input)];
    state.mute = mute;
    // Depends on the solo flags of the whole mix: taking the mute off an input that is not soloed
    // leaves it silent while another one is soloed.
    state.effectiveMute = (mute == 1 || (anySoloed (states) && state.solo == 0)) ? 1 : 0;
    return states;
}

Result<MixState> setMixerInputSolo (MixState states, int input, int solo)
{
    if (! isInside (input, states))
        return tl::unexpected (outOfRange (input, states.size()));

    auto& state = states[static_cast<std::size_t> (input)];
    state.solo = solo;

    // Solo wins over the input's own mute here. The mute flag is kept, and the loop below brings
    // it back into effect once no input is soloed.
    if (solo == 1)
        state.effectiveMute = 0;

    const bool soloing = anySoloed (states);

    // With a solo active, inputs without one go silent and soloed ones keep the value they have.
    // Soloing input 0 of two unmuted inputs gives effective mutes 0 and 1; ending that solo gives
    // 0 and 0.
    for (auto& s : states)
    {
        if (! soloing)
            s.effectiveMute = s.mute;
        else if (s.solo == 0)
            s.effectiveMute = 1;
    }

    return states;
}

namespace tressel4
{
    MixerGains mixerGainLaw (const MixState& states)
    {
        MixerGains gains;
        gains.reserve (states.size());

        for (const auto& state : states)
        {
            if (state.effectiveMute == 1)
            {
                gains.emplace_back (0.0f, 0.0f);
                continue;
            }

            // Sine pan law: pan 0 gives x = 0.5 and sin(45 degrees) = 0.707 on both sides, about
            // -3 dB each, so the summed power stays the same across the pan range. Pan -1 gives 1
            // and 0.
            const float x = (std::clamp (state.pan, -1.0f, 1.0f) + 1.0f) / 2.0f;
            const float g = gainOfDecibels (state.levelDb);
            gains.emplace_back (std::sin ((1.0f - x) * halfPi) * g, std::sin (x * halfPi) * g);
        }

        return gains;
    }

    Result<MixState> applyLinkedPairBalance (MixState states, int left, int right)
    {
        if (! isInside (left, states))
            return tl::unexpected (outOfRange (left, states.size()));
        if (! isInside (right, states))
            return tl::unexpected (outOfRange (right, states.size()));

        auto& h = states[static_cast<std::size_t> (left)];
        auto& l = states[static_cast<std::size_t> (right)];

        // The left input's pan acts as the balance of the pair, and the right input's own pan is
        // overwritten. The side turned away from is lowered and the other keeps its level: a
        // balance of 0.5 gives x = 0.75, so the left is scaled by sin(22.5 degrees) = 0.383, about
        // -8.3 dB.
        const float d = h.pan;
        const float x = (std::clamp (d, -1.0f, 1.0f) + 1.0f) / 2.0f;
        const float leftGain = d > 0.0f ? std::sin ((1.0f - x) * halfPi) : 1.0f;
        const float rightGain = d < 0.0f ? std::sin (x * halfPi) : 1.0f;

        h.pan = -1.0f;
        h.levelDb = decibelsOf (h.levelDb, leftGain);
        l.pan = 1.0f;
        l.levelDb = decibelsOf (l.levelDb, rightGain);
        return states;
    }

    // Gives whole decibels from -127 to 0: silence comes out as -127 and gains above 1 as 0.
    // Halves go to the even neighbour, -6.5 to -6 and -7.5 to -8.
    int outputVolumeFromLevel (const utils::Level& level)
    {
        // A level made from -6.5 dB reads back a hair either side of it: snap to a thousandth
        // first so the tie goes to even as asked rather than by float noise.
        const float decibels = std::clamp (mixerDecibelsFromLevel (level), -127.0f, 0.0f);
        const double snapped = std::round (static_cast<double> (decibels) * 1000.0) / 1000.0;
        return static_cast<int> (std::nearbyint (snapped)); // the default rounding: ties to even
    }

    utils::Level levelFromOutputVolume (int decibels)
    {
        return levelFromMixerDecibels (static_cast<float> (decibels));
    }

    ContinuousRotaryKnobAngleChanged continuousPotFromVar (const juce::var& value)
    {
        ContinuousRotaryKnobAngleChanged knob;
        knob.knob = static_cast<int> (value.getProperty ("potId", 0));
        knob.angle = static_cast<float> (value.getProperty ("polar", 0.0)) * 0.017453292f;
        knob.firstWiper = static_cast<int> (value.getProperty ("wiper1", 0));
        knob.secondWiper = static_cast<int> (value.getProperty ("wiper2", 0));

        const auto arc = static_cast<int> (value.getProperty ("arclength", 0));
        knob.direction = arc < 0 ? ContinuousRotaryKnobAngleChanged::turnedDown
                                 : (arc == 0 ? ContinuousRotaryKnobAngleChanged::noMovement
                                             : ContinuousRotaryKnobAngleChanged::turnedUp);
        return knob;
    }

    std::vector<HardwareControlEvent> HardwareControlTracker::countButtonPresses (int button, int count)
    {
        auto& last = buttonCounters[button]; // 0 for a button not seen: the counters start at zero

        if (last >= count)
            return {};

        // The counters are running totals, so the clicks are the difference: 3 then 5 gives two.
        // The full count is remembered even when the cap applies, so presses over the cap are
        // dropped instead of coming out with the next report.
        const int presses = std::min (count - last, maxPressesPerReport);
        last = count;
        return std::vector<HardwareControlEvent> (static_cast<std::size_t> (presses), ButtonClicked { button });
    }

    std::optional<HardwareControlEvent> HardwareControlTracker::readPotChange (const juce::var& value)
    {
        const auto knob = static_cast<int> (value.getProperty ("potId", 0));
        const auto position = static_cast<int> (value.getProperty ("currentWiper", 0));

        if (const auto known = knobPositions.find (knob); known != knobPositions.end() && known->second == position)
            return std::nullopt;

        knobPositions[knob] = position;
        return BoundedRotaryKnobPositionChanged { knob, 0, 4095, position };
    }

    std::optional<HardwareControlEvent> HardwareControlTracker::readContinuousPotChange (const juce::var& value)
    {
        const auto knob = continuousPotFromVar (value);

        // Compares the angle alone: a report whose wipers differ at an equal angle is ignored.
        // Exact equality works since equal polar values convert to equal floats.
        if (const auto known = continuousKnobs.find (knob.knob); known != continuousKnobs.end() && known->second.angle == knob.angle)
            return std::nullopt;

        continuousKnobs[knob.knob] = knob;
        return knob;
    }
} // namespace tressel4
} // namespace ada
