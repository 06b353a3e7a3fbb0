#pragma once

// Summary figures and elapsed-time helpers shared by the bench programs.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace bench
{
using Clock = std::chrono::steady_clock;

/** The sample at `fraction` (0.5 the median, 0.99 the p99, 1.0 the largest); 0 when there are none. */
inline double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;

    std::sort (values.begin(), values.end());
    const auto index = static_cast<std::size_t> (fraction * static_cast<double> (values.size()));
    return values[std::min (values.size() - 1, index)];
}

struct Figures
{
    double median = 0;
    double p99 = 0;
};

inline Figures summarise (const std::vector<double>& samples)
{
    return { percentile (samples, 0.5), percentile (samples, 0.99) };
}

inline double nanosecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::nano> (Clock::now() - start).count();
}

inline double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

inline double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Microseconds per call of `work`, over `runs` timed calls after a few warm-up calls. */
inline Figures measure (int runs, const std::function<void()>& work)
{
    for (int i = 0; i < 3; ++i)
        work();

    std::vector<double> times;
    times.reserve (static_cast<std::size_t> (std::max (runs, 0)));

    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        work();
        times.push_back (microsecondsSince (start));
    }
    return summarise (std::move (times));
}
} // namespace bench
