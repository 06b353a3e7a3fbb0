/*
 * Follows a device over a fake platform through its life: creation, mount, operations, platform
 * callbacks, strategy events, meter polling, unmount and destruction. The fixture's factory makes
 * strategies tied to a shared script; tests steer them through its flags and read its counters.
 * Operations through a handle are waited for with get(), while events are delivered on the
 * device's worker. Before checking events, a test therefore waits with eventually or runs an empty
 * task on the worker to flush what is queued. Most operations need mount first.
 */
#include "DeviceTestSupport.h"

#include "ada/Device.h"

#include <catch2/catch.hpp>

using testing::eventually;

namespace
{
// Owns everything one device needs. The script and the counters are declared before the device, so
// they are destroyed after it; the factory is given both.
struct Fixture
{
    std::shared_ptr<testing::FakePalDevice> platform = std::make_shared<testing::FakePalDevice>();
    testing::StrategyScript script;
    std::atomic<int> strategiesMade { 0 };
    // Atomic, like the count above, so that it may be raised on one thread and read on another.
    std::atomic<int> readyCalls { 0 };
    std::shared_ptr<ada::TavikDevice> device;

    // The product id and serial number are set before the device exists, so mount finds them in
    // place. With failingFactory set, mount returns but the device does not become ready.
    explicit Fixture (bool failingFactory = false)
    {
        platform->productId = 0x8216;
        platform->serialNumber = "P1234";
        device = ada::TavikDevice::create (platform, std::make_unique<testing::TestFactory> (script, strategiesMade, failingFactory));
        device->setReadyCallback ([this] { ++readyCalls; });
    }

    // A worker may still hold the device after the test's own handles went, and a device
    // whose last reference goes on its worker is deleted on a thread of its own after its
    // references expired; the strategy reads the script, so the script outlives it.
    ~Fixture()
    {
        // The fixture's own reference must go before the wait, or it would keep the strategy
        // alive. A test that has moved the device out leaves null here, and the reset does
        // nothing.
        device.reset();
        eventually ([&] { return script.strategiesAlive == 0; });
    }

    // The ready callback captures this, and the factory was given members of this object, so a
    // copy would share a device still tied to the original.
    Fixture (const Fixture&) = delete;
    Fixture& operator= (const Fixture&) = delete;

    ada::Device handle() const
    {
        return ada::Device (device);
    }
};

std::string errorText (const ada::Error& error)
{
    return error.what();
}
} // namespace

TEST_CASE ("A control-protocol device serves operations only while it is ready", "[tavik-device]")
{
    Fixture fixture;
    auto device = fixture.handle();

    // The device registers for platform callbacks when it is created, not when it is mounted, so
    // callbacks can arrive before it is ready.
    CHECK (fixture.platform->getDelegate() == fixture.device.get());

    SECTION ("before mount")
    {
        for (const auto& error : { device.getProductId().get().error(),
                                   device.getProductName().get().error(),
                                   device.getSerialNumber().get().error(),
                                   device.getEnvironmentVariables().get().error(),
                                   device.request (std::any {}).get().error() })
            CHECK (error.holds<ada::DeviceDisconnected>());

        // Creating the device makes no strategy; that waits for mount.
        CHECK (fixture.strategiesMade == 0);
    }

    SECTION ("after mount, then after unmount")
    {
        fixture.device->mount();

        // Checked without waiting: mount has finished initialising and announcing by the time it
        // returns.
        CHECK (fixture.readyCalls == 1);
        CHECK (fixture.script.initialised == 1);
        CHECK (fixture.script.meterReads == 1); // the priming read
        CHECK (device.getProductName().get().value() == "Test");

        // The counts are taken after mount. Changing the platform's id and then reading both
        // values shows that the answers come from what was read earlier: the id is still 0x8216
        // and neither count moves.
        const auto productIdReads = fixture.platform->productIdReads.load();
        const auto serialReads = fixture.platform->serialNumberReads.load();
        fixture.platform->productId = 0x9999;
        CHECK (device.getProductId().get().value() == 0x8216u);
        CHECK (device.getSerialNumber().get().value() == "P1234");
        CHECK (fixture.platform->productIdReads == productIdReads);
        CHECK (fixture.platform->serialNumberReads == serialReads);

        fixture.device->unmount();
        CHECK (device.getProductName().get().error().holds<ada::DeviceDisconnected>());
        // The remembered id is refused too, so having a value at hand does not let an unmounted
        // device answer.
        CHECK (device.getProductId().get().error().holds<ada::DeviceDisconnected>());

        // A second mount makes a new strategy and is not announced again.
        fixture.device->mount();
        CHECK (fixture.strategiesMade == 2);
        CHECK (fixture.readyCalls == 1);
        // Mounting again reads the id afresh, which is when the platform's change to 0x9999 shows.
        CHECK (device.getProductId().get().value() == 0x9999u);
    }

    SECTION ("after a failed initialisation")
    {
        // Needs a fixture of its own because the outer one was built with a factory that works.
        Fixture failing (true);
        auto failed = failing.handle();

        failing.device->mount(); // returns normally

        CHECK (failing.readyCalls == 0);
        CHECK_FALSE (failing.device->isReady());
        CHECK (failed.getProductName().get().error().holds<ada::DeviceDisconnected>());
        CHECK (failed.getProductId().get().error().holds<ada::DeviceDisconnected>());
    }
}

TEST_CASE ("Operations the device answers itself", "[tavik-device]")
{
    Fixture fixture;
    auto device = fixture.handle();
    fixture.device->mount();

    SECTION ("driver version from the driver-information command")
    {
        std::vector<unsigned> seen;
        // Plays the platform's side of the command. On entry responseSize holds the room in the
        // response buffer, recorded here as 220, and returning 0 reports success.
        fixture.platform->commandHandler = [&seen] (unsigned short category, unsigned short opcode, const void*, std::size_t size, void* response, std::size_t* responseSize) {
            seen = { category, opcode, static_cast<unsigned> (size), static_cast<unsigned> (*responseSize) };
            // Four 16-bit numbers, low byte first, starting at byte 20 of the response. The last
            // pair is 4 + 1 * 256 = 260, which shows that the high byte is used.
            const std::uint8_t version[] = { 1, 0, 2, 0, 3, 0, 4, 1 };
            std::memcpy (static_cast<std::uint8_t*> (response) + 20, version, sizeof (version));
            return 0;
        };

        CHECK (device.getDriverVersion().get().value() == "1.2.3.260");
        CHECK (seen == std::vector<unsigned> { 0x401, 18, 0, 220 });
    }

    SECTION ("sample rate")
    {
        // Zero is passed on as a valid rate; only a negative one turns into an error.
        const auto [platformRate, expected] = GENERATE (table<int, std::string> ({
            { 48000, "48000" },
            { 0, "0" },
            { -1, "Invalid sample rate" },
        }));

        fixture.platform->sampleRate = platformRate;
        auto result = device.getSampleRate().get();
        // Folds value and error into one string so that a single table column can hold either
        // outcome.
        CHECK ((result ? std::to_string (result->value) : errorText (result.error())) == expected);
    }

    SECTION ("setting the sample rate")
    {
        CHECK (device.setSampleRate (utils::Hertz { 96000 }).get().has_value());
        CHECK (errorText (device.setSampleRate (utils::Hertz { -44100 }).get().error()) == "Invalid sample rate");
        // The negative rate is missing from the list, so it was refused before the platform was
        // asked.
        CHECK (fixture.platform->sampleRatesSet == std::vector<unsigned> { 96000 });
    }

    SECTION ("reset")
    {
        CHECK (device.reset().get().has_value());
        CHECK (fixture.platform->resetCount == 1);

        // The one platform failure here that reaches the caller.
        fixture.platform->failReset = true;
        auto failed = device.reset().get();
        REQUIRE_FALSE (failed.has_value());
        CHECK (errorText (failed.error()) == "reset refused");
    }

    SECTION ("a request needs the strategy's metadata")
    {
        // The device is mounted here, so the refusal is about the metadata and not about being
        // disconnected.
        CHECK (errorText (device.request (std::any {}).get().error()) == "device does not have metadata");
    }

    SECTION ("phantom-power persistence and halo colours are not offered, ready or not")
    {
        for (auto* implementation : { static_cast<ada::Device::Implementation*> (fixture.device.get()) })
        {
            // These calls go straight to the implementation instead of through a handle, so the
            // test has to run them on the worker itself. The errors are brought back and checked
            // on the test's thread because Catch2 assertions are not thread-safe.
            auto results = testing::onWorker (*implementation, [implementation] { return std::vector<ada::Error> { implementation->getPhantomPowerPersist().error(),
                                                                                                                   implementation->setPhantomPowerPersist (true).error(),
                                                                                                                   implementation->getGainHaloColour (0).error(),
                                                                                                                   implementation->setGainHaloColour (0, {}).error() }; });
            for (const auto& error : results)
                CHECK (error.holds<ada::NotImplemented>());
        }
    }
}

TEST_CASE ("Platform callbacks reach the strategy and the listeners on the worker", "[tavik-device]")
{
    Fixture fixture;
    testing::EventRecorder recorder;
    auto device = fixture.handle();
    device.addListener (&recorder);

    SECTION ("nothing happens before the device is ready")
    {
        // Calls the delegate as the platform would, though mount has not run.
        fixture.platform->deliver ([] (Pal::DeviceDelegate& d) {
            d.sampleRateChanged();
            d.clockLockChanged();
            d.userDcpReceived (1u << 22);
        });

        testing::onWorker (*fixture.device, [] {});
        // The second pass covers work that a task posted while the first was being flushed.
        testing::onWorker (*fixture.device, [] {});
        CHECK (recorder.getEvents().empty());
        CHECK (fixture.script.notifications == 0);
    }

    SECTION ("once ready")
    {
        fixture.device->mount();
        // Changed after mount, so the expected "sampleRate 44100" shows that the event carries the
        // rate at the time of the callback.
        fixture.platform->sampleRate = 44100;

        fixture.platform->deliver ([] (Pal::DeviceDelegate& d) {
            d.sampleRateChanged();
            d.clockLockChanged();
            d.clockSourceChanged();
            // Bits 21 and 22 together. The strategy must receive the word whole, and it adds no
            // listener event of its own.
            d.userDcpReceived (0x00600000u);
        });

        REQUIRE (eventually ([&] { return recorder.getEvents().size() == 3; }));
        // Lock and source changes raise the same clock event, hence the repeated entry.
        CHECK (recorder.getEvents() == std::vector<std::string> { "sampleRate 44100", "clock 7", "clock 7" });
        CHECK (fixture.script.sampleRateHooks == 1);
        CHECK (fixture.script.lastNotification == 0x00600000u);

        // When the clock cannot be read, no clock event is raised. That callback is delivered
        // first, so a fourth event naming the sample rate shows that it was passed over.
        fixture.script.failClock = true;
        // A negative rate reaches listeners as 0, whereas getSampleRate reports it as an error.
        fixture.platform->sampleRate = -5;
        fixture.platform->deliver ([] (Pal::DeviceDelegate& d) {
            d.clockLockChanged();
            d.sampleRateChanged();
        });

        REQUIRE (eventually ([&] { return recorder.getEvents().size() == 4; }));
        CHECK (recorder.getEvents().back() == "sampleRate 0");
    }

    device.removeListener (&recorder);
}

TEST_CASE ("A strategy's events reach the owner's listeners in the order raised", "[tavik-device]")
{
    Fixture fixture;
    testing::EventRecorder recorder;
    auto device = fixture.handle();
    device.addListener (&recorder);
    fixture.device->mount();

    // This one call makes the test strategy raise two events, for channels 2 and 3, which is what
    // lets the test check their order.
    CHECK (device.setPreampMuteForChannel (2, true).get().has_value());
    CHECK (eventually ([&] { return recorder.getEvents().size() == 2; }));
    CHECK (recorder.getEvents() == std::vector<std::string> { "mute 2 1", "mute 3 0" });

    // Without an owner the same call works and tells nobody.
    testing::TestStrategy orphan (nullptr, fixture.script);
    CHECK (orphan.setPreampMuteForChannel (0, true).has_value());
    // Flushes the worker, so an event wrongly sent to this device would have arrived before the
    // count is checked.
    testing::onWorker (*fixture.device, [] {});
    CHECK (recorder.getEvents().size() == 2);

    device.removeListener (&recorder);
}

TEST_CASE ("Meters are polled at the strategy's rate", "[tavik-device]")
{
    Fixture fixture;
    testing::EventRecorder recorder;
    auto device = fixture.handle();
    device.addListener (&recorder);

    SECTION ("a strategy without a rate is never polled")
    {
        fixture.device->mount();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        testing::onWorker (*fixture.device, [] {});
        // The one read is the priming read made by mount. It raises no event either, although the
        // listener was already registered.
        CHECK (fixture.script.meterReads == 1);
        CHECK (recorder.count ("meters 1") == 0);
    }

    SECTION ("levels are raised each period")
    {
        // Set before mount, so the rate is in place when polling starts.
        fixture.script.meterRate = 200.0;
        fixture.device->mount();
        CHECK (eventually ([&] { return recorder.count ("meters 1") >= 3; }));
    }

    SECTION ("a failing read raises nothing and the next period polls again")
    {
        fixture.script.meterRate = 200.0;
        fixture.script.failMeters = true;
        fixture.device->mount();
        // One priming read and at least three polls. The priming read fails as well, and that does
        // not keep polling from starting.
        CHECK (eventually ([&] { return fixture.script.meterReads >= 4; }));
        CHECK (recorder.count ("meters 1") == 0);
    }

    SECTION ("polls do nothing once unmounted")
    {
        fixture.script.meterRate = 200.0;
        fixture.device->mount();
        fixture.device->unmount();
        // Lets a poll that was already queued finish before the count is taken; otherwise it could
        // be mistaken for a poll after unmount.
        testing::onWorker (*fixture.device, [] {});
        const auto reads = fixture.script.meterReads.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        // Flushes again, so a poll queued during the sleep would have shown in the count.
        testing::onWorker (*fixture.device, [] {});
        CHECK (fixture.script.meterReads == reads);
    }

    device.removeListener (&recorder);
}

TEST_CASE ("A device is released safely from any thread", "[tavik-device]")
{
    SECTION ("its last reference dropped on its own worker")
    {
        Fixture fixture;
        fixture.device->mount();
        auto platform = fixture.platform;

        // Fetched before the move below, which leaves fixture.device null.
        auto& worker = fixture.device->getTaskSequencer();
        // The task holds the last reference and drops it while running on the device's own worker.
        // The lambda is mutable because reset changes the captured pointer.
        worker.post ([last = std::move (fixture.device)]() mutable { last.reset(); });

        // The teardown runs on another thread, so the test waits for the delegate to be cleared,
        // the sign that the device has unregistered itself.
        CHECK (eventually ([&] { return platform->getDelegate() == nullptr; }));
    }

    SECTION ("its strategy raising events while it is deleted")
    {
        // Under AddressSanitizer: the event must land in a queue that still exists.
        Fixture fixture;
        // Makes the strategy raise an event from its own deletion, when the device that would
        // deliver it is going away too.
        fixture.script.raiseWhenDeleted = true;
        fixture.device->mount();
        auto platform = fixture.platform;

        fixture.device.reset();
        CHECK (platform->getDelegate() == nullptr);
    }

    SECTION ("while platform callbacks keep arriving")
    {
        // The outcome depends on how the threads interleave, so the race is run many times, each
        // with a new device.
        for (int round = 0; round < 20; ++round)
        {
            Fixture fixture;
            fixture.script.meterRate = 1000.0;
            fixture.device->mount();

            std::atomic<bool> stop { false };
            // Captures the fixture and the stop flag by reference, so it must be joined before
            // either goes out of scope. The check made while it runs is CHECK and not REQUIRE: an
            // exception leaving this scope with the thread still joinable would end the process.
            std::thread platformThread ([&] {
                while (! stop)
                    fixture.platform->deliver ([] (Pal::DeviceDelegate& d)
                                               {
                        d.userDcpReceived (1u << 21);
                        d.sampleRateChanged();
                        d.clockLockChanged();
}); });

            // Torn down once callbacks are flowing through to the strategy, not after a guess
            // at how long that takes (on a busy machine none had arrived in one round of ten).
            CHECK (eventually ([&] { return fixture.script.notifications > 0; }));
            // Released while the other thread is still delivering. The stop flag is set only
            // afterwards, so callbacks overlap the teardown.
            fixture.device.reset();
            stop = true;
            platformThread.join();

            // Read after the join, when no callback can still be in progress.
            CHECK (fixture.platform->getDelegate() == nullptr);
        }
    }
}
