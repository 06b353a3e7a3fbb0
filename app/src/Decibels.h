#pragma once

#include <utils/Level.h>

#include <algorithm>
#include <cmath>

// Gains and decibels as the device side of the application converts them: in double
// precision, with -128 dB standing for silence both ways.
namespace orbisel::decibels
{
inline constexpr double silence = -128.0;

inline double of (utils::Level level)
{
    const auto gain = level.getGain();
    return gain > 0.0f ? std::max (silence, 20.0 * std::log10 (static_cast<double> (gain))) : silence;
}

inline utils::Level toLevel (double decibels)
{
    return utils::Level { decibels > silence ? static_cast<float> (std::pow (10.0, decibels / 20.0)) : 0.0f };
}
} // namespace orbisel::decibels
