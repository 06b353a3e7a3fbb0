// A simulated device on the application's road: the registry mediator brings it in and takes
// it out, and the model and the device mediator treat it as an attached Orbisel.

#include "TestClock.h"

#include <DeviceRoad.h>

#include <orbisel/OrbiselDevice.h>

namespace
{
using orbisel::PreampRole;

bool attachedSimulatedDevice (apptest::DeviceRoad& road)
{
    auto* device = road.mediator->getCurrentDevice();
    return device != nullptr && device->isVirtual();
}
} // namespace

TEST_CASE ("A connected simulated device is attached to the model as an Orbisel, and disconnecting removes it")
{
    apptest::DeviceRoad road;
    road.createMediator();

    const auto [productId, type] = GENERATE (table<int, orbisel::deviceConstants::DeviceType> ({
        { 0x8217, orbisel::deviceConstants::DeviceType::orbiselTwo },
        { 0x8216, orbisel::deviceConstants::DeviceType::orbiselOne },
    }));
    CAPTURE (productId);

    road.mediator->connectVirtualDevice ({ productId, true });
    REQUIRE (road.waitForAttachedDevice());

    CHECK (road.model.getDeviceType() == type);
    CHECK (road.model.headphonesMuted());
    CHECK_FALSE (road.model.deviceNeedsUpdate());
    CHECK (road.model.getFirmwareVersion() == orbisel::firmwareConstant::embeddedFirmwareVersion);
    CHECK (attachedSimulatedDevice (road));

    road.mediator->disconnectVirtualDevice();
    REQUIRE (apptest::runUntil ([&] { return ! road.model.hasDevice(); }));
    CHECK (road.mediator->getCurrentDevice() == nullptr);

    // With nothing attached there is nothing to remove.
    road.mediator->disconnectVirtualDevice();
}

TEST_CASE ("A simulated device the application does not support is announced but not attached")
{
    apptest::DeviceRoad road;
    road.createMediator();

    // The registry announced it before connectVirtualDevice returned; an attachment would
    // already be queued on the message thread.
    road.mediator->connectVirtualDevice ({ 0x33303, std::nullopt });
    apptest::runFor (100);
    CHECK_FALSE (road.model.hasDevice());

    // A supported one that follows is attached.
    road.mediator->connectVirtualDevice ({ 0x8217, std::nullopt });
    REQUIRE (road.waitForAttachedDevice());
}

TEST_CASE ("A second simulated device is kept back while the first is attached")
{
    apptest::DeviceRoad road;
    road.createMediator();

    road.mediator->connectVirtualDevice ({ 0x8217, false });
    REQUIRE (road.waitForAttachedDevice());
    const auto first = road.mediator->getCurrentDevice()->getId();

    road.mediator->connectVirtualDevice ({ 0x8216, true });
    apptest::runFor (100);
    CHECK (road.mediator->getCurrentDevice()->getId() == first);
    CHECK (road.model.getDeviceType() == orbisel::deviceConstants::DeviceType::orbiselTwo);
}

TEST_CASE ("Disconnecting a simulated device leaves a real device attached")
{
    apptest::DeviceRoad road;
    road.startEmulator ({ "--model", "orbisel-two" });
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());
    REQUIRE_FALSE (road.mediator->getCurrentDevice()->isVirtual());
    const auto real = road.mediator->getCurrentDevice()->getId();

    road.mediator->disconnectVirtualDevice();
    apptest::runFor (100);
    REQUIRE (road.model.hasDevice());
    CHECK (road.mediator->getCurrentDevice()->getId() == real);
}

TEST_CASE ("The application records an automatic-gain run of a simulated device as failed when it ends, 10 seconds on")
{
    apptest::DeviceRoad road;
    road.createMediator();

    const auto runAutoGain = [&road] (const PreampRole role) {
        road.model.startAutoGain (role);
        REQUIRE (road.model.isAutoGainInProgress (role));
    };

    SECTION ("on a clock the test moves")
    {
        supporttest::TestClock clock;
        road.mediator->getRegistry().addDevice (std::make_unique<orbisel::VirtualDevice> (orbisel::VirtualDeviceConfig {}, clock.factory()));
        REQUIRE (road.waitForAttachedDevice());

        runAutoGain (PreampRole::guest);
        REQUIRE (apptest::runUntil ([&] { return clock.anyArmed(); }));

        clock.advance (juce::RelativeTime::seconds (9.999));
        apptest::runFor (100);
        CHECK (road.model.isAutoGainInProgress (PreampRole::guest));

        clock.advance (juce::RelativeTime::seconds (0.001));
        REQUIRE (apptest::runUntil ([&] { return ! road.model.isAutoGainInProgress (PreampRole::guest); }));
        CHECK (road.model.getAutoGainExitStatus (PreampRole::guest) == orbisel::AutoGainExitStatus::failure);
        CHECK_FALSE (road.model.isAutoGainInProgress (PreampRole::host));

        // The device goes with the registry, off this thread; its countdown is released here,
        // and it refers to the clock.
        road.mediator.reset();
        REQUIRE (apptest::runUntil ([&] { return clock.getCountdowns().empty(); }));
    }

    SECTION ("in real time")
    {
        road.mediator->connectVirtualDevice ({});
        REQUIRE (road.waitForAttachedDevice());

        const auto started = juce::Time::getMillisecondCounterHiRes();
        runAutoGain (PreampRole::host);

        // The guard only stops a hang; the end can come late on a busy machine, never early
        // (but for the framework timer's whole milliseconds, counted from its own ticks).
        REQUIRE (apptest::runUntil ([&] { return ! road.model.isAutoGainInProgress (PreampRole::host); }, 120000));
        CHECK (juce::Time::getMillisecondCounterHiRes() - started >= 9950.0);
        CHECK (road.model.getAutoGainExitStatus (PreampRole::host) == orbisel::AutoGainExitStatus::failure);
    }
}
