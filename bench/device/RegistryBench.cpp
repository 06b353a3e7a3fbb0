/*
 * Times how fast the device registry announces an emulated device and how fast that device answers
 * two getters. main() points registry and emulator at a temporary directory, then starts and
 * destroys one emulator per arrival run, while Arrivals passes each announced device from the
 * listener callback to the waiting main thread. A further emulator stays up for
 * measureRoundTrips(). Registry, listener and emulators live in an inner scope, so they are gone
 * before the directory is removed.
 */
#include "ada/Ada.h"
#include "emulator/Emulator.h"
#include "platform/DeviceInterfacePath.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{
const char* const help = R"(registry-bench: the device registry against the emulator.

Figures for the device registry against the emulator: how long an emulated device takes from
its arrival to its announcement (rescan, mount, initialisation), and the round trip of an
operation that the control-protocol device answers with one command exchange, against one
it answers from memory. Medians and p99 over repeated runs.

Run from the source folder:
  <tree>/bench/device/registry-bench
)";

using bench::Clock;

// Shared by OnlyEmulated and the emulator's options. The two must agree: a rejected product could
// go unannounced, and Arrivals::wait() has no time limit.
constexpr unsigned productId = 0x8301;
constexpr int arrivalRuns = 15;
constexpr int roundTripRuns = 15;
constexpr int roundTripsPerRun = 2000;

using bench::microsecondsSince;
using bench::percentile;

class OnlyEmulated : public ada::DeviceSupport
{
public:
    bool isProductSupported (unsigned id) override
    {
        return id == productId;
    }
};

/** Hands over each announced device to a waiting thread. */
class Arrivals : public ada::Ada::Listener
{
public:
    void deviceConnected (const ada::Device& device) override
    {
        {
            const std::lock_guard lock (mutex);
            latest = device;
        }
        condition.notify_all();
    }

    // Blocks until a device is in the slot. The predicate also covers an announcement made before
    // the call, and emptying the slot makes the next call wait for a new one. The slot holds one
    // device, so a second announcement before wait() replaces the first.
    ada::Device wait()
    {
        std::unique_lock lock (mutex);
        condition.wait (lock, [this] { return latest.has_value(); });
        auto device = *latest;
        latest.reset();
        return device;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::optional<ada::Device> latest;
};

// Takes one median and one p99 per run. With p99s of 10, 12 and 30 us it prints 12 as the typical
// p99 and 30 as the worst. Both vectors must be non-empty, because max_element is dereferenced.
void print (const char* name, const std::vector<double>& medians, const std::vector<double>& p99s)
{
    std::printf ("%-44s p50 %10.1f us   p99 %10.1f us   (worst run p99 %10.1f us)\n",
                 name,
                 percentile (medians, 0.5),
                 percentile (p99s, 0.5),
                 *std::max_element (p99s.begin(), p99s.end()));
}

template <typename Operation>
void measureRoundTrips (const char* name, Operation&& operation)
{
    std::vector<double> medians, p99s;

    for (int run = 0; run < roundTripRuns; ++run)
    {
        std::vector<double> samples;
        samples.reserve (roundTripsPerRun);

        for (int i = 0; i < roundTripsPerRun; ++i)
        {
            const auto start = Clock::now();
            operation();
            samples.push_back (microsecondsSince (start));
        }

        medians.push_back (percentile (samples, 0.5));
        p99s.push_back (percentile (samples, 0.99));
    }

    print (name, medians, p99s);
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    const auto directory = std::filesystem::temp_directory_path() / ("kbench-" + std::to_string (::getpid()));
    std::filesystem::create_directories (directory);
    ::setenv (platform::deviceinterface::directoryVariable, directory.c_str(), 1);

    {
        auto registry = ada::Ada::create (std::make_unique<OnlyEmulated>());
        Arrivals arrivals;
        registry->addListener (&arrivals);

        emulator::Emulator::Options options;
        options.modelOptions.productId = productId;

        std::vector<double> arrivalTimes;

        for (int run = 0; run < arrivalRuns; ++run)
        {
            // The clock starts before the constructor, so the emulator's own start-up counts. Its
            // destruction at the end of the iteration falls outside the sample.
            const auto start = Clock::now();
            emulator::Emulator emulated (options);
            arrivals.wait();
            arrivalTimes.push_back (microsecondsSince (start));
        }

        std::printf ("%d arrivals; %d runs of %d round trips each\n\n", arrivalRuns, roundTripRuns, roundTripsPerRun);
        std::printf ("%-44s p50 %10.1f us   p99 %10.1f us\n",
                     "emulator start to deviceConnected",
                     percentile (arrivalTimes, 0.5),
                     percentile (arrivalTimes, 0.99));

        emulator::Emulator emulated (options);
        auto device = arrivals.wait();

        measureRoundTrips ("getProductId (answered from memory)", [&] { (void) device.getProductId().get(); });
        measureRoundTrips ("getDriverVersion (one command exchange)", [&] { (void) device.getDriverVersion().get(); });

        // The listener is declared after the registry and so is destroyed before it; unregistering
        // here keeps the registry from holding a dangling pointer.
        registry->removeListener (&arrivals);
    }

    // The error_code overload reports a failed clean-up without throwing, so leftovers do not
    // change the exit code.
    std::error_code ignored;
    std::filesystem::remove_all (directory, ignored);
    return 0;
}
