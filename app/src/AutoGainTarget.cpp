/*
 * Converts automatic-gain targets to levels, names and indices, and finds a target from its level
 * or index. One table, built on first use and keyed by variant number, supplies the levels and the
 * count. Since fromIndex accepts 0 up to the count minus one, variants must be numbered from 0
 * without gaps, each with a table entry.
 */
#include "orbisel/AutoGainTarget.h"

#include <cmath>
#include <stdexcept>

namespace orbisel::autoGain
{
namespace
{
    float gainOfDecibels (double decibels)
    {
        // Divides by 20 because the gain is an amplitude ratio: -18 dB gives about 0.126, -12 dB
        // about 0.251.
        return static_cast<float> (std::pow (10.0, decibels / 20.0));
    }

} // namespace

const std::map<int, float>& getAutoGainTargetLevels()
{
    static const std::map<int, float> levels {
        { Target::defaultTarget, gainOfDecibels (-18.0) },
        { Target::stream, gainOfDecibels (-12.0) },
        { Target::camera, gainOfDecibels (-9.0) },
    };
    return levels;
}

utils::Level Target::getLevel() const
{
    const auto found = getAutoGainTargetLevels().find (static_cast<int> (variant));

    if (found == getAutoGainTargetLevels().end())
        throw std::out_of_range ("invalid map<K, T> key");

    return utils::Level { found->second };
}

juce::String Target::getName() const
{
    switch (variant)
    {
        case defaultTarget:
            return "Default";
        case stream:
            return "Stream";
        case camera:
            return "Camera";
    }

    return {};
}

std::optional<Target> Target::fromIndex (int index)
{
    if (index < 0 || index >= getCount())
        return std::nullopt;

    return Target { static_cast<Variant> (index) };
}

std::optional<Target> Target::fromLevel (utils::Level level)
{
    // Absorbs rounding in a level that has been converted; the table's gains lie about 0.1 or more
    // apart, so two cannot match.
    constexpr float tolerance = 1.0e-4f;

    for (const auto& [index, gain] : getAutoGainTargetLevels())
        if (utils::isClose (level, utils::Level { gain }, tolerance))
            return Target { static_cast<Variant> (index) };

    return std::nullopt;
}

int Target::getCount()
{
    return static_cast<int> (getAutoGainTargetLevels().size());
}
} // namespace orbisel::autoGain
