/*
 * Runs the hub program as a child process for end-to-end tests and talks to it through a fixture
 * server. The server's port goes to the child on its command line, the child connects back, and
 * requests then travel over that connection. HubEnvironment has to be built before HubSession,
 * because a child process takes its environment when it starts. Declared in that order, the
 * session also ends first, so the program is stopped before its folders are deleted.
 */
#include "HubSession.h"

#include <catch2/catch.hpp>

#include <testing/UniqueFolder.h>

#include <thread>

namespace e2etest
{
namespace
{
    /** How long another instance may hold the single-instance lock before the test gives up. */
    constexpr juce::uint32 instanceLockGuardMs = 180000;

    juce::File makeFolder (const juce::File& parent, const juce::String& prefix)
    {
        return testing::makeUniqueFolder (prefix, parent);
    }
} // namespace

// Members are initialised in the order the header declares them, so both folders exist before
// their paths go into the variables.
HubEnvironment::HubEnvironment()
    : deviceFolder (makeFolder (juce::File ("/tmp"), "kdev-hub"))
    , homeFolder (makeFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), "orbisel-hub-home"))
    , devices ("KESTRANE_DEVICE_DIR", deviceFolder.getFullPathName())
    , home ("HOME", homeFolder.getFullPathName())
{
}

HubEnvironment::~HubEnvironment()
{
    deviceFolder.deleteRecursively();
    // The program's named mutexes live beside its device folder.
    deviceFolder.getSiblingFile (deviceFolder.getFileName() + ".mutexes").deleteRecursively();
    homeFolder.deleteRecursively();
}

juce::File orbiselHubProgram()
{
    return juce::File (ORBISEL_HUB_PROGRAM);
}

// Returns only once the program has connected; a test that gets past this line can send requests
// at once.
HubSession::HubSession (const juce::StringArray& extraArguments)
{
    juce::StringArray command { orbiselHubProgram().getFullPathName(),
                                "--e2e-test-port=" + juce::String (server.getPort()),
                                "--bypass-updater",
                                "--bypass-analytics" };
    command.addArray (extraArguments);
    const auto guardEnd = juce::Time::getMillisecondCounter() + instanceLockGuardMs;

    for (;;)
    {
        // Stream flags of 0 leave the child's output uncaptured, so it cannot block on a pipe that
        // nobody reads.
        REQUIRE (process.start (command, 0));

        while (process.isRunning())
            if (server.acceptClient (100))
                return;

        const auto status = process.getExitCode();
        INFO ("Orbisel Hub ended before it connected, with status " << status);
        // Only status 0 leads to another start. A crash or an error status fails the test here
        // instead of being retried until the guard runs out.
        REQUIRE (status == 0);

        // Refused: another instance holds the lock.
        if (juce::Time::getMillisecondCounter() > guardEnd)
            FAIL ("Orbisel Hub kept ending with status 0 without connecting for " << instanceLockGuardMs / 1000
                                                                                  << " s: another instance held the single-instance lock (/var/tmp/juceAppLock_Orbisel Hub), or it never started its window");

        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
}

HubSession::~HubSession()
{
    if (process.isRunning())
        process.kill();
}

Reply HubSession::call (const juce::String& type, const juce::var& arguments, int timeoutMs)
{
    return callRemote (server, type, arguments, timeoutMs);
}

bool HubSession::waitForVisibility (const juce::String& componentId, bool visible)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (hangGuardMs);

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const auto reply = call ("get-component-visibility", args ({ { "component-id", componentId } }));

        // A failed reply counts as "not yet", even when waiting for a component to be hidden, so
        // an unsuccessful look-up is not taken for invisibility.
        if (reply.success() && static_cast<bool> (reply.data ("showing")) == visible)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return false;
}
} // namespace e2etest
