#pragma once

namespace orbisel
{
/** How often per second the meters and animations refresh; a timer at this rate ticks every
    1000 / 60 = 16 ms. */
inline constexpr int refreshRateHz = 60;
} // namespace orbisel
