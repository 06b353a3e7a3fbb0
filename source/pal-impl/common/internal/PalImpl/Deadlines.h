#pragma once

#include <chrono>

// The library's time limits, in one place: everything that waits for the driver is bounded
// by multiples of one command exchange.
namespace Pal::deadline
{
    // One command exchange with the kernel driver, from asking for the turn to the reply.
    inline constexpr std::chrono::milliseconds exchange { 5000 };

    // Closing one root driver waits for the exchange in flight (the detach of its devices)
    // and sends one more (Detach); a system has a root driver for each of the three
    // interface classes at most. A system being torn down is waited for this long.
    inline constexpr std::chrono::milliseconds systemTeardown = 3 * 2 * exchange;
} // namespace Pal::deadline
