#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace Pal
{
    // Turns at something only one thread may use at a time, given in the order they were
    // asked for, each wait bounded by the caller's deadline. A plain mutex lets a thread
    // that releases and asks again overtake threads that have been waiting for seconds.
    class FairTurn
    {
    public:
        using Clock = std::chrono::steady_clock;

        // True once it is the caller's turn; false when the deadline passed first (the
        // caller then has no turn and must not end one).
        bool take (Clock::time_point deadline);
        // Waits as long as it takes (for those that must not give up, such as closing).
        void take();
        void end();

        // Called on the asking thread, under the turn's lock, as each turn is asked for: the
        // calls come in the order the turns were asked for, which the caller cannot see from
        // outside (a test compares it with the order the turns were given). Empty to stop.
        void watchAsking (std::function<void()> asked);

    private:
        std::uint64_t drawTicket();
        bool waitForTurn (std::unique_lock<std::mutex>& lock, std::uint64_t ticket, const Clock::time_point* deadline);

        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::uint64_t> waiting; // tickets in the order they were drawn
        std::uint64_t nextTicket = 0;
        bool taken = false;
        std::function<void()> askedWatcher;
    };

    // Holds a turn for a scope.
    class TurnHolder
    {
    public:
        explicit TurnHolder (FairTurn& turn)
            : m_turn (turn)
        {
        }
        ~TurnHolder() { m_turn.end(); }
        TurnHolder (const TurnHolder&) = delete;
        TurnHolder& operator= (const TurnHolder&) = delete;

    private:
        FairTurn& m_turn;
    };
} // namespace Pal
