#pragma once

#include <juce_analytics/juce_analytics.h>

#include <deque>

namespace kestrane::analytics
{
/** The framework's juce::ThreadedAnalyticsDestination in shape and in what it sends when: a
    worker that hands queued events to logBatchedEvents in batches of at most
    getMaximumBatchSize, at most once per batch period, retrying a batch that was not taken
    one period later; restores saved events when it starts and saves what is left when it
    stops.

    Unlike the framework's, whose worker looks at its queue ten times a second for the whole
    run, this worker sleeps while there is nothing to send: an event wakes it, and it sends
    one batch period later, with whatever else was logged meanwhile. */
class ThreadedDestination : public juce::AnalyticsDestination
{
public:
    explicit ThreadedDestination (const juce::String& threadName);

    /** The worker must have been stopped (stopAnalyticsThread) by the derived class. */
    ~ThreadedDestination() override;

    /** At most this many events go to one logBatchedEvents. */
    virtual int getMaximumBatchSize() = 0;

    /** On the worker: true when the events were taken (they leave the queue); false keeps them
        for the next try, one batch period later, with new events behind them. */
    virtual bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) = 0;

    /** On the thread stopping the worker, before it waits: ends a logBatchedEvents under way. */
    virtual void stopLoggingEvents() = 0;

    /** Thread safe. */
    void setBatchPeriod (int newBatchPeriodMilliseconds);

    /** Queues the event and wakes the worker. Thread safe. */
    void logEvent (const AnalyticsEvent& event) final;

protected:
    void startAnalyticsThread (int initialBatchPeriodMilliseconds);

    /** Asks the worker to end, stops the logging under way, waits for it (up to the timeout,
        after which the framework ends the thread) and saves the events left. */
    void stopAnalyticsThread (int timeoutMilliseconds);

private:
    /** On the thread stopping the worker: the events never taken. */
    virtual void saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave) = 0;

    /** On the worker as it starts: events saved by an earlier run, sent first. */
    virtual void restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue) = 0;

    class Worker;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadedDestination)
};
} // namespace kestrane::analytics
