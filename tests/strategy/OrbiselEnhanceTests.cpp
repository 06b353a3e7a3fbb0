/*
 * Tests the conversions behind the Enhance filters and compressor: from filter parameters to
 * biquad coefficients, from those to fixed-point words, and from words and parameters to juce::var
 * objects and back. Three scales are in use: 28 fraction bits for coefficients, 24 for compressor
 * words and 15 for filter parameters. Expected values are reference numbers, exact bit patterns or
 * round trips, and the edge cases cover saturation, not-a-number, silence and missing properties.
 */
#include "ada/strategies/orbisel/Enhance.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>

using namespace ada;
using namespace ada::filters;

namespace
{
constexpr double fs = 48000.0;

// Level holds a linear amplitude, so 20 dB is a factor of ten and 6 dB gives about 1.995.
utils::Level gainOfDecibels (double dB)
{
    return utils::Level { static_cast<float> (std::pow (10.0, dB / 20.0)) };
}

// Scales by 2^28 and drops the fraction toward zero, so 1.5 becomes 402653184. It does not
// saturate, so the value must lie within -8 and 8; the coefficients in the table do.
std::int32_t word (double value)
{
    return static_cast<std::int32_t> (std::trunc (value * 268435456.0));
}
} // namespace

TEST_CASE ("Biquad designs match reference coefficients", "[orbisel][enhance]")
{
    struct Golden
    {
        const char* name;
        double rate;
        Filter filter;
        // Coefficients are normalised so that a0 is 1, which is why it is not listed. a1 and a2
        // keep the sign they have in the denominator.
        double b0, b1, b2, a1, a2;
    };

    // Worked out apart from this code (q multiplies where the textbook divides by Q).
    const Golden golden[] = {
        { "peaking", fs, Peaking { 1000.0f, 1.0f, gainOfDecibels (6.0) }, 1.043953, -1.895321, 0.867722, -1.895321, 0.911675 },
        { "high-pass", fs, HighPass { 100.0f, 1.4142135f }, 0.990787, -1.981573, 0.990787, -1.981489, 0.981658 },
        { "high-shelf", fs, HighShelf { 8000.0f, 1.0f, gainOfDecibels (6.0) }, 1.592639, -1.413442, 0.693941, -0.490633, 0.363771 },
        { "narrow peaking cut", fs, Peaking { 2500.0f, 2.5f, gainOfDecibels (-9.0) }, 0.740105, -1.130972, 0.454251, -1.130972, 0.194356 },
        { "wide peaking boost", fs, Peaking { 300.0f, 0.5f, gainOfDecibels (4.0) }, 1.004525, -1.982998, 0.980003, -1.982998, 0.984528 },
        { "gentle high-shelf boost", fs, HighShelf { 6000.0f, 0.7f, gainOfDecibels (3.0) }, 1.310604, -1.590279, 0.816288, -1.047472, 0.584085 },
        { "steep high-shelf cut", fs, HighShelf { 10000.0f, 1.6f, gainOfDecibels (-5.0) }, 0.719103, -0.096467, 0.082490, -0.445938, 0.151063 },
        { "peaking at 96 kHz", 96000.0, Peaking { 1000.0f, 1.0f, gainOfDecibels (6.0) }, 1.022520, -1.950561, 0.932226, -1.950561, 0.954746 },
        { "peaking at 44.1 kHz", 44100.0, Peaking { 1000.0f, 1.0f, gainOfDecibels (6.0) }, 1.047630, -1.884991, 0.856656, -1.884991, 0.904286 },
        { "high-shelf at 96 kHz", 96000.0, HighShelf { 8000.0f, 1.0f, gainOfDecibels (6.0) }, 1.793478, -2.667627, 1.159852, -1.265724, 0.551427 },
    };

    for (const auto& g : golden)
    {
        INFO (g.name);
        const auto c = designBiquad (g.rate, g.filter);
        CHECK (c.b0 == Approx (g.b0).margin (1e-6));
        CHECK (c.b1 == Approx (g.b1).margin (1e-6));
        CHECK (c.b2 == Approx (g.b2).margin (1e-6));
        CHECK (c.a1 == Approx (g.a1).margin (1e-6));
        CHECK (c.a2 == Approx (g.a2).margin (1e-6));

        // The words are the exact designs truncated, feedback negated; within one step of
        // the rounded reference values.
        const auto words = computeBiquad (g.rate, g.filter).words;
        // Compared exactly, because both sides start from the same unrounded design. A peaking a1
        // of about -1.895 must appear as a positive word.
        CHECK (words == BiquadCoefficients { { word (c.b0), word (c.b1), word (c.b2), word (-c.a1), word (-c.a2) } }.words);
        // The references have six decimals, so rounding alone can move them by 0.0000005, or about
        // 134 steps of 2^-28. The limit of 300 leaves room for that and for truncation.
        CHECK (std::abs (words[0] - word (g.b0)) <= 300);
        CHECK (std::abs (words[3] - word (-g.a1)) <= 300);
    }
}

TEST_CASE ("A 0 dB peaking stage passes the signal unchanged", "[orbisel][enhance]")
{
    const auto frequency = GENERATE (1.0f, 100.0f, 1000.0f, 12345.0f);
    const auto q = GENERATE (0.3f, 0.70710677f, 4.0f);

    const auto c = computeBiquad (fs, Peaking { frequency, q, utils::Level { 1.0f } });
    // At 0 dB numerator and denominator are equal, so b0 is 1.0, or 2^28, and the other terms
    // cancel. The words are exact negatives of each other because truncation toward zero treats
    // both signs alike; rounding downward could leave them one step apart.
    CHECK (c.words[0] == 268435456);
    CHECK (c.words[1] == -c.words[3]);
    CHECK (c.words[2] == -c.words[4]);
}

TEST_CASE ("Peaking and shelf frequencies below 2 Hz are designed at 2 Hz; high-pass keeps its own", "[orbisel][enhance]")
{
    const auto gain = gainOfDecibels (-4.0);
    CHECK (computeBiquad (fs, Peaking { 0.5f, 1.0f, gain }) == computeBiquad (fs, Peaking { 2.0f, 1.0f, gain }));
    // A negative frequency is raised to 2 Hz as well, not only small positive ones.
    CHECK (computeBiquad (fs, HighShelf { -10.0f, 1.0f, gain }) == computeBiquad (fs, HighShelf { 2.0f, 1.0f, gain }));
    CHECK_FALSE (computeBiquad (fs, HighPass { 0.5f, 1.0f }) == computeBiquad (fs, HighPass { 2.0f, 1.0f }));
}

TEST_CASE ("Fixed-point words saturate and read not-a-number as 0", "[orbisel][enhance]")
{
    using fixedpoint::fromReal;
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();

    struct Case
    {
        double value;
        int bits;
        std::int32_t expected;
    };

    // Each result is the value times 2^bits, cut toward zero and held within 32 bits. With 28
    // bits, 8.0 would be 2^31, one more than the largest word, while -8.0 is exactly the smallest.
    // With 24 bits the limits are at 128 and with 15 bits at 65536. Not-a-number needs its own
    // answer, since C++ leaves its conversion to an integer undefined.
    const Case cases[] = {
        { 1.0, 28, 1 << 28 },
        { -1.9999999999, 28, -536870911 }, // truncated toward zero
        { 7.99999999, 28, 2147483645 },
        { 8.0, 28, max },
        { -8.0, 28, min },
        { -9.5, 28, min },
        { 1e300, 24, max },
        { -std::numeric_limits<double>::infinity(), 24, min },
        { std::numeric_limits<double>::quiet_NaN(), 24, 0 },
        { 128.0, 24, max }, // an attack of 128 ms no longer wraps to -128
        { -128.0, 24, min },
        { -6.0, 15, -196608 },
        { 65536.0, 15, max },
    };

    for (const auto& c : cases)
    {
        INFO (c.value << " with " << c.bits << " fraction bits");
        CHECK (fromReal (c.value, c.bits) == c.expected);
    }

    // A degenerate design (infinite and NaN coefficients) still gives words the device can hold.
    const auto silent = computeBiquad (fs, Peaking { 1000.0f, 1.0f, utils::Level { 0.0f } });
    CHECK (silent.words[0] == 0);
    // Calls the conversion directly to fix each outcome: not-a-number gives 0, and 100 and -100
    // lie beyond the range of 8 and stop at its ends. The feedback pair is zero, so its negation
    // does not show.
    CHECK (toFixedPoint (std::nan (""), 100.0, -100.0, 0.0, 0.0).words == std::array<std::int32_t, 5> { 0, max, min, 0, 0 });
}

TEST_CASE ("Filter parameters travel as 15-fraction-bit patterns", "[orbisel][enhance]")
{
    SECTION ("a -6 dB peaking filter")
    {
        const auto value = filterToVar (Peaking { 1000.0f, 0.5f, gainOfDecibels (-6.0) });
        CHECK (static_cast<int> (value["type"]) == 0);
        CHECK (static_cast<juce::int64> (value["frequency"]) == 1000 * 32768);
        CHECK (static_cast<juce::int64> (value["q"]) == 16384);
        // -6 times 32768 is -196608, whose 32-bit pattern is 0xFFFD0000. It is stored
        // zero-extended, so as a 64-bit number it reads positive.
        CHECK (static_cast<juce::int64> (value["gain"]) == 0xFFFD0000);

        const auto back = std::get<Peaking> (filterFromVar (value));
        CHECK (back.frequency == 1000.0f);
        CHECK (back.q == 0.5f);
        CHECK (back.gain.getDecibels() == Approx (-6.0).margin (1e-4));
    }

    SECTION ("each kind round-trips, a high-pass without gain")
    {
        const Filter filters[] = { HighPass { 80.0f, 0.75f }, HighShelf { 9000.0f, 0.25f, utils::Level { 2.0f } }, Peaking { 250.0f, 2.0f, utils::Level { 0.0f } } };

        for (const auto& filter : filters)
        {
            const auto value = filterToVar (filter);
            // The stored type is the position of the alternative in the Filter variant, so
            // reordering the variant would change the meaning of stored data.
            CHECK (static_cast<std::size_t> (static_cast<int> (value["type"])) == filter.index());
            CHECK (value.hasProperty ("gain") == ! std::holds_alternative<HighPass> (filter));
            const auto back = filterFromVar (value);
            REQUIRE (back.index() == filter.index());
        }

        // Silence is stored at the -128 dB floor and reads back as silence.
        CHECK (static_cast<juce::int64> (filterToVar (filters[2])["gain"]) == 0xFFC00000);
        // The floor has to be recognised on reading: taken as an ordinary level, -128 dB would
        // give a small gain of about 0.0000004 instead of 0. The stored pattern is -128 times
        // 32768.
        CHECK (std::get<Peaking> (filterFromVar (filterToVar (filters[2]))).gain.getGain() == 0.0f);
    }

    SECTION ("an unknown type reads as a neutral peaking filter")
    {
        // The juce::var made from this pointer below takes shared ownership, so the object needs
        // no delete.
        auto* object = new juce::DynamicObject();
        object->setProperty ("type", 7);
        object->setProperty ("frequency", 12345);
        const auto back = std::get<Peaking> (filterFromVar (juce::var (object)));
        // The frequency of 12345 in the object is ignored along with the unknown type, and a gain
        // of 1 makes the stage pass the signal unchanged.
        CHECK (back == Peaking { 1.0f, 0.70710677f, utils::Level { 1.0f } });
    }
}

TEST_CASE ("Coefficient elements hold five words per stage", "[orbisel][enhance]")
{
    const auto a = computeBiquad (fs, Peaking { 1000.0f, 1.0f, gainOfDecibels (3.0) });
    const auto b = computeBiquad (fs, HighPass { 60.0f, 1.0f });

    const auto value = coefficientsToVar ({ a, b });
    REQUIRE (value["filterCoefficients"].size() == 10);
    // Stages lie one after another, so index 5 is the first word of the second stage.
    CHECK (static_cast<int> (value["filterCoefficients"][5]) == b.words[0]);
    // The number of stages comes from the caller, and the result has that many entries whatever
    // the element holds.
    CHECK (coefficientsFromVar (value, 2) == std::vector<BiquadCoefficients> { a, b });

    // A third stage the element does not hold reads as zeros.
    CHECK (coefficientsFromVar (value, 3)[2] == BiquadCoefficients {});
    CHECK (coefficientsFromVar (juce::var(), 2) == std::vector<BiquadCoefficients> (2));
}

TEST_CASE ("Compressor words convert to and from dynamics parameters", "[orbisel][enhance]")
{
    // 1.0 with 24 fraction bits. The words below therefore stand for -20 dB, a ratio of 4, 6 dB,
    // 10 ms, 100 ms and 0 dB of make-up gain.
    constexpr std::int32_t one = 1 << 24;
    const CompressorParams words { one, -20 * one, 4 * one, 6 * one, 10 * one, 100 * one, 0 };

    const auto dynamics = toDynamicsParameters (words);
    CHECK (dynamics.role == 0);
    CHECK (dynamics.enable);
    CHECK (dynamics.threshold.getDecibels() == Approx (-20.0f).margin (1e-4));
    CHECK (dynamics.ratio == 4.0f);
    CHECK (dynamics.width.getDecibels() == Approx (6.0f).margin (1e-4));
    CHECK (dynamics.attack == std::chrono::milliseconds (10));
    CHECK (dynamics.release == std::chrono::milliseconds (100));
    CHECK (dynamics.makeUpGain.getGain() == 1.0f);

    const auto back = toCompressorParams (dynamics);
    // The flag does not come back as it was given: 1 << 24 reads as enabled, but enabled is
    // written as plain 1.
    CHECK (back.enable == 1);
    // Threshold and width pass through a linear float gain and a logarithm, so they may shift
    // slightly; 64 steps are about 0.000004 dB. Ratio and the whole-millisecond times must return
    // exactly.
    CHECK (std::abs (back.threshold - words.threshold) <= 64);
    CHECK (back.ratio == words.ratio);
    CHECK (std::abs (back.width - words.width) <= 64);
    CHECK (back.attackMs == words.attackMs);
    CHECK (back.releaseMs == words.releaseMs);
    CHECK (back.makeUpGain == 0);

    SECTION ("silence and out-of-range times hold at the ends of the words")
    {
        DynamicsParameters extreme;
        extreme.enable = false;
        extreme.threshold = utils::Level { 0.0f };
        extreme.attack = std::chrono::milliseconds (500);
        extreme.release = std::chrono::milliseconds (-300);
        const auto stored = toCompressorParams (extreme);
        CHECK (stored.enable == 0);
        // Silence has no finite decibel value, so the threshold stops at the smallest word, -128
        // dB, and that word reads back as a gain of 0. The times stop at the same limits, since
        // 500 and -300 ms lie beyond 128.
        CHECK (stored.threshold == std::numeric_limits<std::int32_t>::min());
        CHECK (stored.attackMs == std::numeric_limits<std::int32_t>::max());
        CHECK (stored.releaseMs == std::numeric_limits<std::int32_t>::min());
        CHECK (toDynamicsParameters (stored).threshold.getGain() == 0.0f);
    }

    SECTION ("as an object of integer properties, missing ones reading 0")
    {
        CHECK (compressorParamsFromVar (compressorParamsToVar (words)) == words);

        auto* object = new juce::DynamicObject();
        object->setProperty ("ratio", 2 * one);
        // As a 64-bit number this is 4278190080, far above the largest word. The reader has to
        // keep the low 32 bits, which are -1.0 with 24 fraction bits; saturating would turn it
        // into the maximum.
        object->setProperty ("threshold", juce::int64 (0xFF000000)); // a zero-extended pattern
        CHECK (compressorParamsFromVar (juce::var (object)) == CompressorParams { 0, -one, 2 * one, 0, 0, 0, 0 });
    }
}
