#include "kestrane/analytics/ThreadedDestination.h"

#include <utils/SignalStack.h>

namespace kestrane::analytics
{
class ThreadedDestination::Worker : public juce::Thread
{
public:
    Worker (const juce::String& name, ThreadedDestination& owner)
        : juce::Thread (name)
        , destination (owner)
    {
    }

    ~Worker() override
    {
        stopThread (-1);
    }

    void add (const AnalyticsEvent& event)
    {
        {
            const juce::ScopedLock lock (queueLock);
            queue.push_back (event);
        }
        notify();
    }

    void run() override
    {
        // The saved events are parsed here: a crash report must be written even when that
        // overflows this thread's stack.
        const utils::AlternateSignalStack signalStack;

        // Events logged before the worker started stay behind the restored ones.
        {
            std::deque<AnalyticsEvent> restored;
            destination.restoreUnloggedEvents (restored);

            const juce::ScopedLock lock (queueLock);

            for (auto it = restored.rbegin(); it != restored.rend(); ++it)
                queue.push_front (*it);
        }

        const auto maxBatchSize = destination.getMaximumBatchSize();

        while (! threadShouldExit())
        {
            {
                const juce::ScopedLock lock (queueLock);
                const auto inBatch = batch.size();
                const auto toAdd = juce::jmin (static_cast<int> (queue.size()) - inBatch, maxBatchSize - inBatch);

                for (int i = inBatch; i < inBatch + toAdd; ++i)
                    batch.add (queue[static_cast<size_t> (i)]);
            }

            if (! batch.isEmpty() && destination.logBatchedEvents (batch))
            {
                const juce::ScopedLock lock (queueLock);

                for (int i = 0; i < batch.size(); ++i)
                    queue.pop_front();

                batch.clearQuick();
            }

            if (threadShouldExit())
                return;

            // Nothing left to send: sleep until an event comes (or the end). The batch then
            // waits one period, for what is logged with it.
            if (batch.isEmpty() && isQueueEmpty())
                wait (-1);

            waitUntil (juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, period.get())));
        }
    }

    /** Events logged meanwhile do not end the wait; the end does. */
    void waitUntil (juce::uint32 deadline)
    {
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (threadShouldExit() || static_cast<juce::int32> (deadline - now) <= 0)
                return;

            wait (static_cast<int> (deadline - now));
        }
    }

    bool isQueueEmpty() const
    {
        const juce::ScopedLock lock (queueLock);
        return queue.empty();
    }

    ThreadedDestination& destination;
    juce::Atomic<int> period { 1000 };
    juce::CriticalSection queueLock;
    std::deque<AnalyticsEvent> queue; // the batch under way is its front
    juce::Array<AnalyticsEvent> batch;
};

ThreadedDestination::ThreadedDestination (const juce::String& threadName)
    : worker (std::make_unique<Worker> (threadName, *this))
{
}

ThreadedDestination::~ThreadedDestination()
{
    // The derived class stops the worker in its destructor, while its overrides still exist.
    jassert (! worker->isThreadRunning());
}

void ThreadedDestination::setBatchPeriod (int newBatchPeriodMilliseconds)
{
    worker->period = newBatchPeriodMilliseconds;
}

void ThreadedDestination::logEvent (const AnalyticsEvent& event)
{
    worker->add (event);
}

void ThreadedDestination::startAnalyticsThread (int initialBatchPeriodMilliseconds)
{
    setBatchPeriod (initialBatchPeriodMilliseconds);
    worker->startThread();
}

void ThreadedDestination::stopAnalyticsThread (int timeoutMilliseconds)
{
    worker->signalThreadShouldExit();
    stopLoggingEvents();
    worker->stopThread (timeoutMilliseconds);

    std::deque<AnalyticsEvent> left;
    {
        const juce::ScopedLock lock (worker->queueLock);
        left = worker->queue;
    }

    if (! left.empty())
        saveUnloggedEvents (left);
}
} // namespace kestrane::analytics
