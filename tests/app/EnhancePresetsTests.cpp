/*
 * Pins the values of the factory enhance presets, the search from a preset back to its index, and
 * the mappings between rumble settings, cutoffs and filter sections. No case depends on another:
 * each fetches or builds its own presets and filters. Gains are compared with == against gainOf,
 * so a preset has to reach exactly the same float, not just a close one.
 */
#include <orbisel/EnhancePresets.h>

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>

using namespace orbisel;
using namespace orbisel::enhance;

namespace
{
// Stays in double until the final cast, because the checks compare with == and earlier rounding
// could change the last bit. For example, 1.5 dB is 10^0.075, about 1.1885.
float gainOf (double decibels)
{
    return static_cast<float> (std::pow (10.0, decibels / 20.0));
}
} // namespace

TEST_CASE ("Factory presets by index")
{
    // The neighbours of the valid range 0 to 3 give an empty optional; an index is not clamped to
    // the nearest preset.
    CHECK_FALSE (getFactoryPreset (-1).has_value());
    CHECK_FALSE (getFactoryPreset (4).has_value());
    REQUIRE (getFactoryPresets().size() == 4);

    const char* names[] = { "Radio", "Clean", "Warm", "Bright" };

    for (int i = 0; i < 4; ++i)
    {
        const auto preset = getFactoryPreset (i);
        REQUIRE (preset.has_value());
        CHECK (preset->name == names[i]);
        CHECK (preset->compression.getValue() == 75.0f);
        // Round trip from index to preset and back. It would also fail for one of two presets that
        // were equal.
        CHECK (findFactoryPresetIndex (*preset) == i);
    }

    const auto radio = *getFactoryPreset (0);
    CHECK (radio.rumbleReductionCutoff == 60.0f);
    // std::get throws when the band holds another filter kind, so this line also checks that the
    // third band is a high shelf.
    const auto& treble = std::get<ada::filters::HighShelf> (radio.eqBands[2]);
    CHECK (treble.frequency == 6000.0f);
    CHECK (treble.q == 1.15f);
    CHECK (treble.gain.getGain() == gainOf (1.5));

    // Copied rather than bound by reference, so the band stays valid after the optional returned
    // here has gone.
    const auto bass = std::get<ada::filters::Peaking> (getFactoryPreset (3)->eqBands[0]);
    CHECK (bass.frequency == 500.0f);
    CHECK (bass.gain.getGain() == gainOf (-2.0));
}

TEST_CASE ("A preset that differs in any field is no factory preset")
{
    // Catch reruns the case from here for each section, so every section spoils one aspect of a
    // fresh copy and then reaches the shared check at the end.
    auto preset = *getFactoryPreset (0);

    SECTION ("treble gain 0.1 dB higher")
    {
        // About 1.2023 instead of 1.1885: a search with a generous tolerance would still match.
        std::get<ada::filters::HighShelf> (preset.eqBands[2]).gain = utils::Level { gainOf (1.6) };
    }
    SECTION ("another name")
    {
        preset.name = "Radio 2";
    }
    SECTION ("another cutoff")
    {
        preset.rumbleReductionCutoff = 80.0f;
    }
    SECTION ("another compression")
    {
        preset.compression = CompressionAmount { 74.0f };
    }
    SECTION ("the same band as another kind")
    {
        // The three numbers stay the same and only the variant's alternative changes. The shelf is
        // copied first, since the assignment below destroys the one in the preset.
        const auto shelf = std::get<ada::filters::HighShelf> (preset.eqBands[2]);
        preset.eqBands[2] = ada::filters::Peaking { shelf.frequency, shelf.q, shelf.gain };
    }
    SECTION ("a not-a-number frequency")
    {
        // NaN compares unequal even to itself, so no stored preset can match it.
        std::get<ada::filters::Peaking> (preset.eqBands[0]).frequency = std::numeric_limits<float>::quiet_NaN();
    }

    CHECK_FALSE (findFactoryPresetIndex (preset).has_value());
}

TEST_CASE ("A default preset has neutral bands and no compression")
{
    const FactoryPreset preset;
    CHECK (preset.name.isEmpty());
    CHECK (preset.compression.getValue() == 0.0f);

    for (const auto& band : preset.eqBands)
    {
        const auto& peaking = std::get<ada::filters::Peaking> (band);
        CHECK (peaking.frequency == 1.0f);
        CHECK (peaking.q == 0.70710677f);
        // A gain factor of 1 is 0 dB, which leaves the signal unchanged whatever the frequency and
        // Q.
        CHECK (peaking.gain.getGain() == 1.0f);
    }
}

TEST_CASE ("Band levels come from peaking and shelving bands only")
{
    CHECK (getBandLevel (getFactoryPreset (0)->eqBands[2]) == utils::Level { gainOf (1.5) });
    CHECK (getBandLevel (ada::filters::Peaking { 100.0f, 1.0f, utils::Level { 0.5f } }) == utils::Level { 0.5f });
    // A high-pass band carries no gain, so the answer is an empty optional rather than a level of
    // 1.
    CHECK_FALSE (getBandLevel (ada::filters::HighPass { 80.0f, 1.0f }).has_value());
}

TEST_CASE ("Rumble reduction settings and cutoffs")
{
    struct Row
    {
        float cutoff;
        std::optional<RumbleReduction> setting;
    };

    // Only exact cutoffs map to a setting: 59.9 is not rounded to 60, and 0 does not mean none,
    // whose cutoff is 1.
    const auto row = GENERATE (Row { 1.0f, RumbleReduction::none },
                               Row { 60.0f, RumbleReduction::low },
                               Row { 80.0f, RumbleReduction::high },
                               Row { 59.9f, std::nullopt },
                               Row { 70.0f, std::nullopt },
                               Row { 0.0f, std::nullopt });

    INFO (row.cutoff);
    CHECK (rumbleReductionFromHpfCutoff (row.cutoff) == row.setting);

    if (row.setting)
        CHECK (getHpfCutoff (*row.setting) == row.cutoff);
}

TEST_CASE ("Rumble reduction texts")
{
    CHECK (getRumbleReductionName (RumbleReduction::low) == "Low");
    CHECK (getRumbleReductionText (RumbleReduction::high) == "High Rumble Reduction");
    CHECK (getRumbleReductionText (RumbleReduction::none) == "No Rumble Reduction");
    // For a value outside the enumerators the name falls back to empty text, while the cutoff has
    // no fallback and throws.
    CHECK (getRumbleReductionName (static_cast<RumbleReduction> (7)).isEmpty());
    CHECK_THROWS_AS (getHpfCutoff (static_cast<RumbleReduction> (7)), std::out_of_range);
}

TEST_CASE ("A compression amount outside 0 to 100 is none")
{
    // Out-of-range amounts become 0 instead of being clamped: 150 gives 0, not 100. NaN fails
    // every ordered comparison, so a range test has to reject it as well.
    for (const auto percent : { 150.0f, -5.0f, 100.5f, std::numeric_limits<float>::quiet_NaN() })
        CHECK (CompressionAmount { percent }.getValue() == 0.0f);

    // Both ends of the range are valid amounts and are kept.
    for (const auto percent : { 0.0f, 50.0f, 100.0f })
        CHECK (CompressionAmount { percent }.getValue() == percent);
}

TEST_CASE ("The rumble filter is a cascade of Butterworth high-pass sections")
{
    const auto sections = makeRumbleFilters (80.0f);
    // Stops the case on a wrong count, because the loop below indexes expectedQ, which has two
    // entries, by section.
    REQUIRE (sections.size() == 2);

    const float expectedQ[] = { 1.8477590f, 0.76536685f };

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& section = std::get<ada::filters::HighPass> (sections[i]);
        CHECK (section.frequency == 80.0f);
        CHECK (section.q == Approx (expectedQ[i]).epsilon (1.0e-6));
    }

    // Odd orders start with a first-order section (Q 0.5); order 2 is the single 1/sqrt(2) section.
    CHECK (butterworthQualityFactors (3).front() == Approx (0.5f));
    // Order 3 splits into one first-order and one second-order section, hence two entries.
    CHECK (butterworthQualityFactors (3).size() == 2);
    REQUIRE (butterworthQualityFactors (2).size() == 1);
    CHECK (butterworthQualityFactors (2).front() == Approx (0.70710678f));
}
