#include "kestrane/events/DelayedTask.h"

#include <cstdint>
#include <limits>

#include <sys/timerfd.h>
#include <unistd.h>

namespace kestrane
{
/** A one-shot timer descriptor registered with the message loop. The loop's callback holds it,
    so a round that collected it before its task went finds `owner` cleared and does nothing. */
struct DelayedTask::Descriptor
{
    int fd = -1;
    DelayedTask* owner = nullptr;

    ~Descriptor()
    {
        if (fd < 0)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }

    static std::shared_ptr<Descriptor> make (DelayedTask& owner)
    {
        auto made = std::make_shared<Descriptor>();
        made->fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

        if (made->fd < 0)
            return nullptr;

        made->owner = &owner;
        std::weak_ptr<Descriptor> weak = made;
        juce::LinuxEventLoop::registerFdCallback (made->fd, [weak] (int) {
            if (auto self = weak.lock())
                self->expired();
        });
        return made;
    }

    void arm (int milliseconds) const
    {
        itimerspec when {};
        when.it_value.tv_sec = milliseconds / 1000;
        when.it_value.tv_nsec = static_cast<long> (milliseconds % 1000) * 1000000L;
        ::timerfd_settime (fd, 0, &when, nullptr);
    }

    void disarm() const
    {
        const itimerspec never {};
        ::timerfd_settime (fd, 0, &never, nullptr);
    }

    void expired()
    {
        // Nothing to read: re-armed or disarmed since the loop saw it ready.
        std::uint64_t expirations = 0;
        if (::read (fd, &expirations, sizeof (expirations)) != static_cast<ssize_t> (sizeof (expirations)))
            return;

        if (owner != nullptr && owner->armed)
            owner->timerCallback();
    }
};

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

    if (descriptor != nullptr)
        descriptor->owner = nullptr;
}

void DelayedTask::start (juce::RelativeTime delay)
{
    // Truncated, and held inside int so that a delay of days cannot overflow.
    const auto milliseconds = juce::jmax (1,
                                          static_cast<int> (juce::jlimit (0.0,
                                                                          static_cast<double> (std::numeric_limits<int>::max()),
                                                                          delay.inSeconds() * 1000.0)));
    armed = true;

    if (descriptor == nullptr && fallback == nullptr)
        descriptor = Descriptor::make (*this);

    if (descriptor != nullptr)
    {
        descriptor->arm (milliseconds);
        return;
    }

    if (fallback == nullptr)
        fallback = std::make_unique<Fallback> (*this);

    fallback->startTimer (milliseconds);
}

void DelayedTask::stop()
{
    armed = false;

    if (descriptor != nullptr)
        descriptor->disarm();

    if (fallback != nullptr)
        fallback->stopTimer();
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
