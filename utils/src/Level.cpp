/*
 * Converts between decibels and linear gain, and builds comparison and printing on those two
 * conversions. Decibel values become a Level before they are compared or printed, so the silence
 * floor applies there too.
 */
#include "utils/Level.h"
#include "utils/Hertz.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace utils
{
Level::Level (Decibels decibels, Decibels floor) noexcept
{
    const auto dB = static_cast<float> (decibels.getValue());
    const auto floorDb = static_cast<float> (floor.getValue());

    // NaN fails the comparison and reads as silence.
    if (dB > floorDb)
        gain = static_cast<float> (std::pow (10.0, static_cast<double> (dB) * 0.05));
}

float Level::getDecibels() const noexcept
{
    constexpr auto floorDb = static_cast<float> (Decibels::silenceFloor);

    // The negated test also catches NaN, so zero, negative and NaN gains all return the floor
    // before the logarithm is taken.
    if (! (gain > 0.0f))
        return floorDb;

    const auto dB = static_cast<float> (20.0 * static_cast<double> (std::log10 (gain)));
    return std::max (dB, floorDb);
}

bool operator== (const Level& level, Decibels decibels) noexcept
{
    return level == Level::fromDecibels (decibels);
}

bool isClose (const Level& a, const Level& b, float tolerance) noexcept
{
    // The scale never drops below 1. With tolerance 0.01, gains 10 and 10.05 are close (0.05 <
    // 0.1005), but 0.5 and 0.55 are not (0.05 >= 0.01).
    const auto scale = std::max ({ 1.0f, std::abs (a.getGain()), std::abs (b.getGain()) });
    return std::abs (a.getGain() - b.getGain()) < tolerance * scale;
}

std::ostream& operator<< (std::ostream& stream, const Level& level)
{
    return stream << level.getDecibels() << "dB (" << level.getGain() << ")";
}

std::ostream& operator<< (std::ostream& stream, Decibels decibels)
{
    return stream << Level::fromDecibels (decibels);
}

std::ostream& operator<< (std::ostream& stream, Hertz hertz)
{
    return stream << hertz.value << "Hz";
}
} // namespace utils
