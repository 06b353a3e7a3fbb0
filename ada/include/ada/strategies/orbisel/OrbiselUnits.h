#pragma once

#include <utils/Level.h>

// The Orbisel devices hold levels in whole decibels, -128 and below being silence. Which way a
// level is cut to whole decibels depends on the member: preamp gain, the automatic-gain target
// and the Bluetooth volume round, mixer levels truncate.
namespace ada::orbisel
{
/** 20 log10 (gain) in single precision, never below -128. */
float decibelsOf (const utils::Level& level) noexcept;

/** Nearest whole decibel, halves away from zero. Single-precision noise is settled first
    (to four decimals), so a level made from whole or half decibels keeps them. */
int roundedDecibels (const utils::Level& level) noexcept;

/** Whole decibels toward zero, after the same settling: -4 dB stays -4, -6.7 dB gives -6. */
int truncatedDecibels (const utils::Level& level) noexcept;

/** 10^(d / 20) above -128 dB, silence at or below it. */
utils::Level levelFromDecibels (double decibels) noexcept;
} // namespace ada::orbisel
