/*
 * Grants one turn at a time, in the order threads asked. take() queues a ticket and sleeps until
 * it is at the front and the turn is free; end() frees the turn. Each successful take needs one
 * end().
 */
#include "PalImpl/FairTurn.h"

#include <algorithm>

namespace Pal
{
    // The caller holds the lock and has already queued the ticket. False means the deadline
    // passed: the turn was not obtained, so end() must not follow.
    bool FairTurn::waitForTurn (std::unique_lock<std::mutex>& lock, std::uint64_t ticket, const Clock::time_point* deadline)
    {
        const auto mine = [&] { return ! taken && waiting.front() == ticket; };

        if (deadline == nullptr)
            changed.wait (lock, mine);
        else if (! changed.wait_until (lock, *deadline, mine))
        {
            // Out of the queue, so the ones behind are not held up by a ticket nobody holds.
            waiting.erase (std::find (waiting.begin(), waiting.end(), ticket));
            changed.notify_all();
            return false;
        }

        waiting.pop_front();
        taken = true;
        return true;
    }

    std::uint64_t FairTurn::drawTicket()
    {
        const auto ticket = nextTicket++;
        waiting.push_back (ticket);
        // Runs with the mutex held, so the watcher must not call back into this object.
        if (askedWatcher)
            askedWatcher();
        return ticket;
    }

    bool FairTurn::take (Clock::time_point deadline)
    {
        std::unique_lock lock (mutex);
        const auto ticket = drawTicket();
        return waitForTurn (lock, ticket, &deadline);
    }

    void FairTurn::take()
    {
        std::unique_lock lock (mutex);
        const auto ticket = drawTicket();
        waitForTurn (lock, ticket, nullptr);
    }

    void FairTurn::watchAsking (std::function<void()> asked)
    {
        std::lock_guard lock (mutex);
        askedWatcher = std::move (asked);
    }

    void FairTurn::end()
    {
        {
            std::lock_guard lock (mutex);
            taken = false;
        }
        // Wakes all, since a single wake-up could reach a thread whose ticket is not in front.
        changed.notify_all();
    }
} // namespace Pal
