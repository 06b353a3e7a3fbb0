#pragma once

#include "kestrane/events/MessageLoopDescriptor.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace kestrane
{
/** Runs a task once, on the message thread, after a delay.

    Idle until start(); armed until the delay ends. A task that is stopped or destroyed while
    armed never runs. An empty task throws std::bad_function_call when it fires.

    The delay is a timer descriptor the message loop waits on, not a juce::Timer: the
    framework's timer thread, once a juce::Timer has made it, wakes ten times a second for the
    rest of the run. Where no descriptor can be made it falls back to a juce::Timer.

    May be made and destroyed on any thread; started, stopped and run on the message thread. */
class DelayedTask
{
public:
    explicit DelayedTask (std::function<void()> task);

    /** Disarms the delay before the task is destroyed. */
    ~DelayedTask();

    DelayedTask (const DelayedTask&) = delete;
    DelayedTask& operator= (const DelayedTask&) = delete;

    /** (Re)arms the task: it runs once, the given delay (in whole milliseconds, truncated, at
        least one) after the latest call. */
    void start (juce::RelativeTime delay);

    /** Disarms the task. */
    void stop();

    bool isTimerRunning() const noexcept
    {
        return armed;
    }

    /** Disarms, then runs the task; the task may start this delayed task again, or destroy it. */
    void timerCallback();

private:
    class Fallback;

    void expired();

    std::function<void()> task;
    std::unique_ptr<MessageLoopDescriptor> timer; // a timer descriptor, made at the first start
    std::unique_ptr<Fallback> fallback;
    bool armed = false;
};
} // namespace kestrane
