/*
 * Measures how soon the Hub paints its first page with and without an emulated device, and how
 * soon it notices that the device is gone. timeToStep times one start up to a given log step;
 * hubTimes times a start with the emulator attached, then stops the emulator under the running
 * program. measureStarts warms both paths up, alternates them and prints the medians and their
 * ratio. Failures travel as negative times, and one of them ends the measurement with 1.
 */
#include "Emulator.h"
#include "HubProgram.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const help = R"(hub-start-bench [runs]: how fast Orbisel Hub shows its first page.

Process start to the first painted Orbisel Two hub with an emulated device attached, as a ratio
to process start to the first painted window of the same program without a device (its
device-disconnected page), both measured in this run, alternately, `runs` times (default 7)
after one unmeasured start of each. The first paint is the lifecycle log's "page painted" line.
Also: from stopping the emulator to the painted device-disconnected page. Prints medians and p99
in milliseconds.

Run under a display, with a single-instance lock of its own, from the source folder, in an
optimised tree for figures:
  bash tests/app/program/isolated.sh xvfb-run -a <tree>/bench/app-program/hub-start-bench [runs]
)";

// Shared by both kinds of start, so the two sides of the ratio run the same program in the same
// way.
const std::vector<std::string> arguments { "--bypass-updater", "--bypass-analytics" };

/** Milliseconds from the process start to the step, or a negative number when it never came. */
double timeToStep (const apptest::ProgramFolders& folders, const std::string& step)
{
    apptest::HubProgram hub (folders, arguments);
    if (! hub.waitForStep (step))
    {
        std::fprintf (stderr, "no \"%s\"; the program wrote:\n%s\n", step.c_str(), hub.output().c_str());
        return -1;
    }
    // The time is taken before quit(), so shutting down is not part of it.
    const auto elapsed = bench::millisecondsSince (hub.getStartTime());
    // Subtract nothing: the log line is written right after the paint.
    hub.quit();
    return elapsed;
}

struct HubTimes
{
    // -1 means the step was not reached; measureStarts turns a negative value into a failure.
    double toHub = -1, toDisconnected = -1;
};

/** Start to the painted hub, then the emulator stopped to the painted disconnected page. */
HubTimes hubTimes (const apptest::ProgramFolders& folders)
{
    HubTimes times;
    // The emulator exists before the program starts, so the device is there to be found. It is
    // held by pointer so that reset() can stop it while the program keeps running.
    auto emulator = std::make_unique<hubbench::Emulator> (folders.devices);
    apptest::HubProgram hub (folders, arguments);
    if (! hub.waitForStep ("page painted: Orbisel Two hub"))
    {
        std::fprintf (stderr, "no hub; the program wrote:\n%s\n", hub.output().c_str());
        return times;
    }
    times.toHub = bench::millisecondsSince (hub.getStartTime());

    // The clock is read before reset(), so the time the emulator needs to stop counts towards the
    // disconnected figure.
    const auto stopped = bench::Clock::now();
    emulator.reset();
    if (hub.waitForStep ("page painted: device disconnected"))
        times.toDisconnected = bench::millisecondsSince (stopped);
    hub.quit();
    return times;
}

void print (const char* name, const std::vector<double>& samples)
{
    const auto figures = bench::summarise (samples);
    std::printf ("%-46s median %8.1f ms   p99 %8.1f ms   (%zu runs)\n", name, figures.median, figures.p99, samples.size());
}

/** Every figure, printed; 1 when a start went wrong. */
int measureStarts (int runs)
{
    apptest::ProgramFolders withoutDevice, withDevice;

    std::vector<double> empty, hub, disconnected;
    // One unmeasured start each: files, fonts and the program itself come into the page cache.
    timeToStep (withoutDevice, "page painted: device disconnected");
    // The results of the warm-up starts are dropped, so a step missed here does not end the
    // measurement.
    hubTimes (withDevice);
    for (int run = 0; run < runs; ++run)
    {
        // Taking one start of each kind per round spreads a slow change in machine load over both
        // series instead of one.
        const auto e = timeToStep (withoutDevice, "page painted: device disconnected");
        const auto h = hubTimes (withDevice);
        // The check comes before the three appends, so the series stay equally long and hold
        // complete rounds.
        if (e < 0 || h.toHub < 0 || h.toDisconnected < 0)
            return 1;
        empty.push_back (e);
        hub.push_back (h.toHub);
        disconnected.push_back (h.toDisconnected);
    }

    print ("start to first painted window, no device", empty);
    print ("start to first painted Orbisel Two hub", hub);
    print ("emulator stopped to disconnected page painted", disconnected);
    // With medians of 600 ms for the hub and 400 ms for the empty window this prints 1.50.
    std::printf ("ratio of the medians (hub / empty window)      %.2f\n", bench::percentile (hub, 0.5) / bench::percentile (empty, 0.5));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    return bench::run (argc, argv, help, [&] { return measureStarts (argc > 1 ? std::atoi (argv[1]) : 7); });
}
