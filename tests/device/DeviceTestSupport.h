/*
 * Gives device tests a scripted strategy, a factory that makes it and a listener that logs events
 * as text. A test fills in a StrategyScript and hands it to a TestFactory; each strategy made
 * there answers from the script and counts its calls in it. The script and the creation counter
 * are held by reference, so both must outlive the factory and its strategies. An EventRecorder
 * keeps its strings behind a mutex, since events may reach it on another thread than the one that
 * checks them.
 */
#pragma once

#include "FakePalDevice.h"

#include "ada/DeviceListener.h"
#include "ada/TavikDevice.h"
#include "ada/TavikDeviceStrategyFactory.h"

#include <catch2/catch.hpp>
#include <testing/Eventually.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testing
{
/** What a TestStrategy does; shared between the test and every strategy its factory makes. */
struct StrategyScript
{
    // Empty until a test sets it, and then getMeterRate() reports no rate. The members here that
    // are not atomic have no lock, so set them before another thread can read them.
    std::optional<double> meterRate;
    bool failMeters = false;
    bool failClock = false;
    ada::Clock clock { 7, "Internal", true };
    std::atomic<int> meterReads { 0 };
    std::atomic<int> initialised { 0 };
    std::atomic<int> notifications { 0 };
    std::atomic<std::uint32_t> lastNotification { 0 };
    std::atomic<int> sampleRateHooks { 0 };
    bool raiseWhenDeleted = false;
    std::atomic<int> strategiesAlive { 0 };
};

class TestStrategy : public ada::TavikDeviceStrategy
{
public:
    TestStrategy (ada::TavikDevice* owner, StrategyScript& s)
        : TavikDeviceStrategy (owner)
        , script (s)
    {
        ++script.strategiesAlive;
    }

    /** Raises as it goes, as a strategy whose helpers report from threads of their own may. */
    ~TestStrategy() override
    {
        if (script.raiseWhenDeleted)
            raise (&ada::DeviceListener::preampMuteChanged, 0, true);

        // Stays behind the raise, so a count of 0 also tells a waiting test that this destructor
        // has no event left to raise.
        --script.strategiesAlive; // the last touch of the script
    }

    ada::Result<std::string> getProductName() override
    {
        return std::string ("Test");
    }

    ada::Result<ada::Clock> getClockSource() override
    {
        if (script.failClock)
            return ada::makeError (ada::Exception ("no clock"));
        return script.clock;
    }

    ada::Result<std::vector<ada::MeterLevel>> getMeterLevels() override
    {
        // Counted before the failure check, so failed reads are included.
        ++script.meterReads;

        if (script.failMeters)
            return ada::makeError (ada::Exception ("no meters"));

        // An EventRecorder given this list logs "meters 1", as it writes only the size.
        return std::vector<ada::MeterLevel> { ada::MeterLevel { ada::ChannelId { 0 }, ada::ChannelId { 1 }, utils::Level { 0.5f } } };
    }

    /** Raises two events, the second for the next channel with the opposite state. */
    ada::Result<void> setPreampMuteForChannel (int channel, bool muted) override
    {
        // For channel 2 and muted true, an EventRecorder logs "mute 2 1" and then "mute 3 0", so a
        // swapped or lost event is easy to spot.
        raise (&ada::DeviceListener::preampMuteChanged, channel, muted);
        raise (&ada::DeviceListener::preampMuteChanged, channel + 1, ! muted);
        return {};
    }

    void initialise() override
    {
        ++script.initialised;
    }

    void onDeviceNotification (std::uint32_t bits) override
    {
        // Stored before the counter goes up, so a test that has seen the new count does not read
        // older bits.
        script.lastNotification = bits;
        ++script.notifications;
    }

    void onSampleRateChanged() override
    {
        ++script.sampleRateHooks;
    }

    std::optional<double> getMeterRate() override
    {
        return script.meterRate;
    }

private:
    StrategyScript& script;
};

class TestFactory : public ada::TavikDeviceStrategyFactory
{
public:
    TestFactory (StrategyScript& s, std::atomic<int>& c, bool fail = false)
        : script (s)
        , created (c)
        , failing (fail)
    {
    }

    std::unique_ptr<ada::TavikDeviceStrategy> create (Pal::Device&, ada::TavikDevice* owner) override
    {
        // Throws before the counter goes up, so a failed create leaves it unchanged.
        if (failing)
            throw std::runtime_error ("the device does not answer");

        ++created;
        return std::make_unique<TestStrategy> (owner, script);
    }

private:
    StrategyScript& script;
    std::atomic<int>& created;
    bool failing;
};

/** Records the events it hears; safe to read from the test thread. */
class EventRecorder : public ada::DeviceListener
{
public:
    void sampleRateChanged (utils::Hertz rate) override
    {
        record ("sampleRate " + std::to_string (rate.value));
    }

    void clockSourceChanged (ada::Clock clock) override
    {
        record ("clock " + std::to_string (clock.id));
    }

    void preampMuteChanged (int channel, bool muted) override
    {
        record ("mute " + std::to_string (channel) + " " + std::to_string (muted));
    }

    void meterLevelsChanged (const std::vector<ada::MeterLevel>& levels) override
    {
        record ("meters " + std::to_string (levels.size()));
    }

    std::vector<std::string> getEvents() const
    {
        // Returns a copy made under the lock, so the caller can walk it while more events are
        // being recorded.
        const std::lock_guard lock (mutex);
        return events;
    }

    int count (const std::string& event) const
    {
        const auto all = getEvents();
        // Matches whole strings: counting "mute 0 1" passes over "mute 0 0".
        return static_cast<int> (std::count (all.begin(), all.end(), event));
    }

private:
    void record (std::string event)
    {
        const std::lock_guard lock (mutex);
        events.push_back (std::move (event));
    }

    mutable std::mutex mutex;
    std::vector<std::string> events;
};

/** Runs a call on the device's worker and waits for it. */
template <typename Call>
auto onWorker (ada::Device::Implementation& device, Call&& call)
{
    return device.getTaskSequencer().post (std::forward<Call> (call)).get();
}
} // namespace testing
