/*
 * Provides two ways to put the 3rd-generation code in front of an emulated interface.
 * StrategyFixture builds the strategy by hand on a platform device, for tests that look at
 * app-space bytes and commands. DeviceFixture lets the device library find the interface and
 * attaches an EventRecorder, for tests of the whole path up to the listener. Both constructors
 * return only once a device has appeared, and both destructors take things down from the user to
 * the used. The delegate and the recorder guard their data with a mutex, as callbacks can arrive
 * while the test is reading.
 */
#pragma once

#include "TempDeviceDir.h"

#include "ada/Ada.h"
#include "ada/DeviceListener.h"
#include "ada/strategies/tressel3/Tressel3rdGenTavikDeviceStrategy.h"
#include "emulator/Emulator.h"
#include "emulator/models/Tressel3rdGenDevice.h"

#include <Pal/System.h>
#include <Pal/SystemDelegate.h>
#include <tavik/PalDeviceProxy.h>

#include <catch2/catch.hpp>
#include <testing/Eventually.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tressel3test
{
using testing::eventually;

inline emulator::Emulator::Options modelOptions (const std::string& model)
{
    emulator::Emulator::Options options;
    options.model = model;
    return options;
}

/** Keeps the devices the platform library offers. */
struct KeepingDelegate : Pal::SystemDelegate
{
    // The shared pointer is stored, so the device object stays alive for as long as the list holds
    // it.
    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        std::lock_guard lock (mutex);
        devices.push_back (std::move (device));
    }

    // Removals are ignored on purpose of the list's role: a device that has gone stays in it, and
    // first() may still return it.
    void deviceRemoved (std::shared_ptr<Pal::Device>) override
    {
    }

    bool supportsUsb() override
    {
        return true;
    }

    bool supportsUsbDevice (unsigned) override
    {
        return true;
    }

    // Null until a device has been offered, which is the condition the fixtures poll for. The
    // pointer is a copy, so it stays valid after the lock is released.
    std::shared_ptr<Pal::Device> first()
    {
        std::lock_guard lock (mutex);
        return devices.empty() ? nullptr : devices.front();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<Pal::Device>> devices;
};

/** An emulated 3rd-generation interface on a fresh device directory, and the strategy made
    for it over the platform device's proxy, without an owner (so it raises no events). */
struct StrategyFixture
{
    explicit StrategyFixture (const std::string& model = "tressel3-0x8210")
        : emu (modelOptions (model))
    {
        system = Pal::System::createSystem (&delegate);
        REQUIRE (eventually ([this] { return delegate.first() != nullptr; }));
        // The strategy is given a reference to the proxy, so the proxy must be made first and must
        // outlive it.
        proxy = std::make_unique<tavik::PalDeviceProxy> (delegate.first());
        strategy = std::make_unique<ada::Tressel3rdGenTavikDeviceStrategy> (*proxy, nullptr);
    }

    ~StrategyFixture()
    {
        // The strategy goes first because it refers to the proxy. The proxy and the kept devices
        // follow, and then the system, while the delegate it points to still exists as a member.
        strategy.reset();
        proxy.reset();
        delegate.devices.clear();
        system.reset();
    }

    // The cast gives null for a device of another type, and the result is dereferenced straight
    // away, so use the fixture with 3rd-generation models only.
    emulator::Tressel3rdGenDevice& device()
    {
        return *std::dynamic_pointer_cast<emulator::Tressel3rdGenDevice> (emu.control().device (emu.control().deviceIds().front()));
    }

    /** App-space exchanges (category 0x800) of one command, in order. */
    std::vector<emulator::LoggedCommand> appSpaceCommands (std::uint16_t opcode)
    {
        std::vector<emulator::LoggedCommand> found;
        for (auto& command : emu.control().commandLog())
            if (command.category == 0x800 && command.opcode == opcode)
                found.push_back (command);
        return found;
    }

    // Members are built in this order and destroyed in reverse, so the directory is there before
    // the emulator starts and is removed after it has stopped.
    TempDeviceDir dir;
    emulator::Emulator emu;
    KeepingDelegate delegate;
    std::shared_ptr<Pal::System> system;
    std::unique_ptr<tavik::PalDeviceProxy> proxy;
    std::unique_ptr<ada::Tressel3rdGenTavikDeviceStrategy> strategy;
};

/** Records device events as short words ("air:1:on"), in order. */
class EventRecorder : public ada::DeviceListener
{
public:
    void phantomPowerChanged (int channel, bool enabled) override
    {
        record ("phantom:" + std::to_string (channel) + (enabled ? ":on" : ":off"));
    }

    void airChanged (int channel, bool enabled) override
    {
        record ("air:" + std::to_string (channel) + (enabled ? ":on" : ":off"));
    }

    void inputTypeChanged (int channel, ada::InputType type) override
    {
        // Any type other than Instrument is written as "line", so a microphone event could not be
        // told apart here.
        record ("input:" + std::to_string (channel) + (type == ada::InputType::Instrument ? ":instrument" : ":line"));
    }

    void directMonitorChanged (ada::DirectMonitor mode) override
    {
        record ("monitor:" + std::to_string (static_cast<int> (mode)));
    }

    // Meter reports keep coming, so they are counted apart and only the latest is kept. Among the
    // events they would upset the exact lists that take() is compared with.
    void meterLevelsChanged (const std::vector<ada::MeterLevel>& levels) override
    {
        std::lock_guard lock (mutex);
        ++meterEvents;
        lastMeters = levels;
        changed.notify_all();
    }

    /** Waits until exactly this many events have arrived (more would show up in the
        comparison), then returns them and forgets them. */
    std::vector<std::string> take (std::size_t count)
    {
        std::unique_lock lock (mutex);
        // Wakes as soon as count events are there, and gives up without an error after 30 seconds.
        // The caller then gets a shorter list and its comparison fails.
        changed.wait_for (lock, std::chrono::seconds (30), [&] { return events.size() >= count; });
        // Whatever else is already queued behind them arrives within a few worker turns.
        lock.unlock();
        // The lock is released during the pause, since record() needs it to add late events.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        lock.lock();
        auto result = std::move (events);
        // A moved-from vector has no specified content, so it is emptied explicitly before the
        // next events are added.
        events.clear();
        return result;
    }

    int getMeterEvents()
    {
        std::lock_guard lock (mutex);
        return meterEvents;
    }

    std::vector<ada::MeterLevel> getLastMeters()
    {
        std::lock_guard lock (mutex);
        return lastMeters;
    }

private:
    void record (std::string event)
    {
        std::lock_guard lock (mutex);
        events.push_back (std::move (event));
        changed.notify_all();
    }

    // Guards the event list, the meter count and the last meters.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    int meterEvents = 0;
    std::vector<ada::MeterLevel> lastMeters;
};

/** Accepts every product. */
struct AnyProduct : ada::DeviceSupport
{
    bool isProductSupported (unsigned) override
    {
        return true;
    }
};

/** The emulated interface found end to end through the device library, with a listener. */
struct DeviceFixture
{
    explicit DeviceFixture (const std::string& model = "tressel3-0x8210")
        : emu (modelOptions (model))
    {
        registry = ada::Ada::create (std::make_unique<AnyProduct>());
        auto found = registry->waitForDevice ([] (const ada::Device&) { return true; }, 30);
        REQUIRE (found.has_value());
        device.emplace (*found);
        // Events raised before this point are not recorded, so tests start with whatever happens
        // after discovery.
        device->addListener (&recorder);
    }

    ~DeviceFixture()
    {
        // The recorder is the last member and so the first to be destroyed; it has to be detached
        // before that. The device always holds a value here, because a failed REQUIRE in the
        // constructor throws and this destructor then does not run.
        device->removeListener (&recorder);
        device.reset();
        registry.reset();
    }

    emulator::Tressel3rdGenDevice& emulated()
    {
        return *std::dynamic_pointer_cast<emulator::Tressel3rdGenDevice> (emu.control().device (emu.control().deviceIds().front()));
    }

    TempDeviceDir dir;
    emulator::Emulator emu;
    std::shared_ptr<ada::Ada> registry;
    std::optional<ada::Device> device;
    EventRecorder recorder;
};
} // namespace tressel3test
