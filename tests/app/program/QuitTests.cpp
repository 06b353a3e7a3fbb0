// Quitting Orbisel Hub while its analytics request or its update check waits on the network:
// the program ends at once and keeps the unsent events for the next start. The times are the
// quit benchmark's (bench/app-program); here the guards only stop a hang.
#include "HubProgram.h"
#include "NetworkHangs.h"

#include <catch2/catch.hpp>
#include <testing/Eventually.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
using apptest::NetworkHang;

std::string readFile (const std::string& path)
{
    std::ifstream stream (path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

/** Starts the program with consent and a saved event against the peer, waits until its
    request has reached the peer, asks it to quit, and checks how it ended. */
void quitWhileTheRequestWaits (NetworkHang hang)
{
    INFO (apptest::describe (hang));
    apptest::ProgramFolders folders;
    apptest::prepareAnalytics (folders.home);
    apptest::HangingPeer peer (hang);
    ::setenv ("KESTRANE_ANALYTICS_SERVER_URL", peer.getAddress().c_str(), 1);

    apptest::HubProgram hub (folders, { "--bypass-updater" });
    REQUIRE (hub.waitForStep ("window created"));
    REQUIRE (testing::eventually ([&] { return peer.wasReached(); }));

    // Within the guard, so no request was waited for: the lookup alone is set to take minutes.
    const auto status = hub.quit();
    INFO (hub.output());
    CHECK (status == 0);
    CHECK (readFile (apptest::analyticsEventsFile (folders.home)).find ("\"eventType\": 1") != std::string::npos);
    ::unsetenv ("KESTRANE_ANALYTICS_SERVER_URL");
}
} // namespace

TEST_CASE ("Quitting while an analytics request waits on the server ends the program and keeps the events", "[program][quit]")
{
    const auto hang = GENERATE (NetworkHang::serverNeverAnswers, NetworkHang::serverDropsConnections, NetworkHang::serverDown);
    quitWhileTheRequestWaits (hang);
}

// Needs a resolver of its own: run by the CTest test "app-program-quit-lookup-tests" in a
// private mount namespace.
TEST_CASE ("Quitting while an analytics request waits on a name lookup ends the program and keeps the events", "[.][quit-lookup]")
{
    REQUIRE (apptest::useLocalNameServer());
    quitWhileTheRequestWaits (NetworkHang::nameLookupHangs);
}

// The update check goes through a proxy given by name, whose lookup never ends. Needs a
// resolver of its own, as the case above.
TEST_CASE ("Quitting while the update check waits on a name lookup ends the program within a second", "[.][quit-lookup]")
{
    REQUIRE (apptest::useLocalNameServer());
    apptest::ProgramFolders folders;
    // Listening before the program starts: a closed port would fail the lookup at once.
    apptest::HangingPeer nameServer (NetworkHang::nameLookupHangs);
    ::setenv ("http_proxy", "http://update-proxy.hang.test:3128", 1);

    apptest::HubProgram hub (folders, { "--bypass-analytics" });
    ::unsetenv ("http_proxy");
    REQUIRE (hub.waitForStep ("update check started"));
    REQUIRE (testing::eventually ([&] { return nameServer.wasReached(); }));

    const auto asked = std::chrono::steady_clock::now();
    const auto status = hub.quit();
    const auto elapsed = std::chrono::steady_clock::now() - asked;
    INFO (hub.output());
    CHECK (status == 0);
    CHECK (hub.hasStep ("updater deleted"));
    CHECK (elapsed < std::chrono::seconds (1));
}
