#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace kestrane
{
/** Runs a task once, on the message thread, after a delay.

    Idle until start(); armed until the delay ends. A task that is stopped or destroyed while
    armed never runs. An empty task throws std::bad_function_call when it fires.

    Message thread only. */
class DelayedTask : public juce::Timer
{
public:
    explicit DelayedTask (std::function<void()> task);

    /** Stops the timer before the task is destroyed. */
    ~DelayedTask() override;

    /** (Re)arms the task: it runs once, the given delay (in whole milliseconds, truncated)
        after the latest call. */
    void start (juce::RelativeTime delay);

    /** Disarms the task. */
    void stop();

    /** Disarms, then runs the task; the task may start this delayed task again. */
    void timerCallback() override;

private:
    std::function<void()> task;
};
} // namespace kestrane
