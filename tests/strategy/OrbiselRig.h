#pragma once

// An emulated Orbisel found by the device library through the platform library, for tests
// that drive the strategy as the application does: operations on an ada::Device handle,
// events through a listener, effects read back from the emulated device.

#include "TempDeviceDir.h"

#include "ada/Ada.h"
#include "ada/DeviceListener.h"
#include "emulator/Emulator.h"
#include "emulator/models/OrbiselDevice.h"

#include <catch2/catch.hpp>
#include <testing/Eventually.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orbiseltest
{
using testing::eventually;

class AcceptOrbisel : public ada::DeviceSupport
{
public:
    bool isProductSupported (unsigned productId) override
    {
        return productId == 0x8216 || productId == 0x8217;
    }
};

/** Every event as a short line, such as "phantom 1 on" or "gain 0 42". */
class EventLog : public ada::DeviceListener
{
public:
    void preampMuteChanged (int channel, bool muted) override
    {
        add ("mute " + std::to_string (channel) + (muted ? " on" : " off"));
    }
    void preampGainChanged (int channel, const utils::Level& level) override
    {
        add ("gain " + std::to_string (channel) + " " + std::to_string (static_cast<int> (std::lround (level.getDecibels()))));
    }
    void dspChanged (int channel, bool enabled) override
    {
        add ("dsp " + std::to_string (channel) + (enabled ? " on" : " off"));
    }
    void autoGainInProgressChanged (int channel, bool inProgress) override
    {
        add ("autogain " + std::to_string (channel) + (inProgress ? " on" : " off"));
    }
    void phantomPowerChanged (int channel, bool enabled) override
    {
        add ("phantom " + std::to_string (channel) + (enabled ? " on" : " off"));
    }
    void mixerLevelChanged (ada::MixId mix, ada::ChannelId channel, const utils::Level& level) override
    {
        add ("mixer " + std::to_string (mix.value) + " " + std::to_string (channel.getIndex().value_or (-1)) + " "
             + std::to_string (static_cast<int> (std::lround (level.getDecibels()))));
    }

    std::vector<std::string> events() const
    {
        std::lock_guard lock (mutex);
        return log;
    }

    void clear()
    {
        std::lock_guard lock (mutex);
        log.clear();
    }

    bool waitFor (const std::string& event)
    {
        return eventually ([&] {
            const auto all = events();
            return std::find (all.begin(), all.end(), event) != all.end();
        });
    }

private:
    void add (std::string line)
    {
        std::lock_guard lock (mutex);
        log.push_back (std::move (line));
    }

    mutable std::mutex mutex;
    std::vector<std::string> log;
};

struct OrbiselRig
{
    explicit OrbiselRig (emulator::OrbiselOptions options = {})
        : emulated (std::make_shared<emulator::OrbiselDevice> (options))
    {
        emulator::Emulator::Options emulatorOptions;
        emulatorOptions.devices = 0;
        emu = std::make_unique<emulator::Emulator> (emulatorOptions);
        deviceId = emu->addDevice (emulated);
        registry = ada::Ada::create (std::make_unique<AcceptOrbisel>());
        connect();
    }

    ~OrbiselRig()
    {
        if (device)
            device->removeListener (&log);
    }

    /** Waits for the device library to have the emulated device ready. */
    void connect()
    {
        auto found = registry->waitForDevice ([] (const ada::Device&) { return true; },
                                              30);
        REQUIRE (found.has_value());
        device.emplace (*found);
        device->addListener (&log);
    }

    /** Unplugs the device and plugs it in again: the device library builds a new strategy. */
    void reconnect()
    {
        device->removeListener (&log);
        device.reset();
        emu->control().removeDevice (deviceId);
        REQUIRE (eventually ([&] {
            return ! registry->waitForDevice ([] (const ada::Device&) { return true; },
                                              0);
        }));
        deviceId = emu->addDevice (emulated);
        connect();
    }

    ada::Device& operator*()
    {
        return *device;
    }

    ada::Device* operator->()
    {
        return &*device;
    }

    TempDeviceDir dir;
    std::shared_ptr<emulator::OrbiselDevice> emulated;
    std::unique_ptr<emulator::Emulator> emu;
    std::uint64_t deviceId = 0;
    std::shared_ptr<ada::Ada> registry;
    std::optional<ada::Device> device;
    EventLog log;
};

/** The value of an operation that must succeed. */
template <typename Async>
auto valueOf (Async&& async)
{
    const auto& result = async.get();

    if (! result)
        FAIL ("operation failed: " << result.error().what());

    if constexpr (std::is_void_v<typename std::decay_t<decltype (result)>::value_type>)
        return;
    else
        return *result;
}

/** The message of an operation that must fail. */
template <typename Async>
std::string errorOf (Async&& async)
{
    const auto& result = async.get();
    REQUIRE_FALSE (result.has_value());
    return result.error().what();
}

inline utils::Level dB (double decibels)
{
    return utils::Level { static_cast<float> (std::pow (10.0, decibels / 20.0)) };
}
} // namespace orbiseltest
