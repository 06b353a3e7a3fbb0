/*
 * Checks the conversions between linear levels and the whole decibels the device stores, without a
 * device. One function rounds and the other truncates; both must return the exact number for
 * levels made from whole decibels, and a storable one for unusual gains.
 */
#include "ada/strategies/orbisel/OrbiselUnits.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>

using namespace ada::orbisel;

TEST_CASE ("Whole decibels: preamp, target and Bluetooth round, mixer levels truncate", "[orbisel]")
{
    struct Case
    {
        double decibels;
        int rounded;
        int truncated;
    };

    // Halves round away from zero: -0.5 becomes -1, while truncation gives 0. At -127.6 rounding
    // reaches -128, the number also used for silence.
    const Case cases[] = {
        { 30.4, 30, 30 },
        { 30.5, 31, 30 },
        { -6.7, -7, -6 },
        { -17.6, -18, -17 },
        { -0.5, -1, 0 },
        { 75.0, 75, 75 },
        { -127.6, -128, -127 },
    };

    for (const auto& c : cases)
    {
        INFO (c.decibels << " dB");
        const auto level = utils::Level::fromDecibels (utils::Decibels { c.decibels });
        CHECK (roundedDecibels (level) == c.rounded);
        CHECK (truncatedDecibels (level) == c.truncated);
    }

    // Levels made from whole decibels keep them whichever side single precision lands on
    // (-4 dB comes back as -3.9999998 dB).
    for (int whole = -127; whole <= 75; ++whole)
    {
        INFO (whole << " dB");
        const auto level = utils::Level::fromDecibels (utils::Decibels { static_cast<double> (whole) });
        CHECK (roundedDecibels (level) == whole);
        CHECK (truncatedDecibels (level) == whole);
    }

    // Silence, negative gains, NaN and infinity all give numbers the device can hold.
    for (const float gain : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        CHECK (roundedDecibels (utils::Level { gain }) == -128);
        CHECK (truncatedDecibels (utils::Level { gain }) == -128);
    }
    // An infinite gain is capped at 1000.
    CHECK (roundedDecibels (utils::Level { std::numeric_limits<float>::infinity() }) == 1000);

    // -128 means silence and gives a gain of exactly 0; -127 is still an audible level.
    CHECK (levelFromDecibels (-128.0).getGain() == 0.0f);
    CHECK (levelFromDecibels (-127.0).getGain() > 0.0f);
    CHECK (levelFromDecibels (0.0).getGain() == 1.0f);
    CHECK (levelFromDecibels (-20.0).getGain() == Approx (0.1f));
}
