#pragma once

#include <compare>
#include <iosfwd>

namespace utils
{
/** A frequency in whole hertz, such as a sample rate of 48000. */
struct Hertz
{
    int value = 0;

    friend constexpr bool operator== (Hertz, Hertz) noexcept = default;
    friend constexpr auto operator<=> (Hertz, Hertz) noexcept = default;
};

std::ostream& operator<< (std::ostream& stream, Hertz hertz);
} // namespace utils
