#pragma once

#include "kestrane/events/MessageLoopTicker.h"

namespace kestrane
{
/** A juce::Timer in shape whose ticks come from the message loop's frame clock
    (MessageLoopTicker): every FrameTimer and ticker at one rate ticks in the same round, so
    many components animating at 60 Hz wake the message thread once a frame, and the
    framework's timer thread not at all. For what animates (meters, countdowns, spinners) and
    for any periodic work of ours: the framework's timer thread, once a juce::Timer has made it,
    wakes ten times a second for the rest of the run even with no timer left.

    Unlike juce::Timer it is message thread only, and a (re)start ticks first in the clock's
    next round, at most one period later. */
class FrameTimer
{
public:
    virtual ~FrameTimer() = default;

    FrameTimer (const FrameTimer&) = delete;
    FrameTimer& operator= (const FrameTimer&) = delete;

    virtual void timerCallback() = 0;

    /** The period is 1000 / hz whole milliseconds, as juce::Timer makes it. */
    void startTimerHz (int hz)
    {
        ticker.startHz (hz);
    }

    /** Any period, in whole milliseconds. */
    void startTimer (int periodMs)
    {
        ticker.start (periodMs);
    }

    void stopTimer()
    {
        ticker.stop();
    }

    bool isTimerRunning() const noexcept
    {
        return ticker.isRunning();
    }

    /** The period in milliseconds; 0 when stopped. */
    int getTimerInterval() const noexcept
    {
        return ticker.getPeriodMs();
    }

protected:
    FrameTimer() = default;

private:
    // Stops when it goes. Ticks come on the message thread only, so none can reach a derived
    // class half destroyed on that thread.
    MessageLoopTicker ticker { [this] { timerCallback(); } };
};
} // namespace kestrane
