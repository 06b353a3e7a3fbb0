/*
 * Keeps a list of device steps that quitting has to wait for, and blocks until each has ended or
 * run out of time. holdUntilEnded adds a step, and waitForHeldSteps looks through the list every
 * 10 ms until it is empty. Both work under one mutex, while mayHold reads just an atomic count and
 * takes no lock.
 */
#include "orbisel/ForcedExit.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace orbisel::forcedExit
{
namespace
{
    struct Hold
    {
        std::function<bool()> hasEnded;
        std::function<void()> onEnded;
        std::chrono::steady_clock::time_point deadline;
        std::string what;
    };

    struct Holds
    {
        std::mutex mutex;
        std::vector<Hold> held;
    };

    // held.size(), for the signal handler (so never behind a static's first-use guard); it may
    // count ended steps until the next look.
    constinit std::atomic<int> heldCount { 0 };

    Holds& holds()
    {
        static Holds instance;
        return instance;
    }

    /** Drops the steps that have ended (running their ends) or passed their deadlines. */
    void prune (Holds& h)
    {
        const auto now = std::chrono::steady_clock::now();
        // Collected first and run once the list and the count are up to date. The caller's lock is
        // still held then, so neither hasEnded nor onEnded may call back into holdUntilEnded or
        // waitForHeldSteps: the mutex is not recursive.
        std::vector<std::function<void()>> ends;

        for (auto hold = h.held.begin(); hold != h.held.end();)
        {
            // Asked before the deadline is looked at, so a step that ended late still gets its
            // onEnded. One that merely ran out of time is dropped without it.
            if (hold->hasEnded())
                ends.push_back (std::move (hold->onEnded));
            else if (now < hold->deadline)
            {
                ++hold;
                continue;
            }

            hold = h.held.erase (hold);
        }

        heldCount = static_cast<int> (h.held.size());

        for (auto& end : ends)
            if (end)
                end();
    }
} // namespace

void holdUntilEnded (std::function<bool()> hasEnded, std::function<void()> onEnded, std::chrono::steady_clock::time_point deadline, std::string what)
{
    auto& h = holds();
    const std::lock_guard lock (h.mutex);
    prune (h);
    h.held.push_back ({ std::move (hasEnded), std::move (onEnded), deadline, std::move (what) });
    heldCount = static_cast<int> (h.held.size());
}

bool mayHold() noexcept
{
    return heldCount.load() > 0;
}

void waitForHeldSteps()
{
    auto& h = holds();
    bool told = false;

    for (;;)
    {
        {
            const std::lock_guard lock (h.mutex);
            prune (h);

            if (h.held.empty())
                return;

            if (! told)
            {
                const auto& first = h.held.front();
                // Rounded up, so 0.2 s left is shown as 1 s and not as 0.
                const auto left = std::chrono::ceil<std::chrono::seconds> (first.deadline - std::chrono::steady_clock::now());
                std::fprintf (stderr, "Orbisel Hub: waiting for the device to %s before quitting (at most %d s)\n", first.what.c_str(), static_cast<int> (left.count()));
                told = true;
            }
        }

        // Outside the locked scope, so other threads can add steps between two looks.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}
} // namespace orbisel::forcedExit
