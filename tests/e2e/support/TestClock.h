#pragma once

#include <orbisel/VirtualDevice.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace supporttest
{
/** A clock the test moves by hand, for the simulated device's automatic-gain countdown. Message
    thread only, like the countdowns it makes; it must outlive them (a device releases its
    countdown later, on the message thread). */
class TestClock
{
public:
    class Countdown : public orbisel::VirtualDevice::Countdown
    {
    public:
        Countdown (TestClock& clockToUse, std::function<void()> onEndToUse)
            : clock (clockToUse)
            , onEnd (std::move (onEndToUse))
        {
            clock.countdowns.push_back (this);
        }

        ~Countdown() override
        {
            auto& list = clock.countdowns;
            list.erase (std::remove (list.begin(), list.end(), this), list.end());
        }

        void start (juce::RelativeTime delay) override
        {
            deadline = clock.now + delay;
            ++starts;
        }

        void stop() override
        {
            deadline.reset();
            ++stops;
        }

        bool isArmed() const noexcept
        {
            return deadline.has_value();
        }

        int starts = 0;
        int stops = 0;

    private:
        friend class TestClock;
        TestClock& clock;
        std::function<void()> onEnd;
        std::optional<juce::RelativeTime> deadline;
    };

    /** The factory to give a simulated device. */
    orbisel::VirtualDevice::CountdownFactory factory()
    {
        return [this] (std::function<void()> onEnd) { return std::make_unique<Countdown> (*this, std::move (onEnd)); };
    }

    /** Moves time on; each countdown that runs out on the way ends, once. */
    void advance (juce::RelativeTime by)
    {
        now = now + by;

        for (auto* countdown : std::vector<Countdown*> (countdowns))
        {
            if (countdown->deadline && *countdown->deadline <= now)
            {
                countdown->deadline.reset();
                countdown->onEnd();
            }
        }
    }

    /** The countdowns alive now (each device has one). */
    const std::vector<Countdown*>& getCountdowns() const noexcept
    {
        return countdowns;
    }

    bool anyArmed() const
    {
        return std::any_of (countdowns.begin(), countdowns.end(), [] (const Countdown* c) { return c->isArmed(); });
    }

private:
    juce::RelativeTime now;
    std::vector<Countdown*> countdowns;
};
} // namespace supporttest
