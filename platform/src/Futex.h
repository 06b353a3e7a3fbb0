#pragma once

// The futex calls the waits and the mutexes are built on (internal to the stand-ins).
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
    #include <sanitizer/tsan_interface.h>
#endif

namespace platform::futex
{
    static_assert (sizeof (std::atomic<std::uint32_t>) == sizeof (std::uint32_t));

    inline std::uint32_t* word (std::atomic<std::uint32_t>& value)
    {
        return reinterpret_cast<std::uint32_t*> (&value);
    }

    inline long call (std::atomic<std::uint32_t>& value, int operation, std::uint32_t argument, const timespec* time)
    {
        return ::syscall (SYS_futex, word (value), operation, argument, time, nullptr, FUTEX_BITSET_MATCH_ANY);
    }

    // Sleeps while the value is still `expected`, until woken or the absolute CLOCK_MONOTONIC
    // deadline (none: null) has passed. Returns without telling why: callers look again.
    inline void waitWhile (std::atomic<std::uint32_t>& value, std::uint32_t expected, const timespec* deadline)
    {
        call (value, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, deadline);
    }

    inline void wakeAll (std::atomic<std::uint32_t>& value)
    {
        call (value, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX, nullptr);
    }

    // The calling thread's id, the owner mark of a mutex (read once per thread; a forked
    // child reads its own again).
    std::uint32_t threadId();

    inline timespec deadlineAfter (std::uint32_t milliseconds)
    {
        timespec now {};
        ::clock_gettime (CLOCK_MONOTONIC, &now);
        const auto total = static_cast<std::uint64_t> (now.tv_nsec) + static_cast<std::uint64_t> (milliseconds % 1000) * 1000000u;
        now.tv_sec += static_cast<time_t> (milliseconds / 1000 + total / 1000000000u);
        now.tv_nsec = static_cast<long> (total % 1000000000u);
        return now;
    }

    inline bool hasPassed (const timespec& deadline)
    {
        timespec now {};
        ::clock_gettime (CLOCK_MONOTONIC, &now);
        return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
    }

    // The sanitizer cannot see what a futex orders between threads; these say it.
    inline void annotateAcquire ([[maybe_unused]] void* address)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire (address);
#endif
    }

    inline void annotateRelease ([[maybe_unused]] void* address)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release (address);
#endif
    }
} // namespace platform::futex
