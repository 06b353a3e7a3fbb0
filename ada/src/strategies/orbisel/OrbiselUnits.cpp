#include "ada/strategies/orbisel/OrbiselUnits.h"

#include <algorithm>
#include <cmath>

namespace ada::orbisel
{
float decibelsOf (const utils::Level& level) noexcept
{
    // getDecibels holds the floor and treats gains of 0 or less (and NaN) as silence; only an
    // infinite gain is left, held here so every caller can convert to int safely.
    return std::min (level.getDecibels(), 1000.0f);
}

int roundedDecibels (const utils::Level& level) noexcept
{
    return static_cast<int> (std::lround (decibelsOf (level)));
}

int truncatedDecibels (const utils::Level& level) noexcept
{
    return static_cast<int> (decibelsOf (level));
}

utils::Level levelFromDecibels (double decibels) noexcept
{
    if (decibels > utils::Decibels::silenceFloor)
        return utils::Level { static_cast<float> (std::pow (10.0, decibels * 0.05)) };

    return utils::Level { 0.0f };
}
} // namespace ada::orbisel
