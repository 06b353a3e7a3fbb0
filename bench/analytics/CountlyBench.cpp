/*
 * Measures the Countly destination against plain POSTs to a local test server, in alternating
 * runs. A destination run fills the queue first, then starts the clock, releases the backlog and
 * waits for the server to receive the expected number of requests. The first body received becomes
 * the body of the bare run that follows, so both sides send requests of like size. Rates are
 * turned into times per event for the median and p99, and each pair of runs also gives a ratio.
 */
#include <kestrane/analytics/CountlyDestination.h>

#include <testing/HttpTestServer.h>

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
const char* const help = R"(analytics-bench: how fast analytics events leave through the Countly destination.

Events per second through the Countly destination to a local HTTP server, in batches of 20,
against bare HTTP POSTs of the same size to the same server in the same run.

The destination runs with no pause between batches here, so the figure is its own cost; in
the program it sends one batch a second, which caps it at 20 events a second. Both sides pay
the framework's curl loop, which sleeps 100 ms while curl has no socket to wait on yet: a
request takes about 100 ms whatever its size, and that dominates both figures.

Run from the source folder (about a minute):
  <tree>/bench/analytics/analytics-bench
)";

constexpr int eventsPerRun = 1000;
constexpr int runs = 7;
constexpr int eventsPerBatch = kestrane::analytics::CountlyDestination::maximumBatchSize;
// With batches of 20 this is 1000 / 20 = 50 requests. eventsPerRun should stay a multiple of the
// batch size: the division rounds down, so the wait would otherwise end before the last, partly
// filled batch.
constexpr int requestsPerRun = eventsPerRun / eventsPerBatch;

// Fixed answers, so that the user's part of a request does not change from run to run.
struct BenchUser : kestrane::analytics::UserSource
{
    juce::String getDeviceId() const override
    {
        return "2f1e0b6c-5d4a-4c3b-9a8f-7e6d5c4b3a29";
    }

    juce::StringPairArray getUserDetails() const override
    {
        juce::StringPairArray details;
        details.set ("cpu_model", "Bench CPU");
        return details;
    }
};

/** Events per second through a destination that sends without pausing between batches. */
double runDestination (testing::HttpTestServer& server, const juce::File& folder, std::string& sampleBody)
{
    // Declared before the destination, so it is destroyed after it.
    BenchUser user;
    // Without this the wait below would count requests of earlier runs, and front() would give an
    // old body.
    server.clearRequests();

    auto destination = std::make_unique<kestrane::analytics::CountlyDestination> (folder, user, "0123456789abcdef0123456789abcdef01234567", juce::URL (juce::String (server.getBaseUrl())), juce::String(), kestrane::analytics::SystemDescription {});
    destination->setBatchPeriod (0);

    // Queued while the worker waits for the backlog decision, so every batch is full.
    for (int i = 0; i < eventsPerRun; ++i)
    {
        juce::StringPairArray parameters;
        parameters.set ("dur", "1.5");
        parameters.set ("page_seg_", "settings");
        destination->logEvent ({ "event " + juce::String (i), 0, juce::Time::getMillisecondCounter(), parameters, user.getDeviceId(), {} });
    }

    // The clock starts after the queueing, which is therefore left out of the figure.
    const auto start = bench::Clock::now();
    destination->setBacklogPolicy (kestrane::analytics::BacklogPolicy::send);
    server.waitForRequests (requestsPerRun, std::chrono::seconds (120));
    const auto seconds = bench::millisecondsSince (start) / 1000.0;
    // Ended here, before the next run makes another destination on the same folder.
    destination.reset();

    sampleBody = server.getRequests().front().body;
    return eventsPerRun / seconds;
}

/** The same number of POSTs of the same body, one after another, each reading the answer. */
double runBarePosts (testing::HttpTestServer& server, const std::string& body)
{
    const auto address = juce::URL (juce::String (server.getBaseUrl()) + "/i").withPOSTData (juce::String (body));
    const auto start = bench::Clock::now();

    for (int i = 0; i < requestsPerRun; ++i)
    {
        juce::WebInputStream stream (address, false);
        stream.withExtraHeaders ("Content-Type: application/x-www-form-urlencoded");

        if (! stream.connect (nullptr))
            return 0;

        // At most 128 bytes of the answer are read, and their content is not looked at.
        char prefix[128];
        stream.read (prefix, sizeof (prefix));
    }

    const auto seconds = bench::millisecondsSince (start) / 1000.0;
    // Counted in events, though each POST stands for a whole batch: 50 requests of 100 ms take 5
    // s, which gives 1000 / 5 = 200 events/s.
    return eventsPerRun / seconds;
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    testing::HttpTestServer server;

    if (! server.start())
    {
        std::fprintf (stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }

    // The name is not in use yet, so the recursive delete at the end does not hit a folder that
    // was there before.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("analytics-bench", {}, false);
    std::vector<double> destinationRates, bareRates, ratios;
    std::string body;

    for (int run = 0; run < runs; ++run)
    {
        destinationRates.push_back (runDestination (server, folder, body));
        bareRates.push_back (runBarePosts (server, body));
        // Each ratio pairs two runs made one after the other, so a slow drift in the machine's
        // speed affects both sides alike.
        ratios.push_back (destinationRates.back() / bareRates.back());
    }

    folder.deleteRecursively();

    // Per event, so that the p99 is the slow tail.
    const auto microsecondsPerEvent = [] (const std::vector<double>& rates) {
        // A rate of 200 events/s becomes 1,000,000 / 200 = 5000 us per event.
        std::vector<double> times;

        for (auto rate : rates)
            times.push_back (1.0e6 / rate);

        return bench::summarise (times);
    };

    const auto destination = microsecondsPerEvent (destinationRates);
    const auto bare = microsecondsPerEvent (bareRates);
    const auto ratio = bench::percentile (ratios, 0.5);

    std::printf ("Countly destination, %d events in batches of %d, request body %zu bytes, %d runs\n", eventsPerRun, eventsPerBatch, body.size(), runs);
    // The median time is turned back into a rate here, so both printed figures describe the same
    // run.
    std::printf ("  destination       %8.0f events/s (median %7.2f us/event, p99 %7.2f)\n", 1.0e6 / destination.median, destination.median, destination.p99);
    std::printf ("  bare POSTs x %d   %8.0f events/s (median %7.2f us/event, p99 %7.2f)\n", eventsPerBatch, 1.0e6 / bare.median, bare.median, bare.p99);
    std::printf ("  destination / bare: %.3f (median of the runs' ratios)\n", ratio);
    std::printf ("  in the program one batch goes out a second: at most %d events/s\n", eventsPerBatch);
    return 0;
}
