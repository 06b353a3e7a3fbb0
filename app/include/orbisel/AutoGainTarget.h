#pragma once

#include <utils/Level.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>

namespace orbisel::autoGain
{
/** The level that automatic gain aims at. */
class Target
{
public:
    enum Variant : std::int32_t
    {
        defaultTarget = 0,
        stream = 1,
        camera = 2,
    };

    /** The default target (-18 dB). */
    constexpr Target() noexcept = default;

    constexpr Target (Variant v) noexcept
        : variant (v)
    {
    }

    constexpr explicit operator int() const noexcept
    {
        return static_cast<int> (variant);
    }
    constexpr Variant getVariant() const noexcept
    {
        return variant;
    }

    /** The target's linear level; throws std::out_of_range for a value outside the table. */
    utils::Level getLevel() const;

    /** "Default", "Stream" or "Camera" (untranslated). */
    juce::String getName() const;

    static std::optional<Target> fromIndex (int index);

    /** The first target, in index order, whose level lies within 1e-4 of the given one. */
    static std::optional<Target> fromLevel (utils::Level level);

    static int getCount();

    friend constexpr bool operator== (Target a, Target b) noexcept
    {
        return a.variant == b.variant;
    }
    friend constexpr bool operator<(Target a, Target b) noexcept
    {
        return a.variant < b.variant;
    }

private:
    Variant variant = defaultTarget;
};

/** The target levels as linear gains, by target index. */
const std::map<int, float>& getAutoGainTargetLevels();
} // namespace orbisel::autoGain
