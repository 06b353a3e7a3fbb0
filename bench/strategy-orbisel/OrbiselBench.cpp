/*
 * Runs an emulated Orbisel device and the ada library in one process and times two operations
 * through the device handle. The gain part sets a value and then watches the emulated device's own
 * state until it shows there; the filter part waits on the pending result that the call returns.
 * The emulated device has to be added before the registry is asked for a device, and both loops
 * use the one handle that comes back.
 */
#include "TempDeviceDir.h"

#include "ada/Ada.h"
#include "emulator/Emulator.h"
#include "emulator/models/OrbiselDevice.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
const char* const help = R"(strategy-orbisel-bench [runs]: the Orbisel strategy end to end against the emulator.

Orbisel strategy figures, end to end through the platform library and the emulator:
- a preamp gain set on the device handle until the emulated device holds the new value;
- a full filter write (coefficients, parameters, marker, saves) until its result is back.
Prints the median and the 99th percentile over repeated runs.

Runs: 500 by default, 10 the fewest. Run from the source folder:
  <tree>/bench/strategy-orbisel/strategy-orbisel-bench [runs]
)";

using bench::Clock;

// Handed to the registry to decide which products it takes up: these two ids and no others.
class AcceptOrbisel : public ada::DeviceSupport
{
public:
    bool isProductSupported (unsigned productId) override
    {
        return productId == 0x8216 || productId == 0x8217;
    }
};

void report (const char* name, const std::vector<double>& microseconds)
{
    const auto figures = bench::summarise (microseconds);
    std::printf ("%-44s runs %5zu  p50 %9.1f us  p99 %9.1f us\n", name, microseconds.size(), figures.median, figures.p99);
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    // Text that is no number reads as 0 and so gives the minimum of 10 runs.
    const int runs = argc > 1 ? std::max (10, std::atoi (argv[1])) : 500;

    TempDeviceDir dir;
    auto emulated = std::make_shared<emulator::OrbiselDevice> (emulator::OrbiselOptions {});
    emulator::Emulator::Options options;
    // The only device is the one added below, which main also holds, so that it can look at its
    // state.
    options.devices = 0;
    emulator::Emulator emu (options);
    emu.addDevice (emulated);

    auto registry = ada::Ada::create (std::make_unique<AcceptOrbisel>());
    auto device = registry->waitForDevice ([] (const ada::Device&) { return true; }, 30);
    if (! device)
    {
        std::fprintf (stderr, "no device\n");
        return 1;
    }

    std::vector<double> gainTimes;
    for (int i = 0; i < runs; ++i)
    {
        // Runs through 10 to 59 and starts again, so each target differs from the one before and
        // the wait below can't end on the previous run's value. The call takes a linear level: 20
        // dB becomes a factor of 10.
        const int target = 10 + i % 50;
        const auto start = Clock::now();
        (void) device->setPreampGainForChannel (0, utils::Level { static_cast<float> (std::pow (10.0, target / 20.0)) });
        // Yields rather than sleeps, so that a sample isn't rounded up to the length of a sleep.
        // There is no time limit: the loop ends only once the device holds the target.
        while (emulated->value ("preampGainStage", 0) != target)
            std::this_thread::yield();
        gainTimes.push_back (bench::microsecondsSince (start));
    }
    report ("preamp gain set -> device member changed", gainTimes);

    std::vector<double> filterTimes;
    for (int i = 0; i < runs; ++i)
    {
        // The frequency rises by 1 with each run, so no two writes carry the same filter, while
        // the index below cycles through 2, 3 and 4.
        const ada::filters::Filter filter = ada::filters::Peaking { 500.0f + static_cast<float> (i), 1.0f, utils::Level { 1.5f } };
        const auto start = Clock::now();
        auto pending = device->setFilterParametersForChannel (1, 2 + i % 3, filter);
        // Blocks until the write has its result; the time is taken before the result is checked.
        const auto& result = pending.get();
        filterTimes.push_back (bench::microsecondsSince (start));
        if (! result)
        {
            std::fprintf (stderr, "filter write failed: %s\n", result.error().what());
            return 1;
        }
    }
    report ("full filter write, end to end", filterTimes);
    return 0;
}
