#pragma once

#include "utils/Level.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrane
{
/** Where `level` stands in a decibel range, 0 to 1 (below the range and silence read 0,
    above it 1), through the range's snapping and skew. */
float levelToProportion (const utils::Level& level, const juce::NormalisableRange<float>& rangeInDecibels);

/** The value behind a level meter: the last peak, falling linearly in the range's proportion to
    the bottom of the range over the decay time. A level is accepted when it is at least the
    value shown at that moment, which restarts the fall from it. Readings store nothing. */
class DecayingLevel
{
public:
    /** Milliseconds of a monotonic counter that may wrap. */
    using Clock = juce::uint32 (*)();

    explicit DecayingLevel (Clock clock = &juce::Time::getMillisecondCounter);

    /** Tests freeze time with their own clock. */
    void setClock (Clock newClock);

    void setDecayTime (int milliseconds);
    void setRange (const juce::NormalisableRange<float>& rangeInDecibels);

    /** Offers a measured level; ignored when below the level shown now. */
    void setLevel (const utils::Level& level);

    /** The level to show now. */
    utils::Level getLevel() const;

private:
    float getRemainingFraction (juce::uint32 now) const;

    Clock clock;
    utils::Level peak { 0.0f };
    juce::uint32 peakTime = 0;
    juce::uint32 decayTime = 0;
    juce::NormalisableRange<float> range;
};
} // namespace kestrane
