/*
 * Drives the 3rd-generation strategy directly over a proxy to the emulated device, with no owner
 * and so no events. Results are compared with the bytes that end up in the emulated app space and
 * with the logged app-space commands. In that log, command 1 is a write and command 2 is the
 * message that tells the device which member changed. Refused calls are recognised by their error
 * text through errorOf. Checks that no write took place have to come before the first successful
 * setter, or after the log was cleared.
 */
#include "Tressel3rdGenTestSupport.h"

#include "ada/StrategyNames.h"
#include "ada/strategies/tressel3/Tressel3rdGenSchema.h"

#include <functional>

using namespace tressel3test;
using ada::ChannelId;
using ada::InputType;
using emulator::Tressel3rdGenDevice;

namespace
{
// App-space offsets of the described model.
constexpr std::size_t msdByte = 4, persistByte = 5, phantomByte = 6, monitorByte = 7, instrumentByte = 8, airByte = 9, halosByte = 26;

// Turns a result of any value type into text, so that calls with different return types fit in one
// table. Success becomes "(no error)", which avoids asking a successful result for its error.
template <typename T>
std::string errorOf (const ada::Result<T>& result)
{
    return result.has_value() ? std::string ("(no error)") : std::string (result.error().what());
}
} // namespace

TEST_CASE ("3rd generation: identity, channels, sample rates, routes and meters of the described model")
{
    StrategyFixture f;
    auto& s = *f.strategy;

    CHECK (s.getProductId() == 0x8210u);
    CHECK (s.getProductName() == std::string (ada::tressel3::describedProductName));
    CHECK (s.getSerialNumber() == "EMU" + std::to_string (f.device().serialNumber()));
    CHECK (s.getFirmwareVersion() == std::to_string (Tressel3rdGenDevice::firmwareBuild));
    CHECK (s.getChannelCount() == 2);
    CHECK (s.getInputs()->size() == 2);
    CHECK (s.getOutputs()->size() == 2);
    CHECK (s.getAvailableSampleRates()->size() == 6);
    CHECK (s.getSampleRate() == utils::Hertz { 48000 });
    CHECK (s.getMetadata()->isObject());

    // Pins of the host's channel are none of the strategy's channels.
    const std::vector<ada::Routing> routes {
        { ChannelId { 0 }, ChannelId { 0 } },
        { ChannelId { 1 }, ChannelId { 1 } },
        { ChannelId {}, ChannelId { 0 } },
        { ChannelId { 0 }, ChannelId {} },
    };
    // The order counts as well as the content, because the meters below are matched to these
    // routes by index.
    CHECK (s.getRoutings() == routes);

    const auto meters = s.getMeterLevels();
    REQUIRE (meters.has_value());
    REQUIRE (meters->size() == Tressel3rdGenDevice::meterCount);
    // The loop indexes routes too, so that list must have at least meterCount entries.
    for (std::size_t i = 0; i < meters->size(); ++i)
    {
        CHECK ((*meters)[i].source == routes[i].source);
        CHECK ((*meters)[i].destination == routes[i].destination);
        CHECK ((*meters)[i].level.getGain() >= 0.0f);
        CHECK ((*meters)[i].level.getGain() <= 1.0f);
    }

    CHECK (s.getMeterRate() == 30.0);
}

TEST_CASE ("3rd generation: meters are polled only when the device has some")
{
    TempDeviceDir dir;
    emulator::Emulator emu (modelOptions ("tressel3-0x8210"));
    auto settings = Tressel3rdGenDevice::defaultSettings (0x8210, 77);
    settings.peaks.count = 0;
    // The emulator starts with the model's own device, which is swapped for the one without meters
    // before the platform system exists. KeepingDelegate ignores removals, so with a system
    // already running, first() could go on returning the old device.
    emu.control().removeDevice (emu.control().deviceIds().front());
    emu.addDevice (std::make_shared<Tressel3rdGenDevice> (settings));

    // Locals are destroyed in reverse order: the strategy goes before the proxy it refers to, and
    // the system before the delegate it was given a pointer to. Keep the declarations in this
    // order.
    KeepingDelegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    REQUIRE (eventually ([&] { return delegate.first() != nullptr; }));
    tavik::PalDeviceProxy proxy (delegate.first());
    ada::Tressel3rdGenTavikDeviceStrategy strategy (proxy, nullptr);

    // Without meters there is no rate to poll at, yet asking for the levels still succeeds with an
    // empty list.
    CHECK_FALSE (strategy.getMeterRate().has_value());
    CHECK (strategy.getMeterLevels()->empty());
}

TEST_CASE ("3rd generation: a channel outside the inputs is refused before the app space is touched")
{
    StrategyFixture f;
    auto& s = *f.strategy;
    // Drops whatever was logged while the strategy was set up, so the check at the end sees just
    // the refused calls.
    f.emu.control().clearCommandLog();

    // The valid channels are 0 and 1. The values tried are one below, one above, and 8, which is
    // also past the last bit of a switch byte.
    const int channel = GENERATE (-1, 2, 8);
    CAPTURE (channel);

    const std::vector<std::pair<const char*, std::function<std::string()>>> operations {
        { "setAir", [&] { return errorOf (s.setAirForChannel (channel, true)); } },
        { "getAir", [&] { return errorOf (s.getAirForChannel (channel)); } },
        { "setInputType", [&] { return errorOf (s.setInputTypeForChannel (channel, InputType::Instrument)); } },
        { "getInputType", [&] { return errorOf (s.getInputTypeForChannel (channel)); } },
        { "getAvailableInputTypes", [&] { return errorOf (s.getAvailableInputTypesForChannel (channel)); } },
    };

    for (const auto& [name, call] : operations)
    {
        CAPTURE (name);
        CHECK (call() == "Invalid channel index");
    }

    // The error text alone would not show that the refusal came before the write; the empty log
    // and the untouched byte do.
    CHECK (f.appSpaceCommands (1).empty());
    CHECK (f.device().appSpace()[airByte] == 0);
}

TEST_CASE ("3rd generation: input type and air are bits of one byte per switch")
{
    StrategyFixture f;
    auto& s = *f.strategy;

    CHECK (s.getAvailableInputTypesForChannel (1) == std::vector<InputType> { InputType::Line, InputType::Instrument });
    CHECK (errorOf (s.setInputTypeForChannel (0, InputType::Microphone)) == "Invalid input type");
    // This must stay ahead of the first accepted setter, since the log is not cleared in this
    // case. It also requires that building the strategy wrote nothing.
    CHECK (f.appSpaceCommands (1).empty());

    // Each setter must change its own bit and keep the other one: channel 1 on gives 0x02, channel
    // 0 on as well gives 0x03, and channel 1 back to line leaves 0x01.
    REQUIRE (s.setInputTypeForChannel (1, InputType::Instrument));
    CHECK (f.device().appSpace()[instrumentByte] == 0x02);
    REQUIRE (s.setInputTypeForChannel (0, InputType::Instrument));
    CHECK (f.device().appSpace()[instrumentByte] == 0x03);
    REQUIRE (s.setInputTypeForChannel (1, InputType::Line));
    CHECK (f.device().appSpace()[instrumentByte] == 0x01);
    CHECK (s.getInputTypeForChannel (0) == InputType::Instrument);
    CHECK (s.getInputTypeForChannel (1) == InputType::Line);

    REQUIRE (s.setAirForChannel (1, true));
    CHECK (f.device().appSpace()[airByte] == 0x02);
    CHECK (s.getAirForChannel (0) == false);
    CHECK (s.getAirForChannel (1) == true);
    // Each write is followed by the member's own message to the device.
    const auto notifies = f.appSpaceCommands (2);
    REQUIRE_FALSE (notifies.empty());
    // The payload is the member's notifyDevice number, 8 for enableAirInput, as four bytes with
    // the lowest first. The last entry is the one to look at because the input type setters logged
    // messages of their own.
    CHECK (notifies.back().payload == std::vector<std::uint8_t> { 8, 0, 0, 0 });
}

TEST_CASE ("3rd generation: one phantom power switch for both inputs; mass storage, persistence and direct monitoring")
{
    StrategyFixture f;
    auto& s = *f.strategy;

    // Setting through one channel and reading through the other shows that both reach the same
    // byte, whichever channel is named.
    REQUIRE (s.setPhantomPowerForChannel (0, true));
    CHECK (f.device().appSpace()[phantomByte] == 1);
    CHECK (s.getPhantomPowerForChannel (1) == true);
    REQUIRE (s.setPhantomPowerForChannel (1, false));
    CHECK (f.device().appSpace()[phantomByte] == 0);
    CHECK (s.getPhantomPowerForChannel (0) == false);

    REQUIRE (s.setMsdMode (true));
    CHECK (f.device().appSpace()[msdByte] == 1);
    CHECK (s.getMsdMode() == true);
    REQUIRE (s.setMsdMode (false));
    CHECK (f.device().appSpace()[msdByte] == 0);
    CHECK (s.getMsdMode() == false);

    REQUIRE (s.setPhantomPowerPersist (true));
    CHECK (f.device().appSpace()[persistByte] == 1);
    CHECK (s.getPhantomPowerPersist() == true);

    // The cast in the loop relies on the enumerators having the same values as the stored bytes: 0
    // for off, 1 for mono and 2 for stereo.
    for (auto mode : { ada::DirectMonitor::Stereo, ada::DirectMonitor::Mono, ada::DirectMonitor::Off })
    {
        REQUIRE (s.setDirectMonitor (mode));
        CHECK (f.device().appSpace()[monitorByte] == static_cast<std::uint8_t> (mode));
        CHECK (s.getDirectMonitor() == mode);
    }
    // 3 is the first value past Stereo.
    CHECK (errorOf (s.setDirectMonitor (static_cast<ada::DirectMonitor> (3))) == "Invalid direct monitor mode");

    // A value the device should never hold is not passed off as a mode.
    f.device().changeAppSpace (monitorByte, { 7 });
    // The notification is handed over by the test itself, after the byte has changed and before
    // the getter is asked. With that order the strategy has to deal with the 7 and must answer
    // with an error.
    s.onDeviceNotification (Tressel3rdGenDevice::directMonitorBit);
    CHECK (errorOf (s.getDirectMonitor()) == "Invalid direct monitor mode");
}

TEST_CASE ("3rd generation: halo colours")
{
    StrategyFixture f;
    auto& s = *f.strategy;

    // Each halo has a byte of its own from offset 26. Halo 1 is byte 27 and takes 1 + 4 = 5, while
    // halo 0 must stay dark.
    REQUIRE (s.setGainHaloColour (1, { true, false, true }));
    CHECK (f.device().appSpace()[halosByte + 1] == 5);
    CHECK (s.getGainHaloColour (1) == ada::GainHaloColour { true, false, true });
    CHECK (s.getGainHaloColour (0) == ada::GainHaloColour {});

    REQUIRE (s.setGainHaloColour (2, { false, true, true }));
    CHECK (f.device().appSpace()[halosByte + 2] == 6);

    // The valid indices are 0 to 2, one for each of the three halo bytes, so these are the nearest
    // wrong values on either side.
    for (int halo : { -1, 3 })
    {
        CHECK (errorOf (s.setGainHaloColour (halo, { true, true, true })) == "Invalid halo index");
        CHECK (errorOf (s.getGainHaloColour (halo)) == "Invalid halo index");
    }
}

TEST_CASE ("3rd generation: restoring factory defaults erases the settings segment")
{
    StrategyFixture f;
    // The non-volatile memory, not the app space of the same name.
    emulator::EmulatedDevice& device = f.device();
    const auto settings = 1u; // "App_Settings" is the second segment
    const auto begin = device.segmentOffset (settings);

    // Something in the segment to lose.
    f.proxy->eraseSegment (settings);
    const std::vector<std::uint8_t> stored { 1, 2, 3, 4 };
    f.proxy->writeSegment (settings, stored.data(), (unsigned) stored.size(), false);
    // Proves that the data arrived. Without this the checks for 0xFF would also pass on a segment
    // that had been blank all along.
    REQUIRE (device.memory()[begin] == 1);

    REQUIRE (f.strategy->restoreFactoryDefaults());
    // Erased bytes read 0xFF. The first and the last of the four stored bytes are checked.
    CHECK (device.memory()[begin] == 0xFF);
    CHECK (device.memory()[begin + 3] == 0xFF);
}

TEST_CASE ("3rd generation: an id without a known layout fails every app-space operation cleanly")
{
    StrategyFixture f ("tressel3-0x8213");
    auto& s = *f.strategy;

    CHECK (s.getProductId() == 0x8213u);
    CHECK (errorOf (s.getProductName()) == "Unknown product name");
    CHECK (s.getChannelCount() == 0);
    CHECK (s.getInputs()->empty());
    CHECK (s.getOutputs()->empty());
    CHECK (s.getAvailableSampleRates()->empty());
    CHECK (s.getMetadata()->isVoid());

    const auto missing = [] (const char* member) { return "Member " + std::string (member) + " does not exist"; };
    using namespace ada::members;

    // The expected text shows how far each call gets. Without a layout there are no inputs, so
    // even channel 0 is out of range and the per-channel calls for air and input type stop there.
    // The others get as far as looking up their member and name it in the error. Their arguments
    // are valid for the described model, so the missing member is the one reason left to fail.
    const std::vector<std::pair<std::function<std::string()>, std::string>> operations {
        { [&] { return errorOf (s.setAirForChannel (0, true)); }, "Invalid channel index" },
        { [&] { return errorOf (s.getAirForChannel (0)); }, "Invalid channel index" },
        { [&] { return errorOf (s.setInputTypeForChannel (0, InputType::Line)); }, "Invalid channel index" },
        { [&] { return errorOf (s.getInputTypeForChannel (0)); }, "Invalid channel index" },
        { [&] { return errorOf (s.getAvailableInputTypesForChannel (0)); }, "Invalid channel index" },
        { [&] { return errorOf (s.setPhantomPowerForChannel (0, true)); }, missing (enablePhantomPower) },
        { [&] { return errorOf (s.getPhantomPowerForChannel (0)); }, missing (enablePhantomPower) },
        { [&] { return errorOf (s.setMsdMode (true)); }, missing (enableMsd) },
        { [&] { return errorOf (s.getMsdMode()); }, missing (enableMsd) },
        { [&] { return errorOf (s.setDirectMonitor (ada::DirectMonitor::Mono)); }, missing (enableDirectMonitor) },
        { [&] { return errorOf (s.getDirectMonitor()); }, missing (enableDirectMonitor) },
        { [&] { return errorOf (s.setPhantomPowerPersist (true)); }, missing (enablePhantomPersist) },
        { [&] { return errorOf (s.getPhantomPowerPersist()); }, missing (enablePhantomPersist) },
        { [&] { return errorOf (s.setGainHaloColour (0, { true, true, true })); }, missing (haloColours) },
        { [&] { return errorOf (s.getGainHaloColour (0)); }, missing (haloColours) },
    };

    for (std::size_t i = 0; i < operations.size(); ++i)
    {
        CAPTURE (i);
        CHECK (operations[i].first() == operations[i].second);
    }

    // Nothing reached the device's app space, and notifications are ignored.
    CHECK (f.appSpaceCommands (1).empty());
    CHECK (f.appSpaceCommands (2).empty());
    // Both bits refer to members this device lacks. No check follows, because the call passes by
    // returning without an exception.
    s.onDeviceNotification (Tressel3rdGenDevice::inputSwitchesBit | Tressel3rdGenDevice::directMonitorBit);

    // What the platform device answers still works.
    CHECK (s.getRoutings()->size() == Tressel3rdGenDevice::defaultRoutes().size());
    CHECK (s.getMeterLevels()->size() == Tressel3rdGenDevice::meterCount);
}
