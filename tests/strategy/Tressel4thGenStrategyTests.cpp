// The 4th-generation strategy driven end to end: device handle, control-protocol device,
// strategy, platform library, and the emulated interface over its socket.

#include "TempDeviceDir.h"

#include "ada/Ada.h"
#include "ada/Device.h"
#include "ada/DeviceListener.h"
#include "ada/strategies/tressel4/Tressel4thGenSupport.h"
#include "emulator/Emulator.h"
#include "emulator/models/Tressel4thGenDevice.h"

#include <Pal/DriverInterface.h>
#include <tavik/appspace/Schema.h>
#include <tavik/metadata/Metadata.h>

#include <catch2/catch.hpp>
#include <testing/Eventually.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

using emulator::Tressel4thGenDevice;
using Variant = Tressel4thGenDevice::Variant;

namespace
{
// Accepts every product id, so tests can give the emulated device whichever id they need,
// including one that does not belong to its variant.
class AnyProduct : public ada::DeviceSupport
{
public:
    bool isProductSupported (unsigned) override
    {
        return true;
    }
};

using testing::eventually;

/** Records the events of one device as short words, e.g. "airMode 0 0". */
class Events : public ada::DeviceListener
{
public:
    void airModeChanged (int channel, ada::AirMode mode) override
    {
        record ("airMode " + std::to_string (channel) + " " + std::to_string (static_cast<int> (mode)));
    }
    void clipSafeEnabledChanged (int channel, bool enabled) override
    {
        record ("clipSafe " + std::to_string (channel) + " " + std::to_string (enabled));
    }
    void autoGainInProgressChanged (int channel, bool running) override
    {
        record ("autoGain " + std::to_string (channel) + " " + std::to_string (running));
    }
    void routingsChanged (const std::vector<ada::Routing>& routings) override
    {
        record ("routings " + std::to_string (routings.size()));
    }
    void sampleRateChanged (utils::Hertz rate) override
    {
        record ("rate " + std::to_string (rate.value));
    }

    // Empties the list while returning it. Tests also call it just to discard words from their
    // setup.
    std::vector<std::string> take()
    {
        const std::lock_guard lock (mutex);
        return std::exchange (words, {});
    }

    // Leaves the words in place, so a test can wait for the last word it expects and then take()
    // the whole list. Returns false if the word does not come in time.
    bool waitFor (const std::string& word)
    {
        return eventually ([&] {
            // Locked anew for each poll, so that events can be recorded between polls.
            const std::lock_guard lock (mutex);
            return std::find (words.begin(), words.end(), word) != words.end();
        });
    }

private:
    void record (std::string word)
    {
        const std::lock_guard lock (mutex);
        words.push_back (std::move (word));
    }

    // Guards words, which the library's callbacks fill while the test reads them.
    std::mutex mutex;
    std::vector<std::string> words;
};

// Rig adds a model it built itself and keeps a pointer to it, so the emulator must not create one
// of its own.
emulator::Emulator::Options withoutDevices()
{
    emulator::Emulator::Options options;
    options.devices = 0;
    return options;
}

/** One emulated interface found through the device library. */
struct Rig
{
    /** prepare runs once the emulated device is there, before the device library finds it. */
    explicit Rig (Tressel4thGenDevice::Options options,
                  std::optional<emulator::AppSpaceModel> appSpaceModel = {},
                  const std::function<void (Rig&)>& prepare = {})
        : model (appSpaceModel ? std::make_shared<Tressel4thGenDevice> (options, *appSpaceModel)
                               : std::make_shared<Tressel4thGenDevice> (options))
    {
        // The device has to be in place before the registry looks for it.
        emu.addDevice (model);

        // The strategy reads and may change device state while it is being built. State that
        // should influence that has to be set here; after the constructor it is too late.
        if (prepare)
            prepare (*this);

        registry = ada::Ada::create (std::make_unique<AnyProduct>());
        // The predicate takes the first device that turns up, which is enough because the emulator
        // holds a single one.
        auto found = registry->waitForDevice ([] (const ada::Device&) { return true; },
                                              30);
        REQUIRE (found);
        device.emplace (*found);
        // Listening starts after the device has been found, so events holds nothing from before
        // that point.
        device->addListener (&events);
    }

    static Tressel4thGenDevice::Options variant (Variant v)
    {
        Tressel4thGenDevice::Options options;
        options.variant = v;
        options.autoGainDuration.reset(); // runs end when the test says
        return options;
    }

    explicit Rig (Variant v)
        : Rig (variant (v))
    {
    }

    /** Waits until the device's value has come back through its notification. */
    template <typename Read, typename Value>
    bool reads (Read read, Value expected)
    {
        // A read that fails counts as not there yet and is tried again, so an error on the way
        // does not end the wait. The value is read afresh on each poll.
        return eventually ([&] {
            const auto value = read();
            return value && *value == expected;
        });
    }

    /** Clock-source commands the device received. Other commands (reads after an earlier
        notification, meter polls) may reach it at any time. */
    std::size_t clockSourceCommands()
    {
        // Counts the whole log since the emulator started. Tests therefore take a count before an
        // action and compare it with the count afterwards.
        const auto log = emu.control().commandLog();
        return static_cast<std::size_t> (std::count_if (log.begin(), log.end(), [] (const auto& command) {
            return command.category == static_cast<std::uint16_t> (Pal::CommandCategory::RootDriver)
                   && command.opcode == static_cast<std::uint16_t> (Pal::RootCommand::SetClockSource);
        }));
    }

    // Members are destroyed from the bottom up: the device handle and the registry go before the
    // events they report to and before the emulator they talk to. The handle is optional because
    // it can be filled only once a device has been found.
    TempDeviceDir dir;
    emulator::Emulator emu { withoutDevices() };
    std::shared_ptr<Tressel4thGenDevice> model;
    Events events;
    std::shared_ptr<ada::Ada> registry;
    std::optional<ada::Device> device;
};

std::string errorOf (const ada::Error& error)
{
    return error.what();
}

// Whole decibels, so that levels can be compared with == instead of a tolerance on the gain.
int storedDb (const utils::Level& level)
{
    return ada::tressel4::storedDecibelsFromLevel (level);
}

utils::Level dB (double decibels)
{
    return utils::Level { utils::Decibels { decibels } };
}

/** The packed model's document, changed by the caller and packed again. */
emulator::AppSpaceModel withDocument (Variant variant, const std::function<void (juce::var&)>& change)
{
    // Changes the description alone. The member layout and the rest of the model stay as they
    // were, so a change has to refer to elements that exist there.
    auto model = Tressel4thGenDevice::appSpaceModel (variant);
    const auto decoded = tavik::metadata::decodeMetadataBlob (0, juce::MemoryBlock (model.metadataBlob.data(), model.metadataBlob.size()));
    auto document = decoded.document;
    change (document);
    model.metadataBlob = tavik::metadata::encodeMetadataBlob (juce::JSON::toString (document, true)).toStdString();
    return model;
}

// A juce::var that holds an object shares it rather than copying it. Setting a property through
// the returned value therefore changes the caller's document, which withDocument() relies on.
juce::var controlsOf (juce::var& document, int source)
{
    return document["device-specification"]["sources"][source]["controls"];
}
} // namespace

TEST_CASE ("The emulated interfaces lay out their app space as their metadata says", "[tressel4]")
{
    for (const auto variant : { Variant::solo, Variant::fourInFour })
    {
        const auto model = Tressel4thGenDevice::appSpaceModel (variant);
        const auto decoded = tavik::metadata::decodeMetadataBlob (model.metadataVersion, juce::MemoryBlock (model.metadataBlob.data(), model.metadataBlob.size()));
        REQUIRE (decoded.error.isEmpty());

        const tavik::appspace::Schema schema (decoded.document);
        // The loop below starts from the emulator's list, so on its own it would miss a member
        // that exists in the metadata alone. The equal count closes that gap.
        CHECK (schema.members.size() == model.members.size());

        for (const auto& layout : model.members)
        {
            CAPTURE (layout.name);
            const auto member = schema.findMember (layout.name);
            REQUIRE (member);
            // The library finds its members through the metadata while the emulator uses its own
            // offsets. If the two disagreed, a write would land on another member's bytes, and the
            // byte checks in the other tests would mean nothing.
            CHECK (member->range.begin == layout.offset);
            CHECK (member->range.end == layout.end());
            CHECK (member->notifyDevice == layout.notifyDevice);
            CHECK (member->notifyClient == layout.notifyClient);
        }
    }
}

TEST_CASE ("Identity, firmware and channels come from the device's own description", "[tressel4]")
{
    Rig rig (Variant::fourInFour);
    auto& device = *rig.device;

    CHECK (device.getProductName().get().value() == "Tressel 4i4 4th Gen");
    CHECK (device.getFirmwareVersion().get().value() == "2081.12");
    CHECK_FALSE (device.getFirmwareIsEncrypted().get().value());
    // This variant has no ESP32 member in its description, so the query fails with the name of the
    // member it looked for.
    CHECK (errorOf (device.getEsp32FirmwareVersion().get().error()) == "Member espSpace does not exist");

    const auto inputs = device.getInputs().get().value();
    REQUIRE (inputs.size() == 16);
    // Ids follow the position in the list: the four analogue inputs take 0 to 3 and the first USB
    // input is 4. The routing and link tests below use these numbers directly.
    CHECK (inputs[0] == ada::Channel { ada::ChannelId { 0 }, ada::ChannelType::Analogue, 0x080, "Analogue 1", "1" });
    CHECK (inputs[4].name == "USB 1");
    CHECK (device.getOutputs().get().value().size() == 20);
    CHECK (device.getAvailableSampleRates().get().value().back() == utils::Hertz { 192000 });
    CHECK (device.getMeterLevels().get().value().size() == 32);
}

TEST_CASE ("Clocks: the current one carries its lock state; an unknown id sends nothing", "[tressel4]")
{
    Rig rig (Variant::fourInFour);
    auto& device = *rig.device;

    const auto clocks = device.getClocks().get().value();
    REQUIRE (clocks.size() == 2);
    // The lock state is known for the clock in use. The other clock carries no value, which is
    // different from false.
    CHECK (clocks[0] == ada::Clock { 1, "Internal", true });
    CHECK (clocks[1] == ada::Clock { 3, "S/PDIF", std::nullopt });
    CHECK (device.getClockSource().get().value() == clocks[0]);

    const auto before = rig.clockSourceCommands();
    const auto refused = device.setClockSource (99).get();
    REQUIRE_FALSE (refused);
    CHECK (errorOf (refused.error()) == "invalid clock id");
    // The id is checked against the list before anything is sent: the count has not moved, and the
    // device still runs on clock 1.
    CHECK (rig.clockSourceCommands() == before);
    CHECK (rig.emu.control().status().clockSource == 1);

    REQUIRE (device.setClockSource (3).get());
    CHECK (rig.emu.control().status().clockSource == 3);
    CHECK (rig.clockSourceCommands() == before + 1);

    // The device reports its clock itself.
    rig.model->setClockSource (3);
    // The change comes from the device's side, so the library learns of it through a notification;
    // hence the polling. The S/PDIF clock, which had no lock state while it was idle, now has one.
    CHECK (eventually ([&] {
                           const auto source = device.getClockSource().get();
                           return source && *source == ada::Clock{3, "S/PDIF", true}; }));

    rig.model->setClockSource (7); // a source the metadata does not list
    CHECK (eventually ([&] {
        const auto source = device.getClockSource().get();
        return ! source && errorOf (source.error()) == "device has no clock source";
    }));
}

TEST_CASE ("The preamp switches are stored as the firmware expects", "[tressel4]")
{
    // The rows sit on either side of the switch in storage form: 2078 with build 99 still uses 1
    // and 0, while 2079 with build 0 already uses 2 and 3. The stage decides, however high the
    // build is.
    const auto [stage, build, on, off] = GENERATE (table<std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t> ({
        { 2078, 99, 1, 0 }, // booleans
        { 2079, 0, 2, 3 },  // enumeration
    }));

    auto options = Rig::variant (Variant::fourInFour);
    options.firmwareStage = stage;
    options.firmwareBuild = build;
    Rig rig (options);
    auto& device = *rig.device;
    CAPTURE (stage, build);

    CHECK_FALSE (device.getPhantomPowerForChannel (0).get().value());
    REQUIRE (device.setPhantomPowerForChannel (0, true).get());
    // The raw byte is checked as well as the value read back. A wrong encoding that was used for
    // both writing and reading would otherwise go unnoticed.
    CHECK (rig.model->byte ("enablePhantomPower", 0) == on);
    CHECK (device.getPhantomPowerForChannel (0).get().value());

    REQUIRE (device.setInputTypeForChannel (1, ada::InputType::Instrument).get());
    CHECK (rig.model->byte ("enableInstInput", 1) == on);
    CHECK (device.getInputTypeForChannel (1).get().value() == ada::InputType::Instrument);

    REQUIRE (device.setInputTypeForChannel (1, ada::InputType::Line).get());
    // Off is written explicitly: with the enumeration that is 3, not 0.
    CHECK (rig.model->byte ("enableInstInput", 1) == off);
    CHECK (device.getInputTypeForChannel (1).get().value() == ada::InputType::Line);

    // The device's own change reaches the cache through its notification.
    rig.model->setElement ("enablePhantomPower", 1, { on });
    CHECK (rig.reads ([&] { return device.getPhantomPowerForChannel (1).get(); },
                      true));
}

TEST_CASE ("Controls are looked up per channel, by element index", "[tressel4]")
{
    // Analogue 2 keeps its air switch in element 3 and names no element for clip safe.
    const auto appSpace = withDocument (Variant::fourInFour, [] (juce::var& document) {
        // Source 1 is the second input, counted from zero like the channels.
        auto controls = controlsOf (document, 1);
        controls["air"].getDynamicObject()->setProperty ("index", 3);
        controls["clip-safe"].getDynamicObject()->removeProperty ("index");
    });
    Rig rig (Rig::variant (Variant::fourInFour), appSpace);
    auto& device = *rig.device;

    REQUIRE (device.setClipSafeEnabledForChannel (1, true).get());
    // Without an index the control falls back to element 0. Switching channel 1 thus sets the byte
    // that channel 0 reads too, as the check on channel 0 below shows.
    CHECK (rig.model->byte ("enableClipSafe", 0) == 1);
    CHECK (rig.model->byte ("enableClipSafe", 1) == 0);
    CHECK (device.getClipSafeEnabledForChannel (0).get().value());

    // Air is written where it is read: the control's element, not the channel's.
    REQUIRE (device.setAirModeForChannel (1, ada::AirMode::Standard).get());
    // The write for channel 1 goes to element 3, and element 1 stays untouched. Code that used the
    // channel number as the index would fail on both lines.
    CHECK (rig.model->byte ("inputAir", 3) == 1);
    CHECK (rig.model->byte ("inputAir", 1) == 0);
    CHECK (device.getAirForChannel (1).get().value());
    REQUIRE (device.setAirForChannel (1, false).get());
    CHECK (rig.model->byte ("inputAir", 3) == 0);
    CHECK_FALSE (device.getAirForChannel (1).get().value());

    // A line input has only a link switch, a USB input nothing.
    for (const auto channel : { 2, 4 })
    {
        const auto gain = device.getPreampGainForChannel (channel).get();
        REQUIRE_FALSE (gain);
        CHECK (gain.error().holds<ada::ControlNotSupportedOnChannel>());
        // The text names the control, so the same error type can be told apart for gain, automatic
        // gain and link.
        CHECK (errorOf (gain.error()) == "preamp-gain control not supported on given channel");
        CHECK (errorOf (device.getAutoGainResultForChannel (channel).get().error()) == "auto-gain control not supported on given channel");
    }
    CHECK (errorOf (device.getLinkForChannel (4).get().error()) == "channel-link control not supported on given channel");
}

TEST_CASE ("Routing: words on the router's pins, merged into all three tables, and cleared", "[tressel4]")
{
    Rig rig (Variant::fourInFour);
    auto& device = *rig.device;
    const ada::Routing analogue1ToUsb1 { ada::ChannelId { 0 }, ada::ChannelId { 6 } }; // pin 0x080 -> 0x600
    const ada::Routing usb1ToMonitor1 { ada::ChannelId { 4 }, ada::ChannelId { 0 } };  // pin 0x600 -> 0x080
    const ada::Routing usb2ToMonitor1 { ada::ChannelId { 5 }, ada::ChannelId { 0 } };  // pin 0x601 -> 0x080

    CHECK (device.getRoutings().get().value().empty());

    // Output 99 does not exist as a source. That routing is dropped while the call still succeeds
    // and the other two are applied.
    REQUIRE (device.setRoutings ({ analogue1ToUsb1, usb1ToMonitor1, { ada::ChannelId { 99 }, ada::ChannelId { 0 } } }).get());
    for (const unsigned kind : { 0u, 1u, 2u })
    {
        const auto table = rig.model->routes (kind);
        CAPTURE (kind);
        REQUIRE (table.size() >= 3);
        // A word holds the source pin above the twelve bits of the destination pin: 0x080 shifted
        // by 12 plus 0x600 gives 0x080600. The zero in the third slot shows that the dropped
        // routing left no entry.
        CHECK (table[0] == 0x080600u);
        CHECK (table[1] == 0x600080u);
        CHECK (table[2] == 0u);
    }
    CHECK (device.getRoutings().get().value() == std::vector<ada::Routing> { analogue1ToUsb1, usb1ToMonitor1 });
    CHECK (rig.events.waitFor ("routings 2"));

    // A new source for Monitor 1 replaces its entry.
    REQUIRE (device.setRoutings ({ usb2ToMonitor1 }).get());
    // The entry is found by its destination and overwritten in place, so it keeps slot 1 and the
    // first routing survives although it was not passed again.
    CHECK (rig.model->routes (1)[1] == 0x601080u);
    CHECK (device.getRoutings().get().value() == std::vector<ada::Routing> { analogue1ToUsb1, usb2ToMonitor1 });

    REQUIRE (device.clearRoutings ({ usb2ToMonitor1 }).get());
    // Clearing sets the source to zero and keeps the destination, leaving 0x000080 in the slot.
    // getRoutings() then leaves such an entry out.
    for (const unsigned kind : { 0u, 1u, 2u })
        CHECK (rig.model->routes (kind)[1] == 0x080u);
    CHECK (device.getRoutings().get().value() == std::vector<ada::Routing> { analogue1ToUsb1 });
}

TEST_CASE ("Stereo pairs by product", "[tressel4]")
{
    const auto namesOf = [] (const std::vector<ada::ChannelLink>& links) {
        std::vector<std::string> names;
        for (const auto& link : links)
            names.push_back (link.name);
        return names;
    };

    SECTION ("0x8218")
    {
        Rig rig (Variant::solo);
        CHECK (namesOf (rig.device->getInputLinks().get().value()) == std::vector<std::string> { "USB 1 - 2", "Mixer 1 - 2", "Mixer 3 - 4", "Mixer 5 - 6" });
        CHECK (namesOf (rig.device->getOutputLinks().get().value()) == std::vector<std::string> { "Outputs 1 - 2", "Loopback" });
        CHECK (rig.device->getLinkForChannel (0).get().error().holds<ada::ControlNotSupportedOnChannel>());
    }

    SECTION ("0x821A, with its link switches")
    {
        Rig rig (Variant::fourInFour);
        auto& device = *rig.device;
        const auto inputLinks = device.getInputLinks().get().value();
        CHECK (namesOf (inputLinks) == std::vector<std::string> { "USB 1 - 2", "USB 3 - 4", "USB 5 - 6", "Mixer 1 - 2", "Mixer 3 - 4", "Mixer 5 - 6" });
        // The ids are positions in the input list: four analogue inputs come first, then USB 1 and
        // 2 as 4 and 5, so USB 3 and 4 are 6 and 7.
        CHECK (inputLinks[1] == ada::ChannelLink { ada::ChannelId { 6 }, ada::ChannelId { 7 }, "USB 3 - 4", "3-4" });
        CHECK (namesOf (device.getOutputLinks().get().value()) == std::vector<std::string> { "Outputs 1 - 2", "Outputs 3 - 4", "Headphones", "Loopback" });

        CHECK_FALSE (device.getLinkForChannel (2).get().value());
        REQUIRE (device.setLinkForChannel (2, true).get());
        CHECK (rig.model->byte ("inputChannelsLink", 2) == 1);
        CHECK (device.getLinkForChannel (2).get().value());
    }

    SECTION ("0x8219: fewer pairs")
    {
        // The description is still that of the larger variant. A shorter list of pairs therefore
        // shows that the product id has a say in it.
        auto options = Rig::variant (Variant::fourInFour);
        options.productId = 0x8219;
        Rig rig (options);
        CHECK (namesOf (rig.device->getInputLinks().get().value()) == std::vector<std::string> { "USB 1 - 2", "Mixer 1 - 2", "Mixer 3 - 4" });
    }
}

TEST_CASE ("Preamp gain: stored whole decibels within the input's range", "[tressel4]")
{
    Rig rig (Variant::solo);
    auto& device = *rig.device;

    CHECK (storedDb (device.getPreampGainForChannel (0).get().value()) == 20);
    rig.model->setElement ("preampGain", 0, { 35 });
    CHECK (eventually ([&] { return storedDb (device.getPreampGainForChannel (0).get().value()) == 35; }));
    // 35 dB as an amplitude factor is 10^(35/20) = 10^1.75, about 56.2.
    CHECK (device.getPreampGainForChannel (0).get().value().getGain() == Approx (std::pow (10.0, 1.75)));

    // Minimum and maximum in whole decibels, read anew on each call so that it can be polled.
    const auto range = [&] (int channel) {
        const auto r = device.getPreampGainRangeForChannel (channel).get().value();
        return std::make_pair (storedDb (r.min), storedDb (r.max));
    };

    // Input 2 is an instrument socket with a TRS plug in: 7 dB at least while it is in use.
    CHECK (range (0) == std::make_pair (0, 70));
    CHECK (range (1) == std::make_pair (0, 70));
    REQUIRE (device.setInputTypeForChannel (1, ada::InputType::Instrument).get());
    // The higher minimum needs both conditions, the instrument type and a plug. Taking the plug
    // out brings it back to 0, putting it in again to 7.
    CHECK (range (1) == std::make_pair (7, 70));
    rig.model->setElement ("inputTRSPresent", 1, { 0 });
    CHECK (eventually ([&] { return range (1) == std::make_pair (0, 70); }));
    rig.model->setElement ("inputTRSPresent", 1, { 1 });
    CHECK (eventually ([&] { return range (1) == std::make_pair (7, 70); }));

    // Catch2 repeats the test from the top for each row, so every row meets input 1 in instrument
    // mode with a plug in. That is why 3 dB is raised to 7 there, while -10 dB on input 0 becomes
    // 0. Fractions are rounded: 35.5 gives 36 and 69.6 gives 70.
    const auto [channel, decibels, stored] = GENERATE (table<int, double, int> ({
        { 0, 80.0, 70 },
        { 0, -10.0, 0 },
        { 0, -0.5, 0 },
        { 0, 35.5, 36 },
        { 1, 3.0, 7 },
        { 1, 69.6, 70 },
    }));
    CAPTURE (channel, decibels);
    REQUIRE (device.setPreampGainForChannel (channel, dB (decibels)).get());
    CHECK (rig.model->byte ("preampGain", static_cast<std::uint32_t> (channel)) == stored);
}

TEST_CASE ("Input types per product and input", "[tressel4]")
{
    using Types = std::vector<ada::InputType>;
    using ada::InputType;

    SECTION ("a microphone-only input on 0x8218, an instrument switch beside it")
    {
        Rig rig (Variant::solo);
        CHECK (rig.device->getAvailableInputTypesForChannel (0).get().value() == Types { InputType::Microphone });
        CHECK (rig.device->getInputTypeForChannel (0).get().value() == InputType::Microphone);
        CHECK (rig.device->getAvailableInputTypesForChannel (1).get().value() == Types { InputType::Line, InputType::Instrument });
        CHECK (rig.device->getAvailableInputTypesForChannel (2).get().value().empty()); // USB

        const auto microphone = rig.device->setInputTypeForChannel (1, InputType::Microphone).get();
        // The two refusals differ. Input 1 has a type switch, but microphone is not one of its
        // positions; input 0 has no switch, so setting a type there fails as an unsupported
        // control.
        REQUIRE_FALSE (microphone);
        CHECK (errorOf (microphone.error()) == "microphone input type not supported");
        CHECK (rig.device->setInputTypeForChannel (0, InputType::Line).get().error().holds<ada::ControlNotSupportedOnChannel>());
    }

    SECTION ("line-only inputs on 0x821A")
    {
        Rig rig (Variant::fourInFour);
        CHECK (rig.device->getAvailableInputTypesForChannel (2).get().value() == Types { InputType::Line });
        CHECK (rig.device->getInputTypeForChannel (2).get().value() == InputType::Line);
    }

    SECTION ("no fixed type on other products")
    {
        // The description is unchanged and just the product id differs, so the fixed types are
        // tied to the product. Without one, the type is looked up through the instrument control,
        // which input 0 lacks.
        auto options = Rig::variant (Variant::solo);
        options.productId = 0x8219;
        Rig rig (options);
        CHECK (rig.device->getAvailableInputTypesForChannel (0).get().value().empty());
        CHECK (errorOf (rig.device->getInputTypeForChannel (0).get().error()) == "instrument control not supported on given channel");
    }
}

TEST_CASE ("Air and its modes, with and without a separate switch for the second mode", "[tressel4]")
{
    SECTION ("one air member holds both modes")
    {
        Rig rig (Variant::solo);
        auto& device = *rig.device;

        CHECK_FALSE (device.getAirForChannel (0).get().value());
        // Air is off, so the mode reported is the one it would come back with.
        CHECK (device.getAirModeForChannel (0).get().value() == ada::AirMode::Standard);

        REQUIRE (device.setAirModeForChannel (0, ada::AirMode::Plus).get());
        // The member stores 0 for off, 1 for Standard and 2 for Plus. The remembered mode uses the
        // same numbers, so 2 here means that Plus is what comes back.
        CHECK (rig.model->byte ("inputAir", 0) == 2);
        CHECK (rig.model->byte ("previouslySelectedAirMode", 0) == 2);
        CHECK (device.getAirForChannel (0).get().value());
        CHECK (device.getAirModeForChannel (0).get().value() == ada::AirMode::Plus);

        // Off, the mode is the one air comes back with.
        REQUIRE (device.setAirForChannel (0, false).get());
        CHECK (rig.model->byte ("inputAir", 0) == 0);
        CHECK (device.getAirModeForChannel (0).get().value() == ada::AirMode::Plus);
        REQUIRE (device.setAirForChannel (0, true).get());
        CHECK (rig.model->byte ("inputAir", 0) == 2);
    }

    SECTION ("the second mode through \"airPlus\"")
    {
        Rig rig (Variant::fourInFour);
        auto& device = *rig.device;

        // The device switches air on in mode 1 itself; the cache learns it from its notification.
        REQUIRE (device.setAirModeForChannel (1, ada::AirMode::Plus).get());
        CHECK (rig.model->byte ("inputAir", 1) == 2);
        CHECK (rig.reads ([&] { return device.getAirForChannel (1).get(); },
                          true));
        CHECK (device.getAirModeForChannel (1).get().value() == ada::AirMode::Plus);

        REQUIRE (device.setAirModeForChannel (1, ada::AirMode::Standard).get());
        // Going back to Standard has to clear the separate switch as well as set the air member; a
        // switch left on would still stand for the second mode.
        CHECK (rig.model->byte ("inputAir", 1) == 1);
        CHECK (rig.model->byte ("airPlus", 1) == 0);
        CHECK (device.getAirModeForChannel (1).get().value() == ada::AirMode::Standard);
    }
}

TEST_CASE ("Automatic gain: a run, its result and the target level", "[tressel4]")
{
    Rig rig (Variant::fourInFour);
    auto& device = *rig.device;

    CHECK_FALSE (device.isAutoGainInProgressForChannel (0).get().value());
    REQUIRE (device.startAutoGainForChannel (0).get());
    // Starting writes to the device, and the emulated run begins in its own time, so the model is
    // polled.
    CHECK (eventually ([&] { return rig.model->isAutoGainRunning (0); }));
    CHECK (device.isAutoGainInProgressForChannel (0).get().value());

    // Placed after the start on purpose: every row gets a new device with a run in progress and
    // ends it with its own status. Statuses 2 and 6 have results of their own, while 5 gives the
    // general failure.
    const auto [status, result] = GENERATE (table<std::uint8_t, ada::AutoGainResult> ({
        { 0, ada::AutoGainResult::Succeeded },
        { 6, ada::AutoGainResult::FailedStatus6 },
        { 2, ada::AutoGainResult::FailedStatus2 },
        { 5, ada::AutoGainResult::Failed },
    }));
    CAPTURE (static_cast<int> (status));

    rig.model->finishAutoGain (0, status, 44);
    CHECK (rig.reads ([&] { return device.isAutoGainInProgressForChannel (0).get(); },
                      false));
    // The result and the gain the run settled on come back through notifications of their own.
    CHECK (rig.reads ([&] { return device.getAutoGainResultForChannel (0).get(); }, result));
    CHECK (eventually ([&] {
        const auto gain = device.getPreampGainForChannel (0).get();
        return gain && storedDb (*gain) == 44;
    }));

    CHECK (storedDb (device.getAutoGainTargetLevel().get().value()) == -18);
    REQUIRE (device.setAutoGainTargetLevel (dB (-12.5)).get());
    // The target is stored as a positive count of decibels below full scale: -12.5 dB is rounded
    // to -13 and kept as 13. Reading it back gives a gain of 10^(-13/20), about 0.224.
    CHECK (rig.model->byte ("meanTargetNegDBFS") == 13);
    CHECK (device.getAutoGainTargetLevel().get().value().getGain() == Approx (std::pow (10.0, -13.0 / 20.0)));
    REQUIRE (device.setAutoGainTargetLevel (dB (0.0)).get());
    CHECK (rig.model->byte ("meanTargetNegDBFS") == 0);

    // Zero is the upper limit and still allowed, as just shown. Since the stored number has its
    // sign removed, a level above it is refused rather than clamped.
    const auto positive = device.setAutoGainTargetLevel (dB (1.0)).get();
    REQUIRE_FALSE (positive);
    CHECK (errorOf (positive.error()) == "Auto-gain target level cannot be positive");

    REQUIRE (device.startAutoGainForChannel (1).get());
    REQUIRE (device.cancelAutoGainForChannel (1).get());
    // The cancel has written its byte by the time the call returns, so this is read at once. The
    // emulated run stops a little later and needs the wait.
    CHECK (rig.model->byte ("autogainInProgress", 1) == 0);
    CHECK (eventually ([&] { return ! rig.model->isAutoGainRunning (1); }));
}

TEST_CASE ("Automatic gain ends by itself on the emulated device", "[tressel4]")
{
    auto options = Rig::variant (Variant::solo);
    // Rig::variant() clears the duration so that runs wait for the test; setting it again lets
    // this one finish alone after 50 ms.
    options.autoGainDuration = std::chrono::milliseconds (50);
    options.autoGainExitStatus = 2;
    Rig rig (options);
    auto& device = *rig.device;

    REQUIRE (device.startAutoGainForChannel (1).get());
    CHECK (rig.reads ([&] { return device.isAutoGainInProgressForChannel (1).get(); },
                      false));
    CHECK (rig.reads ([&] { return device.getAutoGainResultForChannel (1).get(); },
                      ada::AutoGainResult::FailedStatus2));
    CHECK (storedDb (device.getPreampGainForChannel (1).get().value()) == options.autoGainResultGain);
}

TEST_CASE ("A sample-rate change resets what quad rate does not allow, and ends automatic gain", "[tressel4]")
{
    Rig rig (Variant::fourInFour);
    auto& device = *rig.device;

    // Plus followed by off leaves air silent but remembered as 2. That is the state a change to
    // quad rate has to undo, while the other rates must leave it alone.
    REQUIRE (device.setAirModeForChannel (0, ada::AirMode::Plus).get());
    REQUIRE (device.setAirForChannel (0, false).get());
    REQUIRE (device.startAutoGainForChannel (1).get());
    REQUIRE (rig.events.waitFor ("autoGain 1 1")); // the start's own change report
    // Removes the words of the setup, so that the comparisons below can demand the exact list.
    rig.events.take();

    SECTION ("a rate the device does not report is not quad rate")
    {
        rig.emu.control().setSampleRate (0);
        // The rate is the last word of the expected sequence. Once it has arrived, the earlier
        // ones are recorded too and the list can be taken without a further wait.
        REQUIRE (rig.events.waitFor ("rate 0"));
        const auto words = rig.events.take();
        CHECK (words == std::vector<std::string> { "autoGain 1 0", "rate 0" });
        CHECK (rig.model->byte ("previouslySelectedAirMode", 0) == 2);
    }

    SECTION ("192 kHz")
    {
        rig.emu.control().setSampleRate (192000);
        REQUIRE (rig.events.waitFor ("rate 192000"));
        const auto words = rig.events.take();
        // Channel 0 alone reports an air mode, because it was the one with Plus remembered. Clip
        // safe is reported off for both channels, then the run on channel 1 ends, and the rate
        // comes last.
        CHECK (words == std::vector<std::string> { "airMode 0 0", "clipSafe 0 0", "clipSafe 1 0", "autoGain 1 0", "rate 192000" });
        CHECK (rig.model->byte ("previouslySelectedAirMode", 0) == 1);
    }

    SECTION ("a lower rate")
    {
        rig.emu.control().setSampleRate (44100);
        REQUIRE (rig.events.waitFor ("rate 44100"));
        // The run ends here as well, although nothing else is reset: stopping automatic gain goes
        // with any of the rate changes tried here, the other resets with quad rate.
        CHECK (rig.events.take() == std::vector<std::string> { "autoGain 1 0", "rate 44100" });
    }
}

TEST_CASE ("Built at quad rate, the strategy forgets air mode 1 as the mode to come back to", "[tressel4]")
{
    // 176400 and 192000 are quad rates, 96000 is not. The largest word would be -1 if it were read
    // as signed and would then fall below any limit; as unsigned it lies above and counts as quad
    // rate.
    const auto [rate, remembered] = GENERATE (table<std::uint32_t, std::uint8_t> ({
        { 192000, 1 },
        { 176400, 1 },
        { 96000, 2 },
        { 0, 2 },           // no readable rate
        { 0xFFFFFFFFu, 1 }, // the device's word is unsigned
    }));
    CAPTURE (rate);

    // The capture is written as rate = rate because C++17 does not let a lambda capture a
    // structured binding by its plain name. The values have to be set before the library finds the
    // device, since the reset under test happens while the strategy is built.
    Rig rig (Rig::variant (Variant::solo), std::nullopt, [rate = rate] (Rig& r) {
        r.model->setElement ("previouslySelectedAirMode", 0, { 2 });
        r.emu.control().setSampleRate (rate);
    });

    CHECK (rig.model->byte ("previouslySelectedAirMode", 0) == remembered);
    // Element 1 was not touched in the setup and reads 1 in every row.
    CHECK (rig.model->byte ("previouslySelectedAirMode", 1) == 1);
}

TEST_CASE ("At quad rate air mode 1 is forgotten in the element of the channel's air control", "[tressel4]")
{
    // Analogue 2 keeps its air switch, and so its remembered mode, in element 3.
    const auto appSpace = withDocument (Variant::fourInFour, [] (juce::var& document) {
        controlsOf (document, 1)["air"].getDynamicObject()->setProperty ("index", 3);
    });
    Rig rig (Rig::variant (Variant::fourInFour), appSpace, [] (Rig& r) {
        // Both candidate elements start at 2, so the result tells which one was chosen. Element 1
        // would be hit if the channel number were used as the index; it has to keep its 2.
        r.model->setElement ("previouslySelectedAirMode", 1, { 2 });
        r.model->setElement ("previouslySelectedAirMode", 3, { 2 });
        r.emu.control().setSampleRate (192000);
    });

    CHECK (rig.model->byte ("previouslySelectedAirMode", 3) == 1);
    CHECK (rig.model->byte ("previouslySelectedAirMode", 1) == 2);
}

namespace
{
/** The events of the control handlers, as short words. */
struct ControlEvents : ada::DeviceListener
{
    void inputTypeChanged (int channel, ada::InputType type) override
    {
        add ("inputType", channel, static_cast<int> (type));
    }
    void preampGainRangeChanged (int channel, const ada::GainRange& range) override
    {
        add ("gainRange", channel, storedDb (range.min), storedDb (range.max));
    }
    void airChanged (int channel, bool on) override
    {
        add ("air", channel, on);
    }
    void airModeChanged (int channel, ada::AirMode mode) override
    {
        add ("airMode", channel, static_cast<int> (mode));
    }
    void preampGainChanged (int channel, const utils::Level& level) override
    {
        add ("gain", channel, storedDb (level));
    }
    void linkChanged (int channel, bool linked) override
    {
        add ("link", channel, linked);
    }
    void phantomPowerChanged (int channel, bool on) override
    {
        add ("phantom", channel, on);
    }
    void clipSafeEnabledChanged (int channel, bool on) override
    {
        add ("clipSafe", channel, on);
    }

    // Every value is written as an int, so a bool becomes 1 or 0: a range of 7 to 70 dB on channel
    // 0 reads "gainRange 0 7 70".
    template <typename... Numbers>
    void add (const char* name, Numbers... numbers)
    {
        std::string word = name;
        ((word += " " + std::to_string (static_cast<int> (numbers))), ...);
        const std::lock_guard lock (mutex);
        words.push_back (word);
    }

    std::vector<std::string> take (std::size_t count)
    {
        // The outcome of the wait is ignored. If too few events arrive, the shorter list is
        // returned and the caller's comparison shows what is missing.
        eventually ([&] {
            const std::lock_guard lock (mutex);
            return words.size() >= count;
        });
        // Returning as soon as the count is reached would hide a surplus event, or push it into
        // the next step's list.
        std::this_thread::sleep_for (std::chrono::milliseconds (50)); // nothing more comes
        const std::lock_guard lock (mutex);
        return std::exchange (words, {});
    }

    std::mutex mutex;
    std::vector<std::string> words;
};
} // namespace

TEST_CASE ("Preamp controls changed on the device become events", "[tressel4]")
{
    // One write to the device, made of a member, an element and a byte, together with the events
    // it has to raise, in order. The number of events also tells take() how many to wait for.
    struct Step
    {
        const char* what;
        const char* member;
        std::uint32_t index;
        std::uint8_t value;
        std::vector<std::string> events;
    };

    // In order, on one device: each step builds on the ones before. Switches are stored as
    // 2 (on) and 3 (off) by this firmware.
    const Step steps[] = {
        { "instrument on, no plug", "enableInstInput", 0, 2, { "inputType 0 1", "gainRange 0 0 70" } },
        { "a plug in the instrument input", "inputTRSPresent", 0, 1, { "gainRange 0 7 70" } },
        { "instrument off", "enableInstInput", 0, 3, { "inputType 0 0", "gainRange 0 0 70" } },
        { "air on in its second mode", "inputAir", 1, 2, { "air 1 1", "airMode 1 1" } },
        { "air off", "inputAir", 1, 0, { "air 1 0" } },
        { "air on in its first mode", "inputAir", 1, 1, { "air 1 1", "airMode 1 0" } },
        { "front-panel gain", "preampGain", 1, 33, { "gain 1 33" } },
        { "channel link", "inputChannelsLink", 0, 1, { "link 0 1" } },
        { "phantom power", "enablePhantomPower", 0, 2, { "phantom 0 1" } },
        { "clip safe", "enableClipSafe", 1, 1, { "clipSafe 1 1" } },
    };

    // This variant reports firmware 2081, which lies above the stage where switches changed from 1
    // and 0 to 2 and 3.
    Rig rig (Variant::fourInFour);
    ControlEvents events;
    rig.device->addListener (&events);

    for (const auto& step : steps)
    {
        INFO (step.what);
        // The steps depend on their order. The plug raises the minimum gain to 7 because the
        // instrument switch is already on, and turning that off lowers it again. Switching air off
        // raises no mode event; switching it on in the first mode does, as Plus was the last one.
        rig.model->setElement (step.member, step.index, { step.value });
        CHECK (events.take (step.events.size()) == step.events);
    }

    // events is declared after rig and is destroyed before it, so it has to be detached while it
    // still exists.
    rig.device->removeListener (&events);
}

TEST_CASE ("Clip-safe attenuation is the device's limit", "[tressel4]")
{
    Rig rig (Variant::solo);
    CHECK (storedDb (rig.device->getClipSafeAttenuation().get().value()) == -6);
}

TEST_CASE ("Factory defaults: settings erased, rate and clock reset, standalone off, saved", "[tressel4]")
{
    Rig rig (Variant::solo);
    auto& device = *rig.device;
    // Standalone, rate and clock are all moved away from what the reset should leave, so a step
    // that was skipped would show.
    rig.model->setElement ("enableStandalone", 0, { 1 });
    rig.emu.control().setSampleRate (96000);
    rig.emu.control().setClockSource (3);
    // The count so far is taken as the base, so that saves made during start-up do not matter. The
    // reset must then add exactly one.
    const auto saves = rig.model->flashSaves();

    REQUIRE (device.restoreFactoryDefaults().get());
    CHECK (rig.emu.control().status().sampleRate == 48000);
    CHECK (rig.emu.control().status().clockSource == 41);
    CHECK (rig.model->byte ("enableStandalone") == 0);
    CHECK (rig.model->flashSaves() == saves + 1);
}

TEST_CASE ("Factory defaults stop at a failed erase", "[tressel4]")
{
    Rig rig (Variant::solo);
    rig.emu.control().setSampleRate (96000);
    rig.emu.control().setClockSource (3);
    // From here on the emulator answers every erase command with this status, while other commands
    // still work.
    rig.emu.control().failCommands (static_cast<std::uint16_t> (Pal::CommandCategory::Nvm),
                                    static_cast<std::uint16_t> (Pal::NvmCommand::Erase),
                                    emulator::status::badArguments);

    const auto restored = rig.device->restoreFactoryDefaults().get();
    REQUIRE_FALSE (restored);
    CHECK (errorOf (restored.error()) == "failed to erase segment");
    // Rate and clock keep the values set above. The erase therefore comes before both resets, and
    // its failure ends the operation with the device's settings as they were.
    CHECK (rig.emu.control().status().sampleRate == 96000);
    CHECK (rig.emu.control().status().clockSource == 3);
}
