/*
 * Test support that runs a DiceRootDriverWin against an emulated driver and records what it
 * reports. PalFixture starts the emulator, then builds root on the emulator's control path with
 * system as its delegate. When a device is offered, system attaches a fresh
 * RecordingDeviceDelegate, which turns the device's callbacks into strings. A test can then block
 * in the waitFor methods or poll with eventually. Each recorder guards its lists with its own
 * mutex and signals a condition variable, so callbacks may arrive on a different thread from the
 * one that waits.
 */
#pragma once

#include "TempDeviceDir.h"

#include "Pal/DeviceDelegate.h"
#include "Pal/SystemDelegate.h"
#include "PalImpl/DiceDevice.h"
#include "PalImpl/DiceRootDriverWin.h"
#include "emulator/Emulator.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Records every callback of one device, in order, as short words ("mount", "user:200000").
class RecordingDeviceDelegate : public Pal::DeviceDelegate
{
public:
    void mount() override
    {
        record ("mount");
    }
    void unmount() override
    {
        record ("unmount");
    }
    // The operation number comes before the percentage, so operation 1 at 50 percent is recorded
    // as "progress:1:50".
    void firmwareProgress (unsigned percent, FirmwareOperation operation) override
    {
        record ("progress:" + std::to_string (static_cast<int> (operation)) + ":" + std::to_string (percent));
    }
    void sampleRateChanged() override
    {
        record ("sampleRate");
    }
    void clockSourceChanged() override
    {
        record ("clockSource");
    }
    void clockLockChanged() override
    {
        record ("clockLock");
    }
    void bufferSizeChanged() override
    {
        record ("bufferSize");
    }
    void userDcpReceived (unsigned bits) override
    {
        // A 32-bit value needs at most eight hex digits and a terminator, so 16 bytes are enough.
        // There is no 0x prefix or padding: 0x200000 becomes "user:200000".
        char text[16];
        std::snprintf (text, sizeof (text), "%x", bits);
        record (std::string ("user:") + text);
    }

    // Returns a copy taken under the lock, so the caller can walk it while callbacks go on
    // recording.
    std::vector<std::string> events() const
    {
        std::lock_guard lock (mutex);
        return recorded;
    }

    void clear()
    {
        std::lock_guard lock (mutex);
        recorded.clear();
    }

    // Waits (generously) until an event is recorded; false if it never came.
    bool waitFor (const std::string& event)
    {
        // The predicate searches the whole history, so an event recorded before the call returns
        // true at once. To wait for a new occurrence, call clear() before provoking it.
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (30), [&] { return std::find (recorded.begin(), recorded.end(), event) != recorded.end(); });
    }

    int count (const std::string& event) const
    {
        std::lock_guard lock (mutex);
        return static_cast<int> (std::count (recorded.begin(), recorded.end(), event));
    }

private:
    void record (std::string event)
    {
        std::lock_guard lock (mutex);
        recorded.push_back (std::move (event));
        changed.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> recorded;
};

// Attaches a recording delegate to every device it is offered.
class RecordingSystemDelegate : public Pal::SystemDelegate
{
public:
    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        auto* dice = dynamic_cast<Pal::DiceDevice*> (device.get());
        std::lock_guard lock (mutex);
        if (throwOnAdd)
        {
            // The id is noted before the throw, so a refused device still shows up in added but
            // gets no recorder in delegates.
            added.push_back (dice->deviceId());
            throw std::runtime_error ("refused by the test");
        }
        // A device that returns under the same id gets a new recorder with an empty history. The
        // old one lives on only while somebody else holds its shared_ptr.
        auto& d = delegates[dice->deviceId()];
        d = std::make_shared<RecordingDeviceDelegate>();
        // The device is given a raw pointer, so the map entry is what keeps the recorder alive.
        device->setDelegate (d.get());
        added.push_back (dice->deviceId());
        changed.notify_all();
    }

    void deviceRemoved (std::shared_ptr<Pal::Device> device) override
    {
        auto* dice = dynamic_cast<Pal::DiceDevice*> (device.get());
        // Detaches the recorder but leaves its map entry, so delegateOf still gives the events
        // recorded up to the removal.
        device->setDelegate (nullptr);
        std::lock_guard lock (mutex);
        removed.push_back (dice->deviceId());
        changed.notify_all();
    }

    bool supportsUsb() override
    {
        return usb;
    }

    // Returns null for an id that was never accepted, because operator[] then inserts an empty
    // entry.
    std::shared_ptr<RecordingDeviceDelegate> delegateOf (std::uint64_t id)
    {
        std::lock_guard lock (mutex);
        return delegates[id];
    }

    bool waitForRemoved (std::uint64_t id)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (30), [&] { return std::find (removed.begin(), removed.end(), id) != removed.end(); });
    }

    // Counts every offer so far, including repeats of one id, and not the devices present now.
    bool waitForAdded (std::size_t count)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (30), [&] { return added.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, std::shared_ptr<RecordingDeviceDelegate>> delegates;
    std::vector<std::uint64_t> added, removed;
    bool usb = true;
    bool throwOnAdd = false;
};

// An emulated root driver on a fresh device directory, and a root driver for it.
struct PalFixture
{
    explicit PalFixture (unsigned devices = 1)
        : emu (withDevices (devices))
    {
    }

    static emulator::Emulator::Options withDevices (unsigned devices)
    {
        emulator::Emulator::Options options;
        options.devices = devices;
        return options;
    }

    emulator::ControlInterface& control()
    {
        return emu.control();
    }

    std::shared_ptr<Pal::DiceDevice> firstDevice()
    {
        auto list = root.devices();
        return list.empty() ? nullptr : list.front();
    }

    // Runs until the condition holds (generous bound; only guards against hangs).
    static bool eventually (const std::function<bool()>& condition)
    {
        // 3000 rounds of 10 ms give about 30 seconds, plus the time spent in the condition itself.
        for (int i = 0; i < 3000; ++i)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return condition();
    }

    std::vector<emulator::LoggedCommand> commandsOf (Pal::CommandCategory category, std::uint16_t opcode)
    {
        std::vector<emulator::LoggedCommand> result;
        for (auto& c : control().commandLog())
            if (c.category == static_cast<std::uint16_t> (category) && c.opcode == opcode)
                result.push_back (c);
        return result;
    }

    // The order of these members matters: root uses the address of system and the control path of
    // emu, so it is built after them and destroyed before them.
    TempDeviceDir dir;
    emulator::Emulator emu;
    RecordingSystemDelegate system;
    Pal::DiceRootDriverWin root { &system, emu.controlPath() };
};
