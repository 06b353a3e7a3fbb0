#pragma once

#include "utils/WorkerThread.h"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace utils
{
/** A worker thread with a first-in-first-out queue: work posted from any thread runs on the
    sequencer's own thread, one item at a time, and the poster gets a future of its result.

    Ordering contract:
    - Tasks run one at a time, in the order in which their posts took the queue lock; so tasks
      posted from one thread run in the order posted.
    - A task posted from inside a task (to its own sequencer) runs after the current task and
      after everything queued before it. A task must never wait for the future of work queued
      on its own sequencer: it would wait for itself.
    - A task that throws stores the exception in its future; the worker carries on.
    - Destruction lets the running task finish, starts no further task and destroys the tasks
      still queued unrun: their futures then hold std::future_error (broken promise), which
      ada::AsyncResult::get reports as an error. Nobody waiting on a queued task hangs.
    - Destroying the sequencer from a task on its own worker does not join (it cannot wait for
      itself): the worker ends after that task, and the queued tasks are dropped as above.
    - stop() ends the worker early while keeping the queue: what is posted afterwards is
      accepted and dropped unrun at destruction, as above. An owner stops its sequencer
      before deleting objects that may still post to it from other threads.
    - Nothing may post to a sequencer whose destruction has begun. */
class TaskSequencer
{
public:
    TaskSequencer();
    ~TaskSequencer();

    TaskSequencer (const TaskSequencer&) = delete;
    TaskSequencer& operator= (const TaskSequencer&) = delete;

    template <typename Function>
    auto post (Function&& function) -> std::future<std::invoke_result_t<std::decay_t<Function>&>>
    {
        using R = std::invoke_result_t<std::decay_t<Function>&>;

        auto task = std::make_shared<std::packaged_task<R()>> (std::forward<Function> (function));
        auto future = task->get_future();

        {
            const std::lock_guard lock (queue->mutex);
            queue->items.emplace_back ([task = std::move (task)] { (*task)(); });
        }

        worker.notify();
        return future;
    }

    /** Lets the running task finish and starts no further one; waits for the worker to end.
        Posts stay safe until destruction. Never called from the sequencer's own worker. */
    void stop();

    /** True when called from a task running on this sequencer. */
    bool isRunningOnWorker() const noexcept
    {
        return worker.isRunningOnWorker();
    }

private:
    // Shared with the worker's body, so that a worker outliving its sequencer (destroyed from
    // one of its own tasks) still has a queue to finish with.
    struct Queue
    {
        std::deque<std::function<void()>> items;
        std::mutex mutex;

        std::optional<std::function<void()>> takeNext();
        bool processNext();
    };

    std::shared_ptr<Queue> queue;
    WorkerThread worker;
};

/** Posts a task onto a sequencer once after a delay, or every period, on the steady clock.
    The task then runs on the sequencer's worker, in order with all other work there. The
    timer must be stopped or destroyed before its target sequencer. */
class SequencedTimer
{
public:
    explicit SequencedTimer (TaskSequencer& target);
    ~SequencedTimer();

    SequencedTimer (const SequencedTimer&) = delete;
    SequencedTimer& operator= (const SequencedTimer&) = delete;

    /** (Re)starts the timer: after the delay the task is posted once. A restart cancels what
        the timer was doing and counts from the new start. */
    void startOnce (double delaySeconds, std::function<void()> task);

    /** (Re)starts the timer: the task is posted every period until stopped. Ticks queue up
        behind busy work on the target rather than being merged. */
    void startPeriodic (double periodSeconds, std::function<void()> task);

    /** Once stop has returned (on any thread but the timer's own), nothing more is posted.
        Safe while a one-shot timer is firing. */
    void stop();

private:
    TaskSequencer* target;
    WorkerThread worker;
};
} // namespace utils
