#pragma once

#include "kestrane/analytics/SystemDescription.h"

namespace kestrane::analytics
{
/** Makes the crash report ready while the program is healthy: its text, all but the crash's
    own fields ("_name", "_error", "_run"), and where it goes. Creates the folder. Call on the
    message thread at start-up, before the crash handler is installed; calling again replaces
    what was prepared. First logs, once, that the last run crashed without a report and why,
    when its handler left that word beside the crash file (its name with ".failed" added). */
void prepareCrashLog (const juce::File& crashFile, const SystemDescription& system);

/** The crash handler's work, on the crashing thread: writes the prepared report, with the
    signal, the stack back-trace and the whole seconds since the program started, to a
    temporary file and renames it to the crash file, whatever the consent. When it cannot, it
    leaves the step that failed and its errno for the next start to log. Async-signal-safe:
    no allocation, no locks, no framework calls. Does nothing before prepareCrashLog.

    `platformInformation` is the signal number, as the framework's crash hook passes it. */
void writeCrashLog (void* platformInformation);

/** The framework's crash hook (juce::SystemStats::setApplicationCrashHandler), mended in two
    ways. On SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGSYS, on any thread, `handler` is
    called with the signal number, as the framework calls it; it runs on an alternate signal
    stack where the thread has one, so that a stack overflow is reported too (the calling
    thread gets one here for the rest of the process, and the library's own threads make theirs,
    utils::AlternateSignalStack). Then the process ends with the same signal, its default action
    restored, so that whoever started the program sees how it ended (139 for SIGSEGV in a
    shell), where the framework kills it with SIGKILL. Call on the main thread. */
void installCrashHandler (juce::SystemStats::CrashHandlerFunction handler);

/** "_name" for a signal: "Signal SIGSEGV (11)". */
juce::String describeSignal (int signalNumber);
} // namespace kestrane::analytics
