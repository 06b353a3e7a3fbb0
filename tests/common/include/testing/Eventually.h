#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing
{
/** Polls until the condition holds; the guard only stops a hang, nothing is timed by it. */
inline bool eventually (const std::function<bool()>& condition, std::chrono::milliseconds guard = std::chrono::seconds (30))
{
    const auto deadline = std::chrono::steady_clock::now() + guard;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}
} // namespace testing
