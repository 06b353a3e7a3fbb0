/*
 * Maps rumble settings to high-pass cutoffs and to display texts, holds the built-in three-band
 * presets, and computes the sections of the rumble filter. One cutoff table serves the lookup in
 * both directions, and one preset list, built on first use, serves both the access by index and
 * the search by value. Preset gains are written in decibels and become linear levels while the
 * list is built. makeRumbleFilters takes a cutoff in the form getHpfCutoff returns and yields one
 * high-pass filter per quality factor.
 */
#include "orbisel/EnhancePresets.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace orbisel::enhance
{
namespace
{
    const std::unordered_map<RumbleReduction, float>& getCutoffTable()
    {
        // Built once and shared by both lookups, so a cutoff handed out by one is exactly the
        // float the other compares with.
        static const std::unordered_map<RumbleReduction, float> table {
            { RumbleReduction::none, 1.0f },
            { RumbleReduction::low, 60.0f },
            { RumbleReduction::high, 80.0f },
        };
        return table;
    }

    utils::Level gainOfDecibels (double decibels)
    {
        // Written as a negated comparison so that NaN, which compares false with everything, ends
        // up as silence too.
        if (! (decibels > utils::Decibels::silenceFloor))
            return utils::Level { 0.0f };

        // Amplitude ratio, 20 dB per factor of ten: 2.5 dB gives about 1.334 and -2 dB about
        // 0.794.
        return utils::Level { static_cast<float> (std::pow (10.0, decibels / 20.0)) };
    }

    ada::filters::Filter peaking (float frequency, float q, double decibels)
    {
        return ada::filters::Peaking { frequency, q, gainOfDecibels (decibels) };
    }

    ada::filters::Filter highShelf (float frequency, float q, double decibels)
    {
        return ada::filters::HighShelf { frequency, q, gainOfDecibels (decibels) };
    }

    FactoryPreset makePreset (juce::String name, float cutoff, std::array<ada::filters::Filter, 3> bands)
    {
        FactoryPreset preset;
        preset.name = std::move (name);
        preset.rumbleReductionCutoff = cutoff;
        // The same amount for every factory preset; they differ in name, cutoff and bands.
        preset.compression = CompressionAmount { 75.0f };
        preset.eqBands = std::move (bands);
        return preset;
    }
} // namespace

float getHpfCutoff (RumbleReduction setting)
{
    const auto& table = getCutoffTable();
    const auto found = table.find (setting);

    if (found == table.end())
        throw std::out_of_range ("invalid unordered_map<K, T> key");

    return found->second;
}

std::optional<RumbleReduction> rumbleReductionFromHpfCutoff (float cutoff)
{
    // Exact comparison: 60 gives low, 79.9 gives nothing. The three cutoffs differ, so the
    // unspecified order of the map cannot change the answer.
    for (const auto& [setting, settingCutoff] : getCutoffTable())
        if (settingCutoff == cutoff)
            return setting;

    return std::nullopt;
}

juce::String getRumbleReductionName (RumbleReduction setting)
{
    switch (setting)
    {
        case RumbleReduction::none:
            return juce::translate ("None");
        case RumbleReduction::low:
            return juce::translate ("Low");
        case RumbleReduction::high:
            return juce::translate ("High");
    }

    // Reached by a value that none of the cases names, for example one cast from an integer.
    return {};
}

juce::String getRumbleReductionText (RumbleReduction setting)
{
    switch (setting)
    {
        case RumbleReduction::none:
            return juce::translate ("No Rumble Reduction");
        case RumbleReduction::low:
            return juce::translate ("Low Rumble Reduction");
        case RumbleReduction::high:
            return juce::translate ("High Rumble Reduction");
    }

    return {};
}

const std::vector<FactoryPreset>& getFactoryPresets()
{
    static const std::vector<FactoryPreset> presets {
        makePreset ("Radio", 60.0f, { peaking (100.0f, 1.0f, 2.5), peaking (1000.0f, 1.5f, -1.5), highShelf (6000.0f, 1.15f, 1.5) }),
        makePreset ("Clean", 80.0f, { peaking (135.0f, 0.6f, -2.0), peaking (2000.0f, 0.6f, 2.0), peaking (7000.0f, 1.2f, 2.0) }),
        makePreset ("Warm", 80.0f, { peaking (135.0f, 0.8f, -1.0), peaking (450.0f, 0.7f, 2.5), peaking (2500.0f, 0.5f, -1.0) }),
        makePreset ("Bright", 80.0f, { peaking (500.0f, 0.6f, -2.0), peaking (2000.0f, 0.6f, 3.0), peaking (11000.0f, 1.0f, 3.0) }),
    };
    return presets;
}

std::optional<FactoryPreset> getFactoryPreset (int index)
{
    const auto& presets = getFactoryPresets();

    // Checked while still signed: a negative index cast to size_t would become a huge one. With
    // four presets, 0 to 3 pass.
    if (index < 0 || index >= static_cast<int> (presets.size()))
        return std::nullopt;

    // The optional holds a copy, so a caller may edit it without touching the shared list.
    return presets[static_cast<size_t> (index)];
}

std::optional<int> findFactoryPresetIndex (const FactoryPreset& preset)
{
    const auto& presets = getFactoryPresets();

    // The lowest equal index wins. A preset that compares unequal to all of them gives an empty
    // result.
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i] == preset)
            return static_cast<int> (i);

    return std::nullopt;
}

std::optional<utils::Level> getBandLevel (const ada::filters::Filter& band)
{
    // std::visit needs a match for each alternative of the variant, so a new filter type has to be
    // handled here as well. A high-pass has no gain to report.
    struct Visitor
    {
        std::optional<utils::Level> operator() (const ada::filters::Peaking& f) const
        {
            return f.gain;
        }
        std::optional<utils::Level> operator() (const ada::filters::HighPass&) const
        {
            return std::nullopt;
        }
        std::optional<utils::Level> operator() (const ada::filters::HighShelf& f) const
        {
            return f.gain;
        }
    };

    return std::visit (Visitor {}, band);
}

std::vector<float> butterworthQualityFactors (int order)
{
    std::vector<float> factors;

    if (order <= 0)
        return factors;

    const auto step = juce::MathConstants<double>::pi / order;

    // Angles of the pole pairs, one step apart and below 90 degrees. Even orders start half a step
    // up, odd ones at 0. Order 4: 22.5 and 67.5 degrees give 0.541 and 1.307. Order 3: 0 and 60
    // degrees give 0.5 and 1.0.
    for (auto theta = (1 - order % 2) * step / 2.0; theta < juce::MathConstants<double>::halfPi; theta += step)
        factors.push_back (static_cast<float> (1.0 / (2.0 * std::cos (theta))));

    return factors;
}
} // namespace orbisel::enhance

namespace orbisel
{
std::vector<ada::filters::Filter> makeRumbleFilters (float cutoff)
{
    std::vector<ada::filters::Filter> sections;

    // The filter takes the reciprocal of the quality factor: 0.541 is passed on as about 1.848.
    for (const auto qualityFactor : enhance::butterworthQualityFactors (enhance::rumbleFilterOrder))
        sections.push_back (ada::filters::HighPass { cutoff, 1.0f / qualityFactor });

    return sections;
}
} // namespace orbisel
