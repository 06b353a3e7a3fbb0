// Process start to the first painted Orbisel Two hub with an emulated device attached, as a
// ratio to process start to the first painted window of the same program without a device (its
// device-disconnected page), both measured in this run, alternately. The first paint is the
// lifecycle log's "page painted" line. "--run-tests" plays no part. Also: from stopping the
// emulator to the painted device-disconnected page.
#include "Emulator.h"
#include "HubProgram.h"

#include <bench/Statistics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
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
    const auto elapsed = bench::millisecondsSince (hub.getStartTime());
    // Subtract nothing: the log line is written right after the paint.
    hub.quit();
    return elapsed;
}

struct HubTimes
{
    double toHub = -1, toDisconnected = -1;
};

/** Start to the painted hub, then the emulator stopped to the painted disconnected page. */
HubTimes hubTimes (const apptest::ProgramFolders& folders)
{
    HubTimes times;
    auto emulator = std::make_unique<hubbench::Emulator> (folders.devices);
    apptest::HubProgram hub (folders, arguments);
    if (! hub.waitForStep ("page painted: Orbisel Two hub"))
    {
        std::fprintf (stderr, "no hub; the program wrote:\n%s\n", hub.output().c_str());
        return times;
    }
    times.toHub = bench::millisecondsSince (hub.getStartTime());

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
} // namespace

int main (int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi (argv[1]) : 7;

    apptest::ProgramFolders withoutDevice, withDevice;

    std::vector<double> empty, hub, disconnected;
    // One unmeasured start each: files, fonts and the program itself come into the page cache.
    timeToStep (withoutDevice, "page painted: device disconnected");
    hubTimes (withDevice);
    for (int run = 0; run < runs; ++run)
    {
        const auto e = timeToStep (withoutDevice, "page painted: device disconnected");
        const auto h = hubTimes (withDevice);
        if (e < 0 || h.toHub < 0 || h.toDisconnected < 0)
            return 1;
        empty.push_back (e);
        hub.push_back (h.toHub);
        disconnected.push_back (h.toDisconnected);
    }

    print ("start to first painted window, no device", empty);
    print ("start to first painted Orbisel Two hub", hub);
    print ("emulator stopped to disconnected page painted", disconnected);
    std::printf ("ratio of the medians (hub / empty window)      %.2f\n", bench::percentile (hub, 0.5) / bench::percentile (empty, 0.5));
    return 0;
}
