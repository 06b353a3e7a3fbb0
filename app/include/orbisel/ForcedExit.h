#pragma once

#include <chrono>
#include <functional>
#include <string>

/** Steps that a forced exit (the second Ctrl+C or SIGTERM, which ends the program at once) must
    not cut in two: a device taking its new firmware and then its factory settings, which an
    exit in between would leave on the new firmware with settings it cannot read. While such a
    step is under way the forced exit waits for it to end, at most until the step's deadline.
    Any thread. */
namespace orbisel::forcedExit
{
/** Holds a forced exit until `hasEnded` says the step has ended or the deadline has passed;
    `onEnded` runs once, on whichever thread first sees the step ended (a forced exit runs it
    before it ends the process). `what` finishes "waiting for the device to ...". */
void holdUntilEnded (std::function<bool()> hasEnded,
                     std::function<void()> onEnded,
                     std::chrono::steady_clock::time_point deadline,
                     std::string what);

/** Whether a forced exit may have to wait: lock-free, for a signal handler. */
bool mayHold() noexcept;

/** For the forced exit: waits until every held step has ended or passed its deadline, running
    the ends it sees, and says on stderr what it waits for when it does. */
void waitForHeldSteps();
} // namespace orbisel::forcedExit
