/*
 * Times how long the Hub process takes to exit after SIGTERM while its analytics request is
 * outstanding, for several kinds of network hang, beside a baseline whose server answers.
 * measureQuits chooses the server and hands quitTime its address with a predicate telling that the
 * request arrived. quitTime starts the program, waits for the window and then the predicate, and
 * times the quit alone. Samples gather per case and print summarises them; a negative time ends
 * the whole measurement with 1.
 */
#include "HubProgram.h"
#include "NetworkHangs.h"

#include <bench/Program.h>
#include <bench/Statistics.h>
#include <testing/Eventually.h>
#include <testing/HttpTestServer.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const help = R"(hub-quit-bench [runs]: how long Orbisel Hub takes to quit while a request waits.

From the request to quit (SIGTERM, as the system asks) to the end of the process, while the
analytics request of Orbisel Hub waits on the network, for each way a server can keep it waiting
(it never answers, it drops connections, the name lookup hangs, it is down); against the same
quit with a server that answers at once, in the same run, `runs` times each (default 5). Prints
the median, p99 and largest time in milliseconds.

Run under a display, from the source folder, in an optimised tree for figures; the name-lookup
case needs the resolver of a run of its own, which isolated.sh gives where the machine allows:
  bash tests/app/program/isolated.sh xvfb-run -a <tree>/bench/app-program/hub-quit-bench [runs]
)";

/** Milliseconds from SIGTERM to the process's end, or a negative number when it went wrong. */
double quitTime (const std::string& serverAddress, const std::function<bool()>& reached)
{
    // Each run gets folders of its own. The analytics preparation and the server address must be
    // in place before the program starts, because a process takes its environment at launch.
    apptest::ProgramFolders folders;
    apptest::prepareAnalytics (folders.home);
    ::setenv ("KESTRANE_ANALYTICS_SERVER_URL", serverAddress.c_str(), 1);

    apptest::HubProgram hub (folders, { "--bypass-updater" });
    // Both waits come before the clock starts: without them the figure could include start-up
    // work, or time a quit with no request under way.
    if (! hub.waitForStep ("window created") || ! testing::eventually (reached))
    {
        std::fprintf (stderr, "the request never left; the program wrote:\n%s\n", hub.output().c_str());
        return -1;
    }

    const auto asked = bench::Clock::now();
    const auto status = hub.quit();
    const auto elapsed = bench::millisecondsSince (asked);
    // A non-zero exit status makes the run a failure however quickly the process ended, so a crash
    // on quitting cannot pass for a fast quit.
    return status == 0 ? elapsed : -1;
}

void print (const char* name, const std::vector<double>& samples)
{
    const auto figures = bench::summarise (samples);
    std::printf ("%-46s median %8.1f ms   p99 %8.1f ms   max %8.1f ms   (%zu runs)\n",
                 name,
                 figures.median,
                 figures.p99,
                 bench::percentile (samples, 1.0),
                 samples.size());
}

/** Every figure, printed; 1 when a quit went wrong. */
int measureQuits (int runs)
{
    const bool lookups = apptest::useLocalNameServer();

    std::vector<double> baseline;
    {
        testing::HttpTestServer server;
        if (! server.start())
            return 1;
        for (int run = 0; run < runs; ++run)
        {
            const auto time = quitTime (server.getBaseUrl(), [&] { return server.getNumRequests() > 0; });
            if (time < 0)
                return 1;
            baseline.push_back (time);
        }
    }
    print ("quit, the server answers at once", baseline);

    using apptest::NetworkHang;
    for (const auto hang : { NetworkHang::serverNeverAnswers, NetworkHang::serverDropsConnections, NetworkHang::nameLookupHangs, NetworkHang::serverDown })
    {
        const auto name = std::string ("quit, ") + apptest::describe (hang);
        if (hang == NetworkHang::nameLookupHangs && ! lookups)
        {
            // Without a local name server this case is left out and the loop goes on, so the
            // remaining cases are still measured and the result stays 0.
            std::printf ("%-46s not measured: no resolver of our own (run under isolated.sh)\n", name.c_str());
            continue;
        }

        std::vector<double> samples;
        for (int run = 0; run < runs; ++run)
        {
            // The peer is built anew for each run, so wasReached() speaks of this run's request
            // and not of an earlier one.
            apptest::HangingPeer peer (hang);
            const auto time = quitTime (peer.getAddress(), [&] { return peer.wasReached(); });
            if (time < 0)
                return 1;
            samples.push_back (time);
        }
        print (name.c_str(), samples);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    return bench::run (argc, argv, help, [&] { return measureQuits (argc > 1 ? std::atoi (argv[1]) : 5); });
}
