#include "kestrane/values/DecayingLevel.h"

#include <cmath>

namespace kestrane
{
namespace
{
    // The floor below which a level is silence.
    constexpr float silenceDecibels = -128.0f;

    float gainToDecibels (float gain, float floor)
    {
        return gain > 0.0f ? juce::jmax (floor, std::log10 (gain) * 20.0f) : floor;
    }

    float decibelsToGain (float decibels, float floor)
    {
        return decibels > floor ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
    }
} // namespace

float levelToProportion (const utils::Level& level, const juce::NormalisableRange<float>& rangeInDecibels)
{
    const auto decibels = gainToDecibels (level.getGain(), rangeInDecibels.start);
    return rangeInDecibels.convertTo0to1 (rangeInDecibels.snapToLegalValue (decibels));
}

DecayingLevel::DecayingLevel (Clock clockToUse)
    : clock (clockToUse)
{
}

void DecayingLevel::setClock (Clock newClock)
{
    clock = newClock;
}

void DecayingLevel::setDecayTime (int milliseconds)
{
    decayTime = static_cast<juce::uint32> (juce::jmax (0, milliseconds));
}

void DecayingLevel::setRange (const juce::NormalisableRange<float>& rangeInDecibels)
{
    range = rangeInDecibels;
}

void DecayingLevel::setLevel (const utils::Level& level)
{
    const auto now = clock();

    if (level >= getLevel())
    {
        peak = level;
        peakTime = now;
    }
}

utils::Level DecayingLevel::getLevel() const
{
    const auto remaining = getRemainingFraction (clock());
    auto proportion = levelToProportion (peak, range) * remaining;

    if (! (proportion > 0.0f)) // also catches a range that yields no number
        proportion = 0.0f;

    proportion = juce::jmin (proportion, 1.0f);

    const auto decibels = range.convertFrom0to1 (proportion);
    return utils::Level (decibelsToGain (decibels, silenceDecibels));
}

float DecayingLevel::getRemainingFraction (juce::uint32 now) const
{
    // Unsigned difference: one wrap of the counter does no harm.
    const auto elapsed = now - peakTime;

    // Without a decay time a peak shows only within its own millisecond; dividing by zero
    // would turn every reading into NaN.
    if (decayTime == 0)
        return elapsed == 0 ? 1.0f : 0.0f;

    const auto fraction = 1.0f - static_cast<float> (elapsed) / static_cast<float> (decayTime);
    return juce::jlimit (0.0f, 1.0f, fraction);
}
} // namespace kestrane
