#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace kestrane
{
/** Calls a function on the message thread at a steady rate, woken by the message loop itself.

    A juce::Timer tick wakes the framework's timer thread twice (its time-out, then the message
    thread's answer) besides the message thread, and timers started at different moments tick
    in rounds of their own; for work that runs 60 times a second as long as a device is
    attached, that is most of what it costs. This one ticks from a timer descriptor the message
    loop waits on, so a tick wakes the message thread only, and every ticker running at one
    period shares one descriptor: they all tick in one round, in the order they started, one
    wake a frame however many there are. Where no descriptor can be made it falls back to a
    juce::Timer.

    Idle until start(). Message thread only. */
class MessageLoopTicker
{
public:
    explicit MessageLoopTicker (std::function<void()> tick);

    /** Stops the ticks before the function is destroyed. */
    ~MessageLoopTicker();

    MessageLoopTicker (const MessageLoopTicker&) = delete;
    MessageLoopTicker& operator= (const MessageLoopTicker&) = delete;

    /** (Re)starts the ticks: the first in the next round of the period's clock, at most one
        period after this call (a ticker started or restarted during a round waits for the
        next). The period is 1000 / hz whole milliseconds, at least one, as juce::Timer makes
        it. */
    void startHz (int hz);

    /** (Re)starts the ticks at a period of whole milliseconds (at least one), as startHz. */
    void start (int periodMs);

    /** No tick runs once this has returned, even one the loop had already seen. The function
        may stop (or restart) its own ticker. */
    void stop();

    bool isRunning() const noexcept;

    /** The period of the ticks, in milliseconds; 0 when stopped. */
    int getPeriodMs() const noexcept
    {
        return periodMs;
    }

    /** Whether the ticks come from a timer descriptor (false: the juce::Timer fallback). */
    bool isWokenByMessageLoop() const noexcept;

private:
    struct Shared;
    struct Clock;
    class Fallback;

    std::shared_ptr<Shared> shared;
    std::unique_ptr<Fallback> fallback;
    int periodMs = 0;
};
} // namespace kestrane
