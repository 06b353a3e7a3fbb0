#include "utils/WorkerThread.h"

#include "utils/SignalStack.h"

#include <cmath>

namespace utils
{
void WorkerEvent::signal()
{
    {
        const std::lock_guard lock (mutex);
        signalled = true;
    }
    condition.notify_one();
}

void WorkerEvent::wait()
{
    std::unique_lock lock (mutex);
    condition.wait (lock, [this] { return signalled; });
    signalled = false;
}

bool WorkerEvent::waitUntil (Clock::time_point deadline)
{
    std::unique_lock lock (mutex);
    condition.wait_until (lock, deadline, [this] { return signalled; });

    const auto wasSignalled = signalled;
    signalled = false;
    return ! wasSignalled;
}

WorkerEvent::Clock::duration toClockDuration (double seconds) noexcept
{
    constexpr double oneYear = 365.0 * 24.0 * 3600.0;

    if (! (seconds > 0.0))
        return WorkerEvent::Clock::duration::zero();

    return std::chrono::duration_cast<WorkerEvent::Clock::duration> (
        std::chrono::duration<double> (std::min (seconds, oneYear)));
}

WorkerThread::~WorkerThread()
{
    stop();
}

void WorkerThread::start (std::function<void (Run&)> body)
{
    stop();

    const std::lock_guard lock (mutex);
    run = std::make_shared<Run>();
    thread = std::thread ([this, currentRun = run, body = std::move (body)] {
        // Wait until start has published our id, so isRunningOnWorker holds from the first task.
        {
            const std::lock_guard published (mutex);
        }

        // Workers parse what devices send: a crash report must be written even when that
        // overflows this thread's stack.
        const AlternateSignalStack signalStack;
        body (*currentRun);
    });
    workerId = thread.get_id();
}

void WorkerThread::startLoop (std::function<bool()> step)
{
    start ([step = std::move (step)] (Run& current) {
        while (! current.shouldStop())
            if (! step())
                current.event.wait();
    });
}

void WorkerThread::startTimed (double periodSeconds, std::function<void (Run&)> body)
{
    const auto period = toClockDuration (periodSeconds);

    start ([period, body = std::move (body)] (Run& current) {
        auto deadline = WorkerEvent::Clock::now() + period;

        while (! current.shouldStop())
        {
            // A signal (a stop) sends us back to the flag, then to the same deadline.
            if (! current.event.waitUntil (deadline) || current.shouldStop())
                continue;

            deadline = WorkerEvent::Clock::now() + period;
            body (current);
        } });
}

void WorkerThread::stop()
{
    std::shared_ptr<Run> stopping;
    std::thread ending;

    {
        const std::lock_guard lock (mutex);
        stopping = std::move (run);
        ending = std::move (thread);
        workerId = std::thread::id {};
    }

    if (stopping != nullptr)
    {
        stopping->stopRequested = true;
        stopping->event.signal();
    }

    if (! ending.joinable())
        return;

    // On our own thread a join would wait for itself: the body ends by itself at its next
    // check of the flag, and holds everything it still needs.
    if (ending.get_id() == std::this_thread::get_id())
        ending.detach();
    else
        ending.join();
}

void WorkerThread::notify()
{
    std::shared_ptr<Run> current;
    {
        const std::lock_guard lock (mutex);
        current = run;
    }

    if (current != nullptr)
        current->event.signal();
}

bool WorkerThread::isRunningOnWorker() const noexcept
{
    return workerId.load() == std::this_thread::get_id();
}
} // namespace utils
