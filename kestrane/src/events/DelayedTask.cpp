#include "kestrane/events/DelayedTask.h"

#include <cstdint>
#include <limits>

#include <sys/timerfd.h>
#include <unistd.h>

namespace kestrane
{
namespace
{
    void setTimer (int fd, int milliseconds)
    {
        itimerspec when {};
        when.it_value.tv_sec = milliseconds / 1000;
        when.it_value.tv_nsec = static_cast<long> (milliseconds % 1000) * 1000000L;
        ::timerfd_settime (fd, 0, &when, nullptr);
    }
} // namespace

class DelayedTask::Fallback : public juce::Timer
{
public:
    explicit Fallback (DelayedTask& ownerToCall)
        : owner (ownerToCall)
    {
    }

    ~Fallback() override
    {
        stopTimer();
    }

    void timerCallback() override
    {
        owner.timerCallback();
    }

private:
    DelayedTask& owner;
};

DelayedTask::DelayedTask (std::function<void()> taskToRun)
    : task (std::move (taskToRun))
{
}

DelayedTask::~DelayedTask()
{
    stop();
}

void DelayedTask::start (juce::RelativeTime delay)
{
    // Truncated, and held inside int so that a delay of days cannot overflow; at least one, as
    // a zero would disarm the descriptor.
    const auto milliseconds = juce::jmax (1,
                                          static_cast<int> (juce::jlimit (0.0,
                                                                          static_cast<double> (std::numeric_limits<int>::max()),
                                                                          delay.inSeconds() * 1000.0)));
    armed = true;

    if (timer == nullptr && fallback == nullptr)
    {
        timer = std::make_unique<MessageLoopDescriptor> (::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), [this] { expired(); });

        if (! timer->isValid())
            timer.reset();
    }

    if (timer != nullptr)
    {
        setTimer (timer->get(), milliseconds);
        return;
    }

    if (fallback == nullptr)
        fallback = std::make_unique<Fallback> (*this);

    fallback->startTimer (milliseconds);
}

void DelayedTask::stop()
{
    armed = false;

    if (timer != nullptr)
        setTimer (timer->get(), 0);

    if (fallback != nullptr)
        fallback->stopTimer();
}

void DelayedTask::expired()
{
    // Nothing to read: re-armed or disarmed since the loop saw it ready.
    std::uint64_t expirations = 0;
    if (::read (timer->get(), &expirations, sizeof (expirations)) != static_cast<ssize_t> (sizeof (expirations)))
        return;

    if (armed)
        timerCallback();
}

void DelayedTask::timerCallback()
{
    stop();

    // The task may destroy this object (its owner going away): run a copy so that the function
    // being executed outlives the call.
    const auto taskToRun = task;
    taskToRun();
}
} // namespace kestrane
