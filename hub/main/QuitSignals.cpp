#include "QuitSignals.h"

#include "orbisel/ForcedExit.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace orbisel
{
namespace
{
    int wakePipe[2] = { -1, -1 };
    std::atomic<int> signalsReceived { 0 };

    // Async-signal-safe: only counters, a write and _exit. A second signal ends the process
    // here, unless a step that must not be cut may be under way: the watcher sees to that.
    void onQuitSignal (int signalNumber)
    {
        if (signalsReceived.fetch_add (1) > 0 && ! forcedExit::mayHold())
            ::_exit (128 + signalNumber);
        const char byte = static_cast<char> (signalNumber);
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
    }

    // Waits on the pipe for the whole life of the process; posting is safe from any thread.
    void watchQuitSignals()
    {
        for (bool first = true;; first = false)
        {
            char byte = 0;
            while (::read (wakePipe[0], &byte, 1) < 0 && errno == EINTR)
            {
            }

            if (! first)
            {
                forcedExit::waitForHeldSteps();
                ::_exit (128 + byte);
            }

            juce::MessageManager::callAsync ([] {
                if (auto* application = juce::JUCEApplicationBase::getInstance())
                    application->systemRequestedQuit();
            });
        }
    }
} // namespace

void installQuitSignalHandlers()
{
    static const bool watching = [] {
        if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
            return false;

        std::thread (watchQuitSignals).detach();
        return true;
    }();

    if (! watching)
        return; // the default handling stays: the signal ends the process

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGINT, &action, nullptr);
    ::sigaction (SIGTERM, &action, nullptr);
}
} // namespace orbisel
