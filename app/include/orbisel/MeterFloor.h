#pragma once

#include <utils/Level.h>

namespace orbisel
{
/** The bottom of a level meter's scale, in decibels: a level at or below it lights nothing. */
inline constexpr float meterFloorDecibels = -60.0f;

/** Whether a level lights anything on a meter. */
inline bool showsOnMeter (utils::Level level) noexcept
{
    return level.getDecibels() > meterFloorDecibels;
}
} // namespace orbisel
