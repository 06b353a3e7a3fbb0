// The simulated device on its own, through device handles as the application reaches it.

#include "TestClock.h"

#include <MessageLoop.h>

#include <ada/Exceptions.h>
#include <orbisel/AutoGainTarget.h>
#include <orbisel/ModelConstants.h>
#include <orbisel/VirtualDevice.h>

#include <catch2/catch.hpp>

#include <mutex>
#include <thread>

namespace
{
using orbisel::VirtualDevice;
using orbisel::VirtualDeviceConfig;

/** A simulated device and a handle on it; the handle goes first. */
struct SimulatedDevice
{
    // Without arguments the device runs its countdown on a real timer. Tests that need the end of
    // a run at an exact moment pass TestClock's factory instead, and their clock must be declared
    // before this object so that it outlives the countdown.
    explicit SimulatedDevice (VirtualDeviceConfig config = {}, const VirtualDevice::CountdownFactory& countdowns = VirtualDevice::makeTimerCountdown)
        : implementation (std::make_shared<VirtualDevice> (config, countdowns))
        , handle (implementation)
    {
    }

    // Owns the device. The handle does not keep it alive: tests below reset or move this pointer
    // to destroy the device while the handle still exists.
    std::shared_ptr<VirtualDevice> implementation;
    ada::Device handle;
};

// Blocks until the operation has finished. REQUIRE ends the test case on an error, so the
// dereference is reached only with a value present.
template <typename T>
T valueOf (ada::AsyncResult<T> operation)
{
    auto result = operation.get();
    REQUIRE (result.has_value());
    return *result;
}

// The counterpart of valueOf for operations that must fail. The text is copied into a string
// because what() points into the error, which goes with the result.
std::string errorOf (ada::Result<void> result)
{
    REQUIRE_FALSE (result.has_value());
    return std::string (result.error().what());
}

/** Records the ends of automatic-gain runs, which arrive on the device's worker. */
class AutoGainEnds : public ada::DeviceListener
{
public:
    // Runs on the worker while the test reads from its own thread, so both sides take the lock.
    void autoGainInProgressChanged (int channel, bool inProgress) override
    {
        const std::lock_guard lock (mutex);
        calls.push_back ({ channel, inProgress });
    }

    // Returns a copy made under the lock, so the caller can compare it while the worker goes on
    // adding calls.
    std::vector<std::pair<int, bool>> get() const
    {
        const std::lock_guard lock (mutex);
        return calls;
    }

private:
    // Mutable so that the const get() can lock it.
    mutable std::mutex mutex;
    std::vector<std::pair<int, bool>> calls;
};

/** The device's worker has run everything queued before this. */
void drain (ada::Device& device)
{
    (void) device.getProductId().get();
}
} // namespace

TEST_CASE ("A simulated device answers with its fixed values and keeps what it is told")
{
    // The second field is the initial headphone mute. Left unset it reads as unmuted, which is
    // checked further down.
    SimulatedDevice device ({ 0x8216, std::nullopt });
    auto& d = device.handle;

    CHECK (valueOf (d.getProductId()) == 0x8216u);
    CHECK (valueOf (d.getFirmwareVersion()) == orbisel::firmwareConstant::embeddedFirmwareVersion.toStdString());
    CHECK (valueOf (d.getDriverVersion()) == "1.2.3.4");
    CHECK_FALSE (valueOf (d.getFirmwareIsEncrypted()));
    CHECK (valueOf (d.getAutoGainTargetLevel()) == orbisel::autoGain::Target().getLevel());
    // 10 to the power -0.9 is about 0.126, or -18 dB as an amplitude ratio. It is worked out in
    // double and then narrowed, because the comparison with the float gain is exact.
    CHECK (valueOf (d.getAutoGainTargetLevel()).getGain() == static_cast<float> (std::pow (10.0, -0.9)));

    // Every mix and channel reads unity and unmuted, whatever was written.
    REQUIRE (d.setMixerLevel (ada::MixId { 3 }, ada::ChannelId { 5 }, utils::Level { 0.25f }).get());
    REQUIRE (d.setMixerMute (ada::MixId { 3 }, ada::ChannelId { 5 }, true).get());
    CHECK (valueOf (d.getMixerLevel (ada::MixId { 3 }, ada::ChannelId { 5 })) == utils::Level { 1.0f });
    // A pair that was never written reads the same as the one written above.
    CHECK (valueOf (d.getMixerLevel (ada::MixId { 0 }, ada::ChannelId { 11 })) == utils::Level { 1.0f });
    CHECK_FALSE (valueOf (d.getMixerMute (ada::MixId { 3 }, ada::ChannelId { 5 })));

    CHECK (valueOf (d.getSampleRate()) == utils::Hertz { 48000 });
    // Unlike the mixer values, the sample rate is kept: 48000 at first, 96000 once set.
    REQUIRE (d.setSampleRate (utils::Hertz { 96000 }).get());
    CHECK (valueOf (d.getSampleRate()) == utils::Hertz { 96000 });

    CHECK_FALSE (valueOf (d.getMainOutputMute()));
    REQUIRE (d.setMainOutputMute (true).get());
    CHECK (valueOf (d.getMainOutputMute()));
    // Muting the main output leaves the headphones alone; the two mutes are separate state.
    CHECK_FALSE (valueOf (d.getHeadphoneMute()));

    // The preamp mutes are kept per channel; gain, DSP and phantom power are accepted and stay.
    REQUIRE (d.setPreampMuteForChannel (1, true).get());
    // Only channel 1 was muted, so channel 0 must still read false.
    CHECK_FALSE (valueOf (d.getPreampMuteForChannel (0)));
    CHECK (valueOf (d.getPreampMuteForChannel (1)));

    for (const int channel : { 0, 1 })
    {
        CAPTURE (channel);
        // Each setter must report success although the value is dropped: a gain of 0.5 is accepted
        // here and still reads 0.0 below.
        REQUIRE (d.setPreampGainForChannel (channel, utils::Level { 0.5f }).get());
        REQUIRE (d.setDspForChannel (channel, true).get());
        REQUIRE (d.setPhantomPowerForChannel (channel, true).get());
        REQUIRE (d.setDspPresetIndexForChannel (channel, 2).get());
        CHECK (valueOf (d.getPreampGainForChannel (channel)) == utils::Level { 0.0f });
        CHECK_FALSE (valueOf (d.getDspForChannel (channel)));
        CHECK_FALSE (valueOf (d.getPhantomPowerForChannel (channel)));
        CHECK (valueOf (d.getDspPresetIndexForChannel (channel)) == 0);
        CHECK_FALSE (valueOf (d.isAutoGainInProgressForChannel (channel)));
        CHECK (valueOf (d.getAutoGainResultForChannel (channel)) == ada::AutoGainResult::Failed);
    }

    CHECK (d.updateFirmwareSegment (ada::FirmwareSegment {}, ada::FirmwareImage (16)).get());
}

TEST_CASE ("A simulated device's headphones start as configured and then keep what is set")
{
    // GENERATE runs the whole test case once for each row, with a new device each time. An unset
    // configuration must behave like false.
    const auto [configured, expected] = GENERATE (table<std::optional<bool>, bool> ({ { std::nullopt, false }, { false, false }, { true, true } }));
    SimulatedDevice device ({ 0x8217, configured });

    CHECK (valueOf (device.handle.getHeadphoneMute()) == expected);
    // Setting the opposite of the starting value makes the write visible in every row, covering
    // both muting and unmuting.
    REQUIRE (device.handle.setHeadphoneMute (! expected).get());
    CHECK (valueOf (device.handle.getHeadphoneMute()) == ! expected);
}

TEST_CASE ("Each simulated device has a serial number of its own: \"virtual\" and 32 lower-case hexadecimal digits")
{
    SimulatedDevice first;
    SimulatedDevice second;
    const juce::String serial (valueOf (first.handle.getSerialNumber()));

    // 7 characters of "virtual" and 32 digits make 39.
    CHECK (serial.length() == 39);
    CHECK (serial.startsWith ("virtual"));
    CHECK (serial.substring (7).containsOnly ("0123456789abcdef"));
    CHECK (valueOf (second.handle.getSerialNumber()) != serial.toStdString());
    // The implementation's own accessor and the handle must give the same serial number.
    CHECK (first.implementation->getSerialNumberText() == serial.toStdString());
}

TEST_CASE ("Operations the simulated device does not answer fail with NotImplemented, named after the operation")
{
    SimulatedDevice device;
    auto& d = device.handle;

    // The operations return different types, so map drops the value and keeps the error, which
    // lets one table of Result<void> hold them all. Every operation has finished before the loop
    // starts.
    const std::vector<std::pair<std::string, ada::Result<void>>> failures {
        { "getProductName", d.getProductName().get().map ([] (auto&&) {}) },
        { "getInputs", d.getInputs().get().map ([] (auto&&) {}) },
        { "getClockSource", d.getClockSource().get().map ([] (auto&&) {}) },
        { "setClockSource", d.setClockSource (ada::Clock::Id {}).get() },
        { "getPreampGainRangeForChannel", d.getPreampGainRangeForChannel (0).get().map ([] (auto&&) {}) },
        { "setAutoGainTargetLevel", d.setAutoGainTargetLevel (utils::Level { 0.5f }).get() },
        { "getFilterParametersForChannel", d.getFilterParametersForChannel (0, 0).get().map ([] (auto&&) {}) },
        { "reset", d.reset().get() },
        { "restoreFactoryDefaults", d.restoreFactoryDefaults().get() },
        { "getEnvironmentVariable", d.getEnvironmentVariable ("serial_str").get().map ([] (auto&&) {}) },
        { "getEsp32FirmwareVersion", d.getEsp32FirmwareVersion().get().map ([] (auto&&) {}) },
        { "request", d.request (std::any {}).get().map ([] (auto&&) {}) },
    };

    for (const auto& [name, result] : failures)
    {
        CAPTURE (name);
        REQUIRE_FALSE (result.has_value());
        // The message is exactly the operation's name, so a failure tells the caller which call
        // was not answered.
        CHECK (std::string (result.error().what()) == name);
        CHECK (result.error().holds<ada::NotImplemented>());
    }
}

TEST_CASE ("A simulated device refuses channels other than its two preamp channels and keeps its state")
{
    SimulatedDevice device;
    auto& d = device.handle;
    // The two channels start with different values. The loopless table below writes true, so a bad
    // channel number that was clamped or wrapped onto channel 1 would show in the last check.
    REQUIRE (d.setPreampMuteForChannel (0, true).get());
    REQUIRE (d.setPreampMuteForChannel (1, false).get());

    // Covers the neighbours of the valid range 0 to 1 on both sides, and the extremes of int,
    // where arithmetic on the channel could overflow.
    const auto channel = GENERATE (-1, 2, 7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
    CAPTURE (channel);

    const std::vector<std::pair<const char*, ada::Result<void>>> results {
        { "setPreampMuteForChannel", d.setPreampMuteForChannel (channel, true).get() },
        { "getPreampMuteForChannel", d.getPreampMuteForChannel (channel).get().map ([] (bool) {}) },
        { "setPreampGainForChannel", d.setPreampGainForChannel (channel, utils::Level { 1.0f }).get() },
        { "getPreampGainForChannel", d.getPreampGainForChannel (channel).get().map ([] (utils::Level) {}) },
        { "setDspForChannel", d.setDspForChannel (channel, true).get() },
        { "getDspForChannel", d.getDspForChannel (channel).get().map ([] (bool) {}) },
        { "setDspPresetIndexForChannel", d.setDspPresetIndexForChannel (channel, 1).get() },
        { "getDspPresetIndexForChannel", d.getDspPresetIndexForChannel (channel).get().map ([] (int) {}) },
        { "setPhantomPowerForChannel", d.setPhantomPowerForChannel (channel, true).get() },
        { "getPhantomPowerForChannel", d.getPhantomPowerForChannel (channel).get().map ([] (bool) {}) },
        { "startAutoGainForChannel", d.startAutoGainForChannel (channel).get() },
        { "cancelAutoGainForChannel", d.cancelAutoGainForChannel (channel).get() },
        { "isAutoGainInProgressForChannel", d.isAutoGainInProgressForChannel (channel).get().map ([] (bool) {}) },
        { "getAutoGainResultForChannel", d.getAutoGainResultForChannel (channel).get().map ([] (ada::AutoGainResult) {}) },
    };

    for (const auto& [name, result] : results)
    {
        CAPTURE (name);
        // The message repeats the number as it was passed: for 7 it starts "Channel 7 is out of
        // range", for -1 "Channel -1 is out of range".
        CHECK (errorOf (result) == "Channel " + std::to_string (channel) + " is out of range: the simulated device has preamp channels 0 to 1");
    }

    CHECK (valueOf (d.getPreampMuteForChannel (0)));
    CHECK_FALSE (valueOf (d.getPreampMuteForChannel (1)));
}

TEST_CASE ("A simulated device's meters show random activity one second in three")
{
    // A fixed seed gives the same readings on every run.
    juce::Random random (1234);

    // The second is an argument, so a minute of meter activity is checked without waiting for it.
    for (int second = 0; second < 60; ++second)
    {
        CAPTURE (second);
        const auto readings = VirtualDevice::makeMeterReadings (second, random);
        REQUIRE (readings.size() == 100);

        auto active = false;
        for (const auto& reading : readings)
        {
            CHECK (reading.source == ada::ChannelId { 0 });
            CHECK (reading.destination == ada::ChannelId { 0 });
            CHECK (reading.level.getGain() >= 0.0f);
            CHECK (reading.level.getGain() < 1.25f);
            // One reading above zero is enough to make the second active; a quiet second needs all
            // 100 at exactly zero.
            active = active || reading.level.getGain() > 0.0f;
        }

        // Seconds 0, 3, 6 and so on up to 57 are active, 20 of the 60.
        CHECK (active == (second % 3 == 0));
    }

    SimulatedDevice device;
    // Through the handle only the number of readings is checked; their values were covered above.
    CHECK (valueOf (device.handle.getMeterLevels()).size() == 100);
}

TEST_CASE ("An automatic-gain run of a simulated device ends, as failed, 10 seconds after the latest start")
{
    // Declared before the device, so it is destroyed after the countdown that refers to it.
    supporttest::TestClock clock;
    SimulatedDevice device ({}, clock.factory());
    AutoGainEnds ends;
    device.handle.addListener (&ends);

    const auto startOn = [&] (int channel) {
        REQUIRE (device.handle.startAutoGainForChannel (channel).get());
        // The countdown is (re)armed on the message thread.
        const auto starts = clock.getCountdowns().front()->starts;
        // Waits for a new start, not for isArmed(): on a restart the countdown is still armed from
        // the first run, so isArmed() would be true too early.
        REQUIRE (apptest::runUntil ([&] { return clock.getCountdowns().front()->starts > starts; }));
    };

    const auto advanceAndSettle = [&] (double seconds) {
        // The countdown's end is called on this thread, but the listener hears of it on the
        // worker. Draining the worker afterwards means that ends is up to date when the caller
        // reads it.
        clock.advance (juce::RelativeTime::seconds (seconds));
        drain (device.handle);
    };

    SECTION ("one run")
    {
        startOn (0);
        advanceAndSettle (9.999);
        CHECK (ends.get().empty());

        // Cancelling does not stop the countdown: the run still ends when it runs out.
        REQUIRE (device.handle.cancelAutoGainForChannel (0).get());
        // Brings the clock to 10 seconds, the deadline itself, which already counts as run out.
        advanceAndSettle (0.001);
        CHECK (ends.get() == std::vector<std::pair<int, bool>> { { 0, false } });
        CHECK_FALSE (valueOf (device.handle.isAutoGainInProgressForChannel (0)));
        CHECK (valueOf (device.handle.getAutoGainResultForChannel (0)) == ada::AutoGainResult::Failed);

        // The deadline was cleared when the run ended, so a further minute adds no second call.
        advanceAndSettle (60.0);
        CHECK (ends.get().size() == 1);
    }

    SECTION ("a second start within 10 seconds restarts the countdown for the second channel")
    {
        // The first start sets the deadline to 10. The second, at 5, moves it to 15, so nothing
        // has ended at 14.999 and a single end, for channel 1, arrives at 15.
        startOn (0);
        advanceAndSettle (5.0);
        startOn (1);
        advanceAndSettle (9.999);
        CHECK (ends.get().empty());

        advanceAndSettle (0.001);
        CHECK (ends.get() == std::vector<std::pair<int, bool>> { { 1, false } });
    }

    // The listener is declared after the device and so is destroyed before it; it has to be
    // removed first.
    device.handle.removeListener (&ends);
}

TEST_CASE ("A simulated device that goes while its automatic gain runs is never reached by the run's end")
{
    supporttest::TestClock clock;

    SECTION ("destroyed on the message thread")
    {
        SimulatedDevice device ({}, clock.factory());
        REQUIRE (device.handle.startAutoGainForChannel (0).get());
        // Arming happens on the message thread after the start has returned. Without this wait the
        // device could go before there was a countdown to stop.
        REQUIRE (apptest::runUntil ([&] { return clock.anyArmed(); }));

        device.implementation.reset();

        // Stopped and released at once, on this thread.
        CHECK (clock.getCountdowns().empty());
        // Passes the old deadline with no countdown left, so no end may be called for the
        // destroyed device.
        clock.advance (juce::RelativeTime::seconds (10.0));
    }

    SECTION ("destroyed on another thread while the countdown runs out here")
    {
        // The end locks the device out of its destruction; whichever comes first, nothing is
        // posted to a worker that is going or gone.
        for (int round = 0; round < 50; ++round)
        {
            SimulatedDevice device ({}, clock.factory());
            AutoGainEnds ends;
            device.handle.addListener (&ends);
            REQUIRE (device.handle.startAutoGainForChannel (round % 2).get());
            REQUIRE (apptest::runUntil ([&] { return clock.anyArmed(); }));
            // Removed before the race starts, so the listener plays no part in the destruction on
            // the other thread.
            device.handle.removeListener (&ends);

            // Moving the pointer into the lambda leaves the thread with the fixture's reference,
            // so the reset there destroys the device. The lambda is mutable because reset changes
            // its capture.
            std::thread destroyer ([implementation = std::move (device.implementation)]() mutable { implementation.reset(); });
            // May call the end while the device is being destroyed. The countdown object itself
            // stays valid meanwhile, because it is released on this thread, which is busy here.
            clock.advance (juce::RelativeTime::seconds (10.0));
            // The message loop does not run during the join, so the device's destruction must not
            // wait for this thread, or both would hang.
            destroyer.join();

            // The countdown's release was handed to the message thread.
            REQUIRE (apptest::runUntil ([&] { return clock.getCountdowns().empty(); }));
        }
    }
}
