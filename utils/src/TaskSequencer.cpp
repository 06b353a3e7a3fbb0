#include "utils/TaskSequencer.h"

namespace utils
{
std::optional<std::function<void()>> TaskSequencer::Queue::takeNext()
{
    const std::lock_guard lock (mutex);

    if (items.empty())
        return std::nullopt;

    auto next = std::move (items.front());
    items.pop_front();
    return next;
}

bool TaskSequencer::Queue::processNext()
{
    auto next = takeNext();

    if (! next)
        return false;

    // The packaged task stores the result or the exception: nothing is thrown in here.
    (*next)();

    const std::lock_guard lock (mutex);
    return ! items.empty();
}

TaskSequencer::TaskSequencer()
    : queue (std::make_shared<Queue>())
{
    worker.startLoop ([q = queue] { return q->processNext(); });
}

void TaskSequencer::stop()
{
    worker.stop();
}

TaskSequencer::~TaskSequencer()
{
    worker.stop();

    // The worker starts no further task: drop what is left, breaking each promise. (Destroyed
    // from one of its own tasks, the worker ends once that task returns.)
    std::deque<std::function<void()>> dropped;
    const std::lock_guard lock (queue->mutex);
    dropped.swap (queue->items);
}

SequencedTimer::SequencedTimer (TaskSequencer& targetSequencer)
    : target (&targetSequencer)
{
}

SequencedTimer::~SequencedTimer()
{
    stop();
}

void SequencedTimer::startOnce (double delaySeconds, std::function<void()> task)
{
    worker.startTimed (delaySeconds, [sequencer = target, task = std::move (task)] (WorkerThread::Run& run) {
        // End the run through its flag alone, never through stop(): an outside stop may be
        // joining this very thread.
        run.stopRequested = true;
        sequencer->post (task);
    });
}

void SequencedTimer::startPeriodic (double periodSeconds, std::function<void()> task)
{
    worker.startTimed (periodSeconds, [sequencer = target, task = std::move (task)] (WorkerThread::Run&) { sequencer->post (task); });
}

void SequencedTimer::stop()
{
    worker.stop();
}
} // namespace utils
