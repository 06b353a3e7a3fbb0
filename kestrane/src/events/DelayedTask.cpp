#include "kestrane/events/DelayedTask.h"

#include <limits>

namespace kestrane
{
DelayedTask::DelayedTask (std::function<void()> taskToRun)
    : task (std::move (taskToRun))
{
}

DelayedTask::~DelayedTask()
{
    stopTimer();
}

void DelayedTask::start (juce::RelativeTime delay)
{
    // Truncated, and held inside int so that a delay of days cannot overflow the timer's period.
    const auto milliseconds = juce::jlimit (0.0,
                                            static_cast<double> (std::numeric_limits<int>::max()),
                                            delay.inSeconds() * 1000.0);
    startTimer (static_cast<int> (milliseconds));
}

void DelayedTask::stop()
{
    stopTimer();
}

void DelayedTask::timerCallback()
{
    stopTimer();

    // The task may destroy this object (its owner going away): run a copy so that the function
    // being executed outlives the call.
    const auto taskToRun = task;
    taskToRun();
}
} // namespace kestrane
