/*
 * Checks the value types behind gains and percentages: how decibels become a linear gain and back,
 * how levels print and compare, when two levels count as close, and which floats a bounded
 * percentage accepts. The cases share no state. Expected gains follow gain = 10^(dB / 20), with
 * -128 dB as the default floor for silence in both directions. NaN goes through conversion,
 * comparison, closeness and bounds, since it must not pass for an ordinary value.
 */
#include "utils/Bounded.h"
#include "utils/Hertz.h"
#include "utils/Level.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>
#include <sstream>

using namespace utils::literals;

namespace
{
template <typename T>
std::string printed (const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

const auto notANumberGain = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST_CASE ("Decibels convert to gain with silence at and below the floor", "[level]")
{
    // The floor itself already counts as silence, so -128 dB gives exactly 0 and not 10^-6.4.
    CHECK (utils::Level (-128_dB).getGain() == 0.0f);
    CHECK (utils::Level (-200_dB).getGain() == 0.0f);
    CHECK (utils::Level (utils::Decibels (std::nan (""))).getGain() == 0.0f);
    CHECK (utils::Level (utils::Decibels (-127.9)).getGain() > 0.0f);

    CHECK (utils::Level (0_dB).getGain() == 1.0f);
    // The comparison is exact, so the expected power is computed in double and narrowed once: -18
    // / 20 = -0.9.
    CHECK (utils::Level (-18_dB).getGain() == static_cast<float> (std::pow (10.0, -0.9)));
    CHECK (utils::Level (-12_dB).getGain() == static_cast<float> (std::pow (10.0, -0.6)));
    CHECK (utils::Level (-9_dB).getGain() == static_cast<float> (std::pow (10.0, -0.45)));
    CHECK (utils::Level (20_dB).getGain() == 10.0f);

    // a caller's own floor
    CHECK (utils::Level::fromDecibels (-60_dB, -60_dB).getGain() == 0.0f);
    CHECK (utils::Level::fromDecibels (-59_dB, -60_dB).getGain() > 0.0f);

    // the float constructor stores the gain untouched
    CHECK (utils::Level (-0.5f).getGain() == -0.5f);
    CHECK (utils::Level().getGain() == 0.0f);
}

TEST_CASE ("A level's decibel value round-trips above the floor", "[level]")
{
    for (double dB : { -127.0, -60.0, -18.0, -0.5, 0.0, 6.0, 70.0 })
    {
        const utils::Level level { utils::Decibels (dB) };
        CHECK (level.getDecibels() == Approx (dB).margin (1e-4));
        CHECK (level == utils::Decibels (dB));
    }

    // 1e-7 would be -140 dB and is raised to the floor. Zero and negative gains have no usable
    // logarithm and read as the floor too.
    CHECK (utils::Level (1e-7f).getDecibels() == -128.0f);
    CHECK (utils::Level (0.0f).getDecibels() == -128.0f);
    CHECK (utils::Level (-1.0f).getDecibels() == -128.0f);
}

TEST_CASE ("Levels print as decibels and gain", "[level]")
{
    CHECK (printed (utils::Level (1.0f)) == "0dB (1)");
    CHECK (printed (utils::Level()) == "-128dB (0)");
    CHECK (printed (utils::Level (-0.25f)) == "-128dB (-0.25)");
    // 20 * log10 (0.5) is -6.020599..., which the stream's default six significant digits shorten
    // to -6.0206.
    CHECK (printed (utils::Level (0.5f)) == "-6.0206dB (0.5)");
    CHECK (printed (-140_dB) == "-128dB (0)");
    CHECK (printed (0_dB) == "0dB (1)");
    CHECK (printed (utils::Hertz { 48000 }) == "48000Hz");
}

TEST_CASE ("Level comparisons follow the gains, NaN equals nothing", "[level]")
{
    const utils::Level a { 0.5f }, b { 0.5f }, louder { 0.6f }, notANumber { notANumberGain };

    CHECK (a == b);
    CHECK (a >= b);
    CHECK (a < louder);
    CHECK_FALSE (louder < a);
    CHECK (louder >= a);
    CHECK_FALSE (a >= louder);

    CHECK_FALSE (notANumber == notANumber);
    CHECK_FALSE (notANumber >= a);
    CHECK_FALSE (a >= notANumber);
}

TEST_CASE ("isClose finds each automatic-gain target and no other", "[level]")
{
    const utils::Level targets[] = { -21_dB, -18_dB, -12_dB, -9_dB };

    // Tries each ordered pair, so closeness is also checked in both directions. Only the diagonal,
    // i == j, may match.
    for (size_t i = 0; i < std::size (targets); ++i)
        for (size_t j = 0; j < std::size (targets); ++j)
            CHECK (utils::isClose (targets[i], targets[j], 1e-4f) == (i == j));

    // a level that came back from the device through whole decibels
    CHECK (utils::isClose (utils::Level (static_cast<float> (std::pow (10.0, -18.0 / 20.0))), targets[1], 1e-4f));

    CHECK_FALSE (utils::isClose (utils::Level (0.5f), targets[3], 1e-4f));
    CHECK_FALSE (utils::isClose (utils::Level (notANumberGain), utils::Level (notANumberGain), 1e-4f));
    CHECK (utils::isClose (utils::Level (1.0f), utils::Level (1.0f), 1e-4f));

    // large gains are compared relative to their size
    CHECK (utils::isClose (utils::Level (70_dB), utils::Level (utils::Decibels (70.0000001)), 1e-4f));
    CHECK_FALSE (utils::isClose (utils::Level (70_dB), utils::Level (69_dB), 1e-4f));
}

TEST_CASE ("Bounded percentages accept both ends and nothing outside", "[level]")
{
    struct Case
    {
        float value;
        bool accepted;
    };

    // The values just outside each end show that nothing is clamped into range: -0.001 gives no
    // percentage, not 0.
    const Case cases[] = { { 0.0f, true }, { 100.0f, true }, { 42.5f, true }, { -0.001f, false }, { 100.001f, false }, { notANumberGain, false }, { std::numeric_limits<float>::infinity(), false } };

    for (const auto& c : cases)
    {
        const auto bounded = utils::Percentage::create (c.value);
        CHECK (bounded.has_value() == c.accepted);

        if (bounded)
        {
            CHECK (bounded->get() == c.value);
            CHECK (static_cast<float> (*bounded) == c.value);
            CHECK (bounded == utils::Percentage::create (c.value));
        }
    }

    CHECK_FALSE (utils::Percentage::create (1.0f) == utils::Percentage::create (2.0f));
}
