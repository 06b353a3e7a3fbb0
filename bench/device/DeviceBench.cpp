/*
 * Times tasks posted to a utils::TaskSequencer, first directly and then through an ada::Device
 * handle, and prints both latencies with their ratio. The raw round trip is measured first because
 * its median is the divisor of the handle's overhead figure. Both go through the same timing
 * template, so they carry the same loop and clock cost. Posting throughput follows, with a new
 * sequencer for each run and one or four posting threads.
 */
#include "ada/Device.h"
#include "utils/TaskSequencer.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
const char* const help = R"(device-bench: the device worker's round trips and throughput.

Figures for the device worker: post-to-get round trip, posting throughput with one and four
posting threads, and a handle call on a trivial implementation against the raw round trip.
Each figure is measured over repeated runs; medians and p99 are printed.

Run from the source folder:
  <tree>/bench/device/device-bench
)";

using bench::Clock;

// An odd count gives a true middle: percentile() takes index 0.5 * 15 = 7, with seven runs on
// either side.
constexpr int runs = 15;
constexpr int roundTripsPerRun = 20000;
constexpr int tasksPerThroughputRun = 200000;

using bench::nanosecondsSince;
using bench::percentile;

struct Latencies
{
    double medianOfMedians = 0, medianOfP99 = 0, worstP99 = 0;
};

// Each call must block until its task is done, or only the posting is timed. Samples are
// summarised run by run, so a disturbed run shifts one entry of each list instead of the whole
// result.
template <typename RoundTrip>
Latencies measureRoundTrips (RoundTrip&& roundTrip)
{
    std::vector<double> medians, p99s;

    for (int run = 0; run < runs; ++run)
    {
        std::vector<double> samples;
        samples.reserve (roundTripsPerRun);

        for (int i = 0; i < roundTripsPerRun; ++i)
        {
            const auto start = Clock::now();
            roundTrip();
            samples.push_back (nanosecondsSince (start));
        }

        medians.push_back (percentile (samples, 0.5));
        p99s.push_back (percentile (samples, 0.99));
    }

    // max_element is dereferenced, so `runs` must stay above zero.
    return { percentile (medians, 0.5), percentile (p99s, 0.5), *std::max_element (p99s.begin(), p99s.end()) };
}

/** Tasks per second through one sequencer, posted from `threads` threads without waiting. */
std::vector<double> measureThroughput (int threads)
{
    std::vector<double> rates;

    for (int run = 0; run < runs; ++run)
    {
        utils::TaskSequencer sequencer;
        std::atomic<int> executed { 0 };
        const int perThread = tasksPerThroughputRun / threads;

        const auto start = Clock::now();
        std::vector<std::thread> posters;
        for (int t = 0; t < threads; ++t)
            posters.emplace_back ([&] {
                for (int i = 0; i < perThread; ++i)
                    (void) sequencer.post ([&executed] { executed.fetch_add (1, std::memory_order_relaxed); }); });

        // Joining first means the task posted below comes after every counted one; waiting for it
        // ends the timed span, which also includes starting the threads.
        for (auto& poster : posters)
            poster.join();

        sequencer.post ([] {}).wait();
        const auto seconds = nanosecondsSince (start) * 1e-9;
        // Multiplies back instead of using the constant, since the division drops a remainder: 3
        // threads would post 3 * 66666 = 199998 tasks.
        rates.push_back (perThread * threads / seconds);
    }

    return rates;
}

// Returns a constant, so the measured time is the handle's and the sequencer's, not the
// implementation's.
struct TrivialDevice : ada::Device::Implementation
{
    ada::Result<std::uint32_t> getProductId() override
    {
        return 0x8217u;
    }
    utils::TaskSequencer& getTaskSequencer() override
    {
        return sequencer;
    }

    utils::TaskSequencer sequencer;
};

void printLatencies (const char* name, const Latencies& l)
{
    std::printf ("%-42s p50 %8.0f ns   p99 %8.0f ns   (worst run p99 %8.0f ns)\n", name, l.medianOfMedians, l.medianOfP99, l.worstP99);
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    std::printf ("%d runs each; latencies are medians over runs of each run's p50 and p99\n\n", runs);

    utils::TaskSequencer sequencer;
    const auto raw = measureRoundTrips ([&] {
        sequencer.post ([] { return 1; })
            .get();
    });
    printLatencies ("post-to-get round trip", raw);

    auto implementation = std::make_shared<TrivialDevice>();
    ada::Device device { implementation };
    const auto handle = measureRoundTrips ([&] { (void) device.getProductId().get(); });
    printLatencies ("handle call (getProductId) round trip", handle);
    std::printf ("%-42s %.2fx the raw round trip (p50)\n\n", "handle call overhead", handle.medianOfMedians / raw.medianOfMedians);

    for (int threads : { 1, 4 })
    {
        const auto rates = measureThroughput (threads);
        // With 15 rates, p1 is index 0 (0.01 * 15 = 0.15, truncated), the slowest run.
        std::printf ("throughput, %d posting thread%-14s median %10.0f tasks/s   p1 %10.0f tasks/s\n", threads, threads == 1 ? ":" : "s:", percentile (rates, 0.5), percentile (rates, 0.01));
    }

    return 0;
}
