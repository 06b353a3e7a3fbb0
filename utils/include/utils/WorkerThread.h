#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace utils
{
/** An auto-reset event: a waiter that wakes clears it. A signal given while nobody waits stays
    set until the next wait; several signals before a wait collapse into one. */
class WorkerEvent
{
public:
    using Clock = std::chrono::steady_clock;

    void signal();
    void wait();

    /** True when the deadline passed without a signal. */
    bool waitUntil (Clock::time_point deadline);

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};

/** One thread with a stop flag and an event, restartable.

    Every run has its own flag and event, which the running body holds shared, so a body never
    touches the WorkerThread itself. That is what lets stop() be called on the worker's own
    thread (it only sets the flag and detaches: the thread ends at its next check of the flag,
    even if this object has been destroyed by then), and lets a stop from outside join without
    holding any lock the worker might need. */
class WorkerThread
{
public:
    struct Run
    {
        std::atomic<bool> stopRequested { false };
        WorkerEvent event;

        bool shouldStop() const noexcept
        {
            return stopRequested.load();
        }
    };

    WorkerThread() = default;
    ~WorkerThread();

    WorkerThread (const WorkerThread&) = delete;
    WorkerThread& operator= (const WorkerThread&) = delete;

    /** Stops any running thread first, then runs body on a new thread. */
    void start (std::function<void (Run&)> body);

    /** Calls step until the flag is set, sleeping on the event whenever step returns false. */
    void startLoop (std::function<bool()> step);

    /** Calls body once every period (wake to wake: a late wake shifts later ticks rather than
        catching up) until the flag is set. The body may set the run's flag to end after it. */
    void startTimed (double periodSeconds, std::function<void (Run&)> body);

    /** Sets the flag and wakes the thread. From any other thread it then waits for the thread to
        end; on the worker's own thread it returns at once. */
    void stop();

    /** Signals the current run's event. */
    void notify();

    bool isRunningOnWorker() const noexcept;

private:
    std::mutex mutex; // guards run and thread; never held while waiting for the thread
    std::shared_ptr<Run> run;
    std::thread thread;
    std::atomic<std::thread::id> workerId {};
};

/** A duration in seconds as the steady clock's duration: non-finite or negative values are
    clamped to [0, one year] so that a bad period can never overflow a deadline. */
WorkerEvent::Clock::duration toClockDuration (double seconds) noexcept;
} // namespace utils
