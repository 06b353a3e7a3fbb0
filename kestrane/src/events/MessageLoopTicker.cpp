#include "kestrane/events/MessageLoopTicker.h"

#include <cerrno>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

namespace kestrane
{
/** What the loop's callback reaches. The loop calls a copy of the callback it collected before
    dispatching anything, so a callback may come after its ticker stopped or went: it then finds
    the descriptor changed and does nothing. */
struct MessageLoopTicker::Shared
{
    std::function<void()> tick;
    int descriptor = -1; // the armed descriptor; -1 while stopped
};

class MessageLoopTicker::Fallback : public juce::Timer
{
public:
    explicit Fallback (std::function<void()>& tickToCall)
        : tick (tickToCall)
    {
    }

    ~Fallback() override
    {
        stopTimer();
    }

    void timerCallback() override
    {
        tick();
    }

private:
    std::function<void()>& tick;
};

MessageLoopTicker::MessageLoopTicker (std::function<void()> tick)
    : shared (std::make_shared<Shared>())
{
    shared->tick = std::move (tick);
}

MessageLoopTicker::~MessageLoopTicker()
{
    stop();
}

void MessageLoopTicker::startHz (int hz)
{
    stop();
    periodMs = juce::jmax (1, 1000 / juce::jmax (1, hz));

    descriptor = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    if (descriptor >= 0)
    {
        itimerspec period {};
        period.it_interval.tv_sec = periodMs / 1000;
        period.it_interval.tv_nsec = static_cast<long> (periodMs % 1000) * 1000000L;
        period.it_value = period.it_interval;

        if (::timerfd_settime (descriptor, 0, &period, nullptr) != 0)
        {
            ::close (descriptor);
            descriptor = -1;
        }
    }

    if (descriptor < 0)
    {
        if (fallback == nullptr)
            fallback = std::make_unique<Fallback> (shared->tick);

        fallback->startTimer (periodMs);
        return;
    }

    shared->descriptor = descriptor;
    juce::LinuxEventLoop::registerFdCallback (descriptor, [state = shared] (int fd) {
        if (state->descriptor != fd)
            return;

        // Read whatever expired, so the descriptor stops being ready; ticks the loop was too
        // busy to take are not made up for.
        std::uint64_t expirations = 0;

        if (::read (fd, &expirations, sizeof (expirations)) != static_cast<ssize_t> (sizeof (expirations)))
            return;

        state->tick();
    });
}

void MessageLoopTicker::stop()
{
    if (fallback != nullptr)
        fallback->stopTimer();

    if (descriptor >= 0)
    {
        shared->descriptor = -1;
        juce::LinuxEventLoop::unregisterFdCallback (descriptor);
        ::close (descriptor);
        descriptor = -1;
    }

    periodMs = 0;
}

bool MessageLoopTicker::isRunning() const noexcept
{
    return descriptor >= 0 || (fallback != nullptr && fallback->isTimerRunning());
}
} // namespace kestrane
