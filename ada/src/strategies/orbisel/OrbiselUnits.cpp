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

namespace
{
    /** 20 log10 (gain) in double precision, settled to four decimals: a level made from whole
        decibels comes back a hair either side of them (-4 dB as -3.9999998), which must not
        change the whole decibel the device gets. Never below -128, never infinite. */
    double settledDecibelsOf (const utils::Level& level) noexcept
    {
        const auto gain = static_cast<double> (level.getGain());

        if (! (gain > 0.0))
            return utils::Decibels::silenceFloor;

        const auto decibels = std::clamp (20.0 * std::log10 (gain), static_cast<double> (utils::Decibels::silenceFloor), 1000.0);
        return std::round (decibels * 1.0e4) / 1.0e4;
    }
} // namespace

int roundedDecibels (const utils::Level& level) noexcept
{
    return static_cast<int> (std::lround (settledDecibelsOf (level)));
}

int truncatedDecibels (const utils::Level& level) noexcept
{
    return static_cast<int> (std::trunc (settledDecibelsOf (level)));
}

utils::Level levelFromDecibels (double decibels) noexcept
{
    if (decibels > utils::Decibels::silenceFloor)
        return utils::Level { static_cast<float> (std::pow (10.0, decibels * 0.05)) };

    return utils::Level { 0.0f };
}
} // namespace ada::orbisel
