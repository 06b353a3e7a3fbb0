#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace kestrane
{
/** Calls a function on the message thread at a steady rate, woken by the message loop itself.

    A juce::Timer tick wakes the framework's timer thread twice (its time-out, then the message
    thread's answer) besides the message thread; for a poll that runs 60 times a second as long
    as the application does, that is most of what the poll costs. This one is a timer
    descriptor the message loop waits on, so a tick wakes the message thread only. Where no
    such descriptor can be made it falls back to a juce::Timer.

    Idle until start(). Message thread only. */
class MessageLoopTicker
{
public:
    explicit MessageLoopTicker (std::function<void()> tick);

    /** Stops the ticks before the function is destroyed. */
    ~MessageLoopTicker();

    MessageLoopTicker (const MessageLoopTicker&) = delete;
    MessageLoopTicker& operator= (const MessageLoopTicker&) = delete;

    /** (Re)starts the ticks: the first one period after this call. The period is
        1000 / hz whole milliseconds, at least one, as juce::Timer makes it. */
    void startHz (int hz);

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
    bool isWokenByMessageLoop() const noexcept
    {
        return descriptor >= 0;
    }

private:
    struct Shared;
    class Fallback;

    std::shared_ptr<Shared> shared;
    std::unique_ptr<Fallback> fallback;
    int descriptor = -1;
    int periodMs = 0;
};
} // namespace kestrane
