/*
 * Brings an emulated interface to the point where a test can drive it and see both ends. The
 * constructor opens the root driver, which leads to deviceAdded() wrapping the found device; once
 * that is ready, it fetches the emulator's model of the same device and starts logging. Tests act
 * through handle, inspect the hardware through gain() and appSpace(), and collect events as
 * strings with events(). Work is queued on the device's worker, so settle() has to come before a
 * look at the results; gain() and events() call it themselves, appSpace() does not.
 */
#pragma once

// One emulated 4th-generation interface with an ESP32 coprocessor, mounted through the
// platform library's root driver on a fresh device directory and served by the device
// library's control-protocol device with the default strategy factory. Events reach a
// recording listener.

#include "TempDeviceDir.h"

#include "Pal/SystemDelegate.h"
#include "PalImpl/DiceDevice.h"
#include "PalImpl/DiceRootDriverWin.h"
#include "ada/Device.h"
#include "ada/DeviceListener.h"
#include "ada/TavikDevice.h"
#include "emulator/Emulator.h"
#include "emulator/models/Tressel4thGenEsp32Device.h"

#include <testing/Eventually.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing
{
/** Every event, as text. */
struct EventLog : ada::DeviceListener
{
    void mixerLevelChanged (ada::MixId mix, ada::ChannelId channel, const utils::Level& level) override
    {
        // Rounded to whole decibels so that tests can compare exact strings: a level of -6.02 dB
        // is logged as -6.
        add ("level", mix, channel, std::lround (level.getDecibels()));
    }
    void mixerPanChanged (ada::MixId mix, ada::ChannelId channel, ada::PanPosition pan) override
    {
        add ("pan", mix, channel, pan.getValue());
    }
    void mixerMuteChanged (ada::MixId mix, ada::ChannelId channel, bool on) override
    {
        add ("mute", mix, channel, on);
    }
    void mixerSoloChanged (ada::MixId mix, ada::ChannelId channel, bool on) override
    {
        add ("solo", mix, channel, on);
    }
    void mixerEffectiveMuteChanged (ada::MixId mix, ada::ChannelId channel, bool on) override
    {
        add ("effectiveMute", mix, channel, on);
    }
    void directMonitorChanged (ada::DirectMonitor value) override
    {
        add ("directMonitor", static_cast<int> (value));
    }
    void directMonitorEnabledChanged (bool on) override
    {
        add ("directMonitorEnabled", on);
    }
    void directMonitorModeChanged (ada::DirectMonitorMode mode) override
    {
        add ("directMonitorMode", static_cast<int> (mode));
    }
    void mainOutputLevelChanged (const utils::Level& level) override
    {
        add ("outputLevel", level.getGain());
    }
    void phantomPowerChanged (int channel, bool on) override
    {
        add ("phantom", channel, on);
    }
    void loopbackMirrorsDirectMonitorMixChanged (bool on) override
    {
        add ("mirrors", on);
    }
    void powerModeChanged (ada::PowerMode mode) override
    {
        add ("powerMode", static_cast<int> (mode));
    }
    void selectedInputChanged (int input) override
    {
        add ("selectedInput", input);
    }
    void videoCallModeEnabledChanged (bool on) override
    {
        add ("videoCall", on);
    }
    void firmwareSegmentUpdated (ada::FirmwareSegment segment) override
    {
        add ("updated", segment.name);
    }
    void firmwareSegmentUpdateFailed (ada::FirmwareSegment segment, ada::Error error) override
    {
        add ("failed", segment.name, error.what());
    }

    void hardwareControlChanged (const ada::HardwareControlEvent& event) override
    {
        // The angle is logged in whole thousandths, so 1.5708 becomes 1571. An event of a kind not
        // tested for here leaves no entry.
        if (const auto* button = std::get_if<ada::ButtonClicked> (&event))
            add ("button", button->button);
        else if (const auto* knob = std::get_if<ada::BoundedRotaryKnobPositionChanged> (&event))
            add ("knob", knob->knob, knob->minimum, knob->maximum, knob->position);
        else if (const auto* wheel = std::get_if<ada::ContinuousRotaryKnobAngleChanged> (&event))
            add ("wheel", wheel->knob, std::lround (wheel->angle * 1000.0f), wheel->firstWiper, wheel->secondWiper, wheel->direction);
    }

    // Joins the name and the values with spaces: a mute of channel 6 in mix 0 reads "mute 0 6 1",
    // since a bool streams as 1 or 0. The text is finished before the lock is taken, which keeps
    // the lock down to the push.
    template <typename... Args>
    void add (const char* name, Args... args)
    {
        std::ostringstream text;
        text << name;
        ((text << ' ' << format (args)), ...);
        std::lock_guard lock (mutex);
        events.push_back (text.str());
    }

    // Turns the id types into streamable numbers and passes other values through. A channel id
    // without an index prints as -1. The return type is deduced per T, which works because if
    // constexpr discards the other branches.
    template <typename T>
    static auto format (const T& value)
    {
        if constexpr (std::is_same_v<T, ada::MixId>)
            return value.value;
        else if constexpr (std::is_same_v<T, ada::ChannelId>)
            return value.getIndex().value_or (-1);
        else
            return value;
    }

    // Moves the events out and leaves the list empty, so an event is handed out once.
    std::vector<std::string> take()
    {
        std::lock_guard lock (mutex);
        return std::exchange (events, {});
    }

    std::mutex mutex;
    std::vector<std::string> events;
};

class Tressel4thGenEsp32Fixture : private Pal::SystemDelegate
{
public:
    explicit Tressel4thGenEsp32Fixture (std::uint32_t productId = 0, const std::string& modelName = "tressel-4th-esp32")
        : emu (options (productId, modelName))
    {
        root.open();
        if (! eventually ([this] { return device != nullptr && device->isReady(); }))
            throw std::runtime_error ("the emulated device did not become ready");

        // Finds the emulator's object by the id of the device the driver mounted. The cast gives
        // null for a model of another type, so modelName has to name one of this kind before
        // gain() or appSpace() can be used.
        model = std::dynamic_pointer_cast<emulator::Tressel4thGenEsp32Device> (emu.control().device (root.devices().front()->deviceId()));
        // Attached after the device is ready, which keeps the events of its start out of the log.
        handle.addListener (&log);
    }

    ~Tressel4thGenEsp32Fixture() override
    {
        // The log is the last member and so the first to be destroyed; it has to be detached
        // before that.
        handle.removeListener (&log);
        root.close();
    }

    /** Lets the device's worker finish what is queued (an operation is queued behind it). */
    void settle()
    {
        (void) handle.getProductId().get();
    }

    /** Events until the expected number have arrived (or a generous wait has passed). */
    std::vector<std::string> events (std::size_t expected)
    {
        // Collects across polls, because take() empties the log each time. The final settle and
        // drain after the loop also pick up events beyond the expected number, so a surplus one
        // shows up in the caller's comparison.
        std::vector<std::string> all;
        eventually ([&] {
            settle();
            for (auto& e : log.take())
                all.push_back (std::move (e));
            return all.size() >= expected;
        });
        settle();
        for (auto& e : log.take())
            all.push_back (std::move (e));
        return all;
    }

    /** Routes the three analogue inputs and the two playback channels to the five mixer inputs. */
    void routeToMixer()
    {
        std::vector<ada::Routing> routings;
        for (int i = 0; i < 5; ++i)
            routings.push_back ({ ada::ChannelId { i }, ada::ChannelId { 6 + i } });
        if (! handle.setRoutings (routings).get())
            throw std::runtime_error ("routing failed");
    }

    /** The hardware gain of one mixer input on one mixer output, 1.0 = unity. */
    float gain (int output, int input)
    {
        settle();
        // The gains form one flat table with eight inputs per output: output 1, input 2 is entry
        // 10. A stored 16384 is unity, so 8192 reads as 0.5. An index past the table throws.
        return static_cast<float> (model->gains().at (static_cast<std::size_t> (output * 8 + input))) / 16384.0f;
    }

    std::vector<std::uint8_t> appSpace()
    {
        return model->appSpace();
    }

    // The order of these members matters: root is built from emu's control path, so emu has to
    // come first, and destruction runs the other way round.
    TempDeviceDir dir;
    emulator::Emulator emu;
    std::shared_ptr<ada::TavikDevice> device;
    Pal::DiceRootDriverWin root { this, emu.controlPath() };
    // Starts out empty and is replaced in deviceAdded(). The driver is opened in the constructor's
    // body, when this member already exists.
    ada::Device handle { std::weak_ptr<ada::Device::Implementation> {} };
    std::shared_ptr<emulator::Tressel4thGenEsp32Device> model;
    EventLog log;

private:
    // Static because it runs in the initialiser list, before any member has been built.
    static emulator::Emulator::Options options (std::uint32_t productId, const std::string& modelName)
    {
        emulator::Emulator::Options o;
        o.model = modelName;
        o.modelOptions.productId = productId;
        return o;
    }

    void deviceAdded (std::shared_ptr<Pal::Device> added) override
    {
        device = ada::TavikDevice::create (added, std::make_unique<ada::DefaultTavikDeviceStrategyFactory>());
        handle = ada::Device (device);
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
};
} // namespace testing
