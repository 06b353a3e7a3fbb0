#pragma once

// One device of the emulator's "appspace-test" model, mounted through the platform library's
// root driver on a fresh device directory, behind the application's proxy. Like the device
// library, it runs protocol work on a worker and hands every notification word to it.

#include "TempDeviceDir.h"

#include "Pal/DeviceDelegate.h"
#include "Pal/SystemDelegate.h"
#include "PalImpl/DiceDevice.h"
#include "PalImpl/DiceRootDriverWin.h"
#include "emulator/Emulator.h"
#include "emulator/appspace/AppSpaceDevice.h"
#include "tavik/PalDeviceProxy.h"

#include <utils/TaskSequencer.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace testing
{
class EmulatedProtocolDevice : private Pal::SystemDelegate
    , private Pal::DeviceDelegate
{
public:
    EmulatedProtocolDevice()
    {
        root.open();
        auto devices = root.devices();
        if (devices.empty())
            throw std::runtime_error ("the emulated device did not arrive");
        device = devices.front();
        proxy = std::make_unique<tavik::PalDeviceProxy> (device);
        model = std::dynamic_pointer_cast<emulator::AppSpaceDevice> (emu.control().device (device->deviceId()));
    }

    ~EmulatedProtocolDevice() override
    {
        root.close();
        settle();
    }

    /** Runs the function on the worker and returns its result. */
    template <typename Function>
    auto run (Function&& function)
    {
        return worker.post (std::forward<Function> (function)).get();
    }

    /** Lets the worker finish what is queued. */
    void settle()
    {
        worker.post ([] {}).wait();
    }

    /** Waits (generously) until the condition holds, letting the worker finish before each look. */
    bool eventually (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 3000; ++i)
        {
            settle();
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    /** Hands every notification word to the function, on the worker, until the returned
        guard goes: declare it after whatever the function uses. */
    [[nodiscard]] std::shared_ptr<void> listen (std::function<void (std::uint32_t)> function)
    {
        run ([this, function] { onWord = function; });
        return std::shared_ptr<void> (nullptr, [this] (void*) { run ([this] { onWord = nullptr; }); });
    }

    std::vector<emulator::LoggedCommand> commands (std::uint16_t category, std::optional<std::uint16_t> opcode = std::nullopt)
    {
        std::vector<emulator::LoggedCommand> result;
        for (auto& c : emu.control().commandLog())
            if (c.category == category && (! opcode || c.opcode == *opcode))
                result.push_back (c);
        return result;
    }

    emulator::ControlInterface& control()
    {
        return emu.control();
    }

    TempDeviceDir dir;
    emulator::Emulator emu { options() };
    utils::TaskSequencer worker;
    Pal::DiceRootDriverWin root { this, emu.controlPath() };
    std::shared_ptr<Pal::DiceDevice> device;
    std::unique_ptr<tavik::PalDeviceProxy> proxy;
    std::shared_ptr<emulator::AppSpaceDevice> model;

private:
    std::function<void (std::uint32_t)> onWord;

    static emulator::Emulator::Options options()
    {
        emulator::Emulator::Options o;
        o.model = "appspace-test";
        return o;
    }

    void deviceAdded (std::shared_ptr<Pal::Device> added) override
    {
        added->setDelegate (this);
    }
    void deviceRemoved (std::shared_ptr<Pal::Device> removed) override
    {
        removed->setDelegate (nullptr);
    }
    bool supportsUsb() override
    {
        return true;
    }
    bool supportsUsbDevice (unsigned) override
    {
        return true;
    }

    void userDcpReceived (unsigned bits) override
    {
        worker.post ([this, bits] {
            if (onWord)
                onWord (bits);
        });
    }
};
} // namespace testing
