#pragma once

#include <ada/DeviceTypes.h>
#include <utils/Level.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orbisel::enhance
{
/** How strongly the rumble high-pass filter cuts; each setting stands for one cutoff. */
enum class RumbleReduction : std::int32_t
{
    none = 0,
    low = 1,
    high = 2,
};

/** The cutoff in hertz; throws std::out_of_range for a value that is no setting. */
float getHpfCutoff (RumbleReduction setting);

/** The setting whose cutoff is exactly the given one. */
std::optional<RumbleReduction> rumbleReductionFromHpfCutoff (float cutoff);

/** "None", "Low", "High", translated; empty for a value that is no setting. */
juce::String getRumbleReductionName (RumbleReduction setting);

/** "No Rumble Reduction" and so on, translated; empty for a value that is no setting. */
juce::String getRumbleReductionText (RumbleReduction setting);

/** A compression percentage from 0 to 100. Anything else, not-a-number included, is taken as 0,
    so a damaged stored value reads as no compression. */
class CompressionAmount
{
public:
    constexpr CompressionAmount() noexcept = default;

    constexpr explicit CompressionAmount (float percent) noexcept
        : amount (percent >= minimum && percent <= maximum ? percent : 0.0f)
    {
    }

    constexpr float getValue() const noexcept
    {
        return amount;
    }

    static constexpr float minimum = 0.0f;
    static constexpr float maximum = 100.0f;

    friend constexpr bool operator== (CompressionAmount, CompressionAmount) noexcept = default;

private:
    float amount = 0.0f;
};

/** The voice chain's settings as shipped: the bands are bass, middle and treble. */
struct FactoryPreset
{
    juce::String name;
    float rumbleReductionCutoff = 0.0f;
    CompressionAmount compression;
    std::array<ada::filters::Filter, 3> eqBands {
        ada::filters::Peaking { 1.0f, 0.70710677f, utils::Level { 1.0f } },
        ada::filters::Peaking { 1.0f, 0.70710677f, utils::Level { 1.0f } },
        ada::filters::Peaking { 1.0f, 0.70710677f, utils::Level { 1.0f } },
    };

    /** Exact comparison: floats and gains must be identical, and each band the same kind. */
    friend bool operator== (const FactoryPreset&, const FactoryPreset&) = default;
};

/** "Radio", "Clean", "Warm" and "Bright", in index order. */
const std::vector<FactoryPreset>& getFactoryPresets();

std::optional<FactoryPreset> getFactoryPreset (int index);

/** The index of the first factory preset equal to the given one. */
std::optional<int> findFactoryPresetIndex (const FactoryPreset& preset);

/** The gain of a peaking or shelving band; nothing for a high-pass section. */
std::optional<utils::Level> getBandLevel (const ada::filters::Filter& band);

/** The range of an equaliser band's level, in decibels: what the editor offers, and what a
    stored preset may hold. */
constexpr double minimumBandDecibels = -6.0;
constexpr double maximumBandDecibels = 6.0;

/** The order of the rumble high-pass filter. */
constexpr int rumbleFilterOrder = 4;

/** The Butterworth quality factors of the second-order sections of a filter of this order. */
std::vector<float> butterworthQualityFactors (int order);
} // namespace orbisel::enhance

namespace orbisel
{
/** The high-pass sections of the rumble filter at the given cutoff. Each section's q field holds
    1 / Q, as the device's filter records expect. */
std::vector<ada::filters::Filter> makeRumbleFilters (float cutoff);
} // namespace orbisel
