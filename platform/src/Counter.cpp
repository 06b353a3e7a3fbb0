/*
 * Serves the performance counter from the monotonic clock, which setting the system time does not
 * move, counted in nanoseconds to match the fixed frequency.
 */
#include "platform/Counter.h"

#include <time.h>

BOOL QueryPerformanceCounter (LARGE_INTEGER* count)
{
    if (count == nullptr)
        return 0;
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    // 2 s and 5 ns give 2000000005.
    count->QuadPart = static_cast<std::int64_t> (now.tv_sec) * 1000000000 + now.tv_nsec;
    return 1;
}

BOOL QueryPerformanceFrequency (LARGE_INTEGER* frequency)
{
    if (frequency == nullptr)
        return 0;
    frequency->QuadPart = 1000000000;
    return 1;
}
