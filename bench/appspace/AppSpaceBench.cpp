/*
 * Measures three things against an emulated device: reading metadata together with the app space,
 * reading the app space alone, and the delay from a change on the device to the listener's call. A
 * single small read exchange, timed first, is the yardstick that print divides by. For the delay,
 * device words are fed into the AppSpace, which calls the Waiter, and the main thread blocks on it
 * before making the next change.
 */
#include "EmulatedProtocolDevice.h"

#include "tavik/AppSpace.h"
#include "tavik/metadata/Metadata.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{
const char* const help = R"(appspace-bench [runs]: reading an emulated device's app space, and hearing its changes.

Prints medians and p99 over repeated runs against the emulated device (4 KiB app space),
beside a baseline measured in the same process: one 4-byte app-space read exchange.

Runs: 200 by default, 10 the fewest. Run from the source folder:
  <tree>/bench/appspace/appspace-bench [runs]
)";

using bench::Clock;
using bench::Figures;
using bench::measure;
using bench::summarise;

// The factor compares medians: 150 us against a baseline of 25 us prints as x6.0.
void print (const char* name, Figures figures, Figures baseline)
{
    std::printf ("%-48s median %9.1f us   p99 %9.1f us   x%.1f of one exchange (median %.1f us)\n",
                 name,
                 figures.median,
                 figures.p99,
                 figures.median / baseline.median,
                 baseline.median);
}

/** Wakes the bench when the listener hears of the change it waits for. */
struct Waiter : tavik::AppSpace::Listener
{
    void onValueChange (const tavik::appspace::Member&, const ValueChange&, const tavik::appspace::Indices&) override
    {
        std::lock_guard lock (mutex);
        ++calls;
        // The time is taken inside the callback, so the wake-up of the waiting main thread is not
        // part of the latency.
        heard = Clock::now();
        changed.notify_all();
    }

    Clock::time_point waitForCall (int count)
    {
        std::unique_lock lock (mutex);
        // Waiting on the running count instead of a flag means that a call arriving before the
        // wait begins is not missed.
        changed.wait_for (lock, std::chrono::seconds (10), [&] { return calls >= count; });
        return heard;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    Clock::time_point heard;
};
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    const int runs = argc > 1 ? std::max (10, std::atoi (argv[1])) : 200;
    testing::EmulatedProtocolDevice device;

    const auto baseline = measure (runs, [&] {
        std::uint8_t request[8] = { 0, 0, 0, 0, 4, 0, 0, 0 };
        std::uint8_t reply[4];
        // Set again for each exchange, because the call receives the size by pointer and could
        // change it.
        std::size_t size = sizeof (reply);
        device.proxy->sendCommand (0x800, 0, request, sizeof (request), reply, &size);
    });

    juce::var metadata;
    const auto load = measure (runs, [&] {
        metadata = tavik::metadata::readDeviceMetadata (*device.proxy);
        auto space = tavik::makeAppSpace (device.proxy.get(), metadata);
        // An incomplete space would make the read look faster than it is, so the bench stops here.
        if (! space.isComplete())
            std::abort();
    });
    print ("metadata + whole app space read (4 KiB)", load, baseline);

    // Uses the metadata kept from the last load, so the difference from the figure above is the
    // cost of reading the metadata.
    const auto wholeRead = measure (runs, [&] { (void) tavik::makeAppSpace (device.proxy.get(), metadata); });
    print ("whole app space read alone (4 KiB)", wholeRead, baseline);

    // Declaration order matters: locals are destroyed in reverse, so the subscription goes first,
    // then the space it calls into, then the listener the space points to.
    Waiter waiter;
    auto space = tavik::makeAppSpace (device.proxy.get(), metadata);
    space.addListener (&waiter);
    auto words = device.listen ([&] (std::uint32_t word) { space.onDeviceNotification (word); });

    std::vector<double> latencies;
    for (int i = 0; i < runs + 3; ++i)
    {
        const auto start = Clock::now();
        // The first byte differs from one change to the next, even where it wraps: i = 254 gives
        // 255, i = 255 gives 0. Writing an equal value would not be a change to hear of.
        device.model->changeAppSpace (16, { (std::uint8_t) (i + 1), (std::uint8_t) (i >> 8) });
        const auto heard = waiter.waitForCall (i + 1);
        // The first three changes warm the path up. They are left out of the figures but still
        // counted, so the wait for call i + 1 stays in step.
        if (i >= 3)
            latencies.push_back (std::chrono::duration<double, std::micro> (heard - start).count());
    }
    print ("device change -> listener call", summarise (latencies), baseline);
    return 0;
}
