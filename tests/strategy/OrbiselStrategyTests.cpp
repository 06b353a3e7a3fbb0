/*
 * Drives the device library through its public handle while an emulated Orbisel stands at the
 * other end, then compares three views of the result: the operation's return value, the emulator's
 * own memory and gains, and the listener's event log. Most tests build a fresh OrbiselRig, which
 * plugs the device in and waits until the library has it ready. Some effects arrive only after an
 * operation has returned, through notifications or parameter-buffer writes, so those checks poll
 * with eventually or wait for an event. Where a test counts commands or events, it clears the log
 * first, because connecting and earlier steps leave entries behind.
 */
#include "OrbiselRig.h"

#include "ada/strategies/orbisel/Enhance.h"
#include "ada/strategies/orbisel/OrbiselTavikDeviceStrategy.h"

#include <Pal/DriverInterface.h>
#include <tavik/appspace/Schema.h>
#include <tavik/metadata/Metadata.h>

#include <cmath>

using namespace orbiseltest;
using emulator::OrbiselDevice;

namespace
{
// The default options give two preamps; with one, channel 1 is already out of range for the preamp
// members.
emulator::OrbiselOptions one()
{
    emulator::OrbiselOptions options;
    options.twoPreamps = false;
    return options;
}

// Takes the options by value, so the short run can be combined with other settings. 200 ms leaves
// time to observe the run in progress before it ends.
emulator::OrbiselOptions quickAutoGain (emulator::OrbiselOptions options = {})
{
    options.autoGainDuration = std::chrono::milliseconds (200);
    return options;
}

/** The app-space commands sent since the log was last cleared. */
/** App-space writes and notify messages the device received. Reads are left out: a client
    re-reads members whenever an earlier change's notification reaches it, at any time. */
std::size_t appSpaceWrites (OrbiselRig& rig)
{
    // Both commands can change what the device does, so a refused operation must send neither.
    constexpr std::uint16_t writeCommand = 1, notifyCommand = 2;
    std::size_t count = 0;
    for (const auto& command : rig.emu->control().commandLog())
        count += command.category == 0x800 && (command.opcode == writeCommand || command.opcode == notifyCommand) ? 1 : 0;
    return count;
}

/** The hardware mixer gain at one column and row, as a linear gain. */
double mixerGain (OrbiselRig& rig, int column, int row)
{
    // The gains form one flat table stored row by row, and 16384 stands for a gain of 1.0. Column
    // 4 of row 2 is at 2 * columns + 4, and a raw value of 1638 there reads as about 0.1. Only the
    // end of the table is checked by at(): a column that is too large would silently read from the
    // next row.
    const auto gains = rig.emulated->gains();
    const auto columns = static_cast<std::size_t> (rig.emulated->mixerChannelCount());
    return gains.at (static_cast<std::size_t> (row) * columns + static_cast<std::size_t> (column)) / 16384.0;
}

// Reads count 32-bit words of a member straight from the emulated app space, bypassing the
// library, so a test sees what was really stored for that channel.
std::vector<std::int32_t> words (OrbiselRig& rig, const std::string& member, std::uint32_t channel, std::size_t count)
{
    const auto& layout = rig.emulated->member (member);
    const auto memory = rig.emulated->appSpace();
    std::vector<std::int32_t> result;

    for (std::size_t k = 0; k < count; ++k)
    {
        // elementSize is the distance from one channel's data to the next, and words within a
        // channel lie 4 bytes apart. Nothing stops count from running into the next channel, so
        // callers must stay within one element.
        const auto at = layout.offset + channel * layout.elementSize + 4 * k;
        // The bytes are little-endian. The top one is made unsigned before the shift, since a
        // value of 0x80 or more would not fit a signed int; the final cast restores the sign.
        // Bytes 00 00 00 EC give 0xEC000000, which is -20 * 2^24.
        result.push_back (static_cast<std::int32_t> (memory[at] | (memory[at + 1] << 8) | (memory[at + 2] << 16) | (static_cast<std::uint32_t> (memory[at + 3]) << 24)));
    }

    return result;
}

// Returns the text at the start of segment 0 up to the first zero byte, or up to the end of memory
// if there is none.
std::string environmentText (OrbiselRig& rig)
{
    // The qualified name selects the base class's memory(), whose bytes are indexed by segment
    // offsets.
    const auto memory = rig.emulated->EmulatedDevice::memory();
    const auto begin = memory.begin() + rig.emulated->segmentOffset (0);
    return std::string (begin, std::find (begin, memory.end(), std::uint8_t { 0 }));
}
} // namespace

TEST_CASE ("The emulated Orbisels lay out the app space their documents describe", "[orbisel]")
{
    for (const bool two : { false, true })
    {
        const auto model = OrbiselDevice::layout (two);
        const auto decoded = tavik::metadata::decodeMetadataBlob (model.metadataVersion, juce::MemoryBlock (model.metadataBlob.data(), model.metadataBlob.size()));
        REQUIRE (decoded.error.isEmpty());
        const tavik::appspace::Schema schema (decoded.document);
        CHECK (schema.problems.empty());
        // Equal counts, together with the lookup of each name below, show that the decoded schema
        // neither lacks a member nor adds one.
        CHECK (schema.members.size() == model.members.size());

        for (const auto& layout : model.members)
        {
            INFO (layout.name);
            const auto member = schema.findMember (layout.name);
            REQUIRE (member.has_value());
            CHECK (member->range.begin == layout.offset);
            CHECK (member->range.end == layout.end());
            CHECK (member->notifyDevice == layout.notifyDevice);
            CHECK (member->notifyClient == layout.notifyClient);
            // The phantom-power bit field takes its parameter-buffer writes in the model itself.
            CHECK (member->setViaParameterBuffer == (layout.viaParameterBuffer || layout.name == "enablePhantomPower"));

            // Notification bits stay within the ones the devices use.
            CHECK ((member->notifyClient & ~0x1FE00000u) == 0);
        }

        // These messages are not members, so the loop above does not cover them; both models'
        // metadata must describe them.
        for (const auto* message : { "eMSG_FLASH_CTRL", "eMSG_FLASH_CTRL_DEFERRED", "eMSG_FLASH_CTRL_ASYNC" })
            CHECK (tavik::appspace::readUserMessage (decoded.document, message).has_value());
    }
}

TEST_CASE ("An Orbisel reports what it is", "[orbisel]")
{
    for (const bool two : { false, true })
    {
        emulator::OrbiselOptions options;
        options.twoPreamps = two;
        // Built inside the loop, so the first model's rig is gone before the second one is plugged
        // in.
        OrbiselRig rig (options);

        CHECK (valueOf (rig->getProductName()) == (two ? "Orbisel Two" : "Orbisel One"));
        CHECK (valueOf (rig->getFirmwareVersion()) == "1769.0");
        CHECK (valueOf (rig->getFirmwareIsEncrypted()));
        CHECK (valueOf (rig->getMeterLevels()).size() == (two ? 18u : 13u));
        CHECK (valueOf (rig->getFirmwareSegments()).size() == 3);
    }
}

TEST_CASE ("Levels reach the device in whole decibels, rounded or truncated by member", "[orbisel]")
{
    OrbiselRig rig (quickAutoGain());

    // The writes are stored as closures and run one after another in the loop below; stored is the
    // raw number expected in the emulator, not the level the library would report.
    struct Case
    {
        const char* what;
        std::function<void()> write;
        const char* member;
        std::uint32_t index;
        std::int64_t stored;
    };

    // Preamp gains are held to 0 to 70, so 75 dB becomes 70 and silence becomes 0. The target
    // member holds decibels below full scale as a positive number, so -17.6 dB is stored as 18.
    // Order matters: the checks after the loop rely on the last write to each member, which leaves
    // preamp 0 at 30, preamp 1 at 31 and the target at 17.
    const Case cases[] = {
        { "preamp gain above the range", [&] { valueOf (rig->setPreampGainForChannel (0, dB (75.0))); }, "preampGainStage", 0, 70 },
        { "preamp gain of silence", [&] { valueOf (rig->setPreampGainForChannel (1, utils::Level { 0.0f })); }, "preampGainStage", 1, 0 },
        { "preamp gain 30.4 dB", [&] { valueOf (rig->setPreampGainForChannel (0, dB (30.4))); }, "preampGainStage", 0, 30 },
        { "preamp gain 30.5 dB", [&] { valueOf (rig->setPreampGainForChannel (1, dB (30.5))); }, "preampGainStage", 1, 31 },
        { "mixer level -6.7 dB truncates", [&] { valueOf (rig->setMixerLevel (ada::MixId { 0 }, ada::ChannelId { 0 }, dB (-6.7))); }, "mixerLevels", 0, -6 },
        { "mixer level 3.9 dB truncates", [&] { valueOf (rig->setMixerLevel (ada::MixId { 0 }, ada::ChannelId { 1 }, dB (3.9))); }, "mixerLevels", 1, 3 },
        { "mixer level -4 dB stays whole", [&] { valueOf (rig->setMixerLevel (ada::MixId { 0 }, ada::ChannelId { 2 }, dB (-4.0))); }, "mixerLevels", 2, -4 },
        { "mixer level 8 dB stays whole", [&] { valueOf (rig->setMixerLevel (ada::MixId { 0 }, ada::ChannelId { 3 }, dB (8.0))); }, "mixerLevels", 3, 8 },
        { "target -17.6 dB rounds", [&] { valueOf (rig->setAutoGainTargetLevel (dB (-17.6))); }, "hotTargetNegDBFS", 0, 18 },
        { "target -17.4 dB rounds", [&] { valueOf (rig->setAutoGainTargetLevel (dB (-17.4))); }, "hotTargetNegDBFS", 0, 17 },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        c.write();
        // Parameter-buffer writes land when the device takes them.
        CHECK (eventually ([&] { return rig.emulated->value (c.member, c.index) == c.stored; }));
    }

    // The last target written was -17.4 dB. It was stored as 17, so it reads back as -17 and the
    // fraction is lost.
    CHECK (valueOf (rig->getAutoGainTargetLevel()).getDecibels() == Approx (-17.0f).margin (1e-4));

    // A target above full scale has no place in the device's byte (it would read as silence).
    CHECK (errorOf (rig->setAutoGainTargetLevel (dB (3.0))) == "Auto-gain target level cannot be positive");
    // Zero is the highest target accepted.
    valueOf (rig->setAutoGainTargetLevel (dB (0.0)));
    CHECK (eventually ([&] { return rig.emulated->value ("hotTargetNegDBFS") == 0; }));
    // The -6 was written through mix 0 and is read here through mix 3: the stored level belongs to
    // the channel, not to the pair of mix and channel.
    CHECK (valueOf (rig->getMixerLevel (ada::MixId { 3 }, ada::ChannelId { 0 })).getDecibels() == Approx (-6.0f).margin (1e-4));
    // Preamp 0 went 30 (factory) -> 70 -> 30: a client that reads after both writes sees no
    // change, so only its final value is certain. Preamp 1 ends away from its factory value.
    CHECK (eventually ([&] { return std::lround (valueOf (rig->getPreampGainForChannel (0)).getDecibels()) == 30; }));
    CHECK (rig.log.waitFor ("gain 1 31"));
    CHECK (eventually ([&] { return std::lround (valueOf (rig->getPreampGainForChannel (1)).getDecibels()) == 31; }));

    SECTION ("a device value beyond the preamp range reports 70 dB")
    {
        // The first case may already have logged "gain 0 70", which would satisfy the wait below
        // without the new change.
        rig.log.clear();
        rig.emulated->setValue ("preampGainStage", 90, 0);
        CHECK (rig.log.waitFor ("gain 0 70"));
        CHECK (valueOf (rig->getPreampGainForChannel (0)).getDecibels() == Approx (70.0f).margin (1e-4));
    }
}

TEST_CASE ("Channels the device does not have fail before anything is sent", "[orbisel]")
{
    OrbiselRig rig (one());
    // Connecting may have sent writes of its own; only those from here on count.
    rig.emu->control().clearCommandLog();

    CHECK_THAT (errorOf (rig->setPreampGainForChannel (1, dB (20.0))), Catch::Contains ("Channel 1 is out of range for preampGainStage"));
    CHECK_THAT (errorOf (rig->setDspForChannel (-1, true)), Catch::Contains ("out of range"));
    CHECK_THAT (errorOf (rig->setFilterParametersForChannel (3, 0, ada::filters::HighPass {})), Catch::Contains ("out of range"));
    CHECK_THAT (errorOf (rig->setMixerLevel (ada::MixId { 0 }, ada::ChannelId { 8 }, dB (0.0))), Catch::Contains ("Channel 8"));
    // A default ChannelId carries no index, so it is refused with a message of its own rather than
    // as out of range.
    CHECK_THAT (errorOf (rig->setMixerMute (ada::MixId { 0 }, ada::ChannelId {}, true)), Catch::Contains ("No mixer channel"));
    CHECK_THAT (errorOf (rig->getMixerLevel (ada::MixId { 0 }, ada::ChannelId {})), Catch::Contains ("No mixer channel"));
    CHECK_THAT (errorOf (rig->getPreampMuteForChannel (1)), Catch::Contains ("out of range"));
    // The getter looks up a bit in a set and fails on the bit position, while the setter below
    // checks the channel against the device.
    CHECK (errorOf (rig->getPhantomPowerForChannel (8)) == "invalid bitset position");
    CHECK_THAT (errorOf (rig->setPhantomPowerForChannel (1, true)), Catch::Contains ("out of range"));
    CHECK (appSpaceWrites (rig) == 0);
    // Hardware gains are not app-space commands, so the count above would miss them. They must all
    // still be zero.
    CHECK (rig.emulated->gains() == std::vector<std::int16_t> (rig.emulated->gains().size(), 0));
}

TEST_CASE ("The One's mixer drives the hardware gains, mutes included", "[orbisel]")
{
    OrbiselRig rig (one());
    const ada::ChannelId channel { 4 };

    // Muting before the level is set shows that the two are kept apart: the level of -10 is
    // stored, but the hardware gain stays 0 until the mute is lifted.
    valueOf (rig->setMixerMute (ada::MixId { 2 }, channel, true));
    valueOf (rig->setMixerLevel (ada::MixId { 2 }, channel, dB (-10.0)));
    CHECK (rig.emulated->value ("mixerLevels", 4) == -10);
    CHECK (mixerGain (rig, 4, 2) == 0.0);

    valueOf (rig->setMixerMute (ada::MixId { 2 }, channel, false));
    // Unmuting applies the level set in the meantime: -10 dB is 10^(-10/20), about 0.316.
    CHECK (mixerGain (rig, 4, 2) == Approx (std::pow (10.0, -0.5)).margin (1e-3));
    CHECK_FALSE (valueOf (rig->getMixerMute (ada::MixId { 2 }, channel)));

    valueOf (rig->setMixerLevel (ada::MixId { 2 }, channel, dB (-20.0)));
    CHECK (mixerGain (rig, 4, 2) == Approx (0.1).margin (1e-3));
}

TEST_CASE ("The Two's Bluetooth pair is the device's Bluetooth volume", "[orbisel]")
{
    OrbiselRig rig;

    // At start the mixer takes the Bluetooth volume the device holds.
    CHECK (rig.emulated->value ("mixerLevels", 4) == -10);
    CHECK (rig.emulated->value ("mixerLevels", 5) == -10);

    // Mix 0 is the one tied to the Bluetooth volume. A level set on channel 4 goes to the device's
    // volume and is copied to channel 5, while the hardware gain is left at 0.
    valueOf (rig->setMixerLevel (ada::MixId { 0 }, ada::ChannelId { 4 }, dB (-20.0)));
    CHECK (rig.emulated->value ("bluetoothVolume") == -20);
    CHECK (rig.emulated->value ("mixerLevels", 5) == -20);
    CHECK (mixerGain (rig, 4, 0) == 0.0);

    // Through another mix the level is only stored: neither the Bluetooth volume nor the hardware
    // gain follows it.
    valueOf (rig->setMixerLevel (ada::MixId { 1 }, ada::ChannelId { 4 }, dB (-3.0)));
    CHECK (rig.emulated->value ("mixerLevels", 4) == -3);
    CHECK (rig.emulated->value ("bluetoothVolume") == -20);
    CHECK (mixerGain (rig, 4, 1) == 0.0);

    // A change on the device (the phone's volume) reaches the listeners and the mixer.
    rig.log.clear();
    // Written inside the emulator, so the library learns of it only by notification. The copy into
    // both mixer levels follows from that, hence the polling below.
    rig.emulated->setValue ("bluetoothVolume", -7);
    CHECK (rig.log.waitFor ("mixer 0 4 -7"));
    CHECK (eventually ([&] { return rig.emulated->value ("mixerLevels", 4) == -7 && rig.emulated->value ("mixerLevels", 5) == -7; }));

    // Other channels use the hardware mixer as on the One.
    valueOf (rig->setMixerLevel (ada::MixId { 6 }, ada::ChannelId { 7 }, dB (-6.0)));
    CHECK (mixerGain (rig, 7, 6) == Approx (std::pow (10.0, -0.3)).margin (1e-3));
}

TEST_CASE ("Only the two-preamp model mirrors Bluetooth into the mixer", "[orbisel]")
{
    // The Two's app space under the One's product id: channels 4 and 5 are ordinary mixer inputs.
    emulator::OrbiselOptions options;
    // The product id alone turns the mirroring off here; the app space still has a bluetoothVolume
    // member that could have been used.
    options.productId = OrbiselDevice::oneProductId;
    OrbiselRig rig (options);

    CHECK (valueOf (rig->getProductName()) == "Orbisel One");
    // Had the volume been copied at start, this would be -10.
    CHECK (rig.emulated->value ("mixerLevels", 4) == 0);

    valueOf (rig->setMixerLevel (ada::MixId { 0 }, ada::ChannelId { 4 }, dB (-20.0)));
    CHECK (rig.emulated->value ("bluetoothVolume") == -10);
    CHECK (mixerGain (rig, 4, 0) == Approx (0.1).margin (1e-3));
}

TEST_CASE ("Phantom power raises an event for each bit that changed", "[orbisel]")
{
    OrbiselRig rig;

    valueOf (rig->setPhantomPowerForChannel (1, true));
    REQUIRE (rig.log.waitFor ("phantom 1 on"));
    // One bit per channel: channel 1 is bit 1, value 2. Adding channel 0 below must keep that bit,
    // which gives 3.
    CHECK (rig.emulated->value ("enablePhantomPower") == 2);
    CHECK (valueOf (rig->getPhantomPowerForChannel (1)));
    CHECK_FALSE (valueOf (rig->getPhantomPowerForChannel (0)));

    valueOf (rig->setPhantomPowerForChannel (0, true));
    REQUIRE (rig.log.waitFor ("phantom 0 on"));
    CHECK (rig.emulated->value ("enablePhantomPower") == 3);

    // Clears both bits in a single change. Events come out in channel order, so once "phantom 1
    // off" is logged, "phantom 0 off" must be there too and the exact list can be compared.
    rig.emulated->setValue ("enablePhantomPower", 0);
    REQUIRE (rig.log.waitFor ("phantom 1 off"));
    CHECK (rig.log.events() == std::vector<std::string> { "phantom 1 on", "phantom 0 on", "phantom 0 off", "phantom 1 off" });

    // Setting the value the device already holds changes nothing it reports.
    rig.log.clear();
    valueOf (rig->setPhantomPowerForChannel (0, false));
    // The mute serves as a marker: when its event arrives, the log must hold nothing from the
    // phantom write before it.
    valueOf (rig->setPreampMuteForChannel (0, true));
    REQUIRE (rig.log.waitFor ("mute 0 on"));
    CHECK (rig.log.events() == std::vector<std::string> { "mute 0 on" });
}

TEST_CASE ("Automatic gain runs from start to result through listener events", "[orbisel]")
{
    OrbiselRig rig (quickAutoGain());

    valueOf (rig->startAutoGainForChannel (1));
    REQUIRE (rig.log.waitFor ("autogain 1 on"));
    CHECK (valueOf (rig->isAutoGainInProgressForChannel (1)));

    REQUIRE (rig.log.waitFor ("autogain 1 off"));
    // One snapshot is taken so that the positions found below belong to the same vector and can be
    // compared. The new gain must be reported before the run is reported as over, so a listener
    // that reacts to "off" already has it.
    const auto events = rig.log.events();
    const auto gain = std::find (events.begin(), events.end(), "gain 1 42");
    CHECK (gain != events.end());
    CHECK (gain < std::find (events.begin(), events.end(), "autogain 1 off"));
    // A result of 1 is a run that succeeded and 0 one that failed, as the section below and the
    // cancelled run show.
    CHECK (valueOf (rig->getAutoGainResultForChannel (1)) == ada::AutoGainResult { 1 });
    CHECK_FALSE (valueOf (rig->isAutoGainInProgressForChannel (1)));

    SECTION ("a run without signal fails")
    {
        rig.emulated->muteSignal (0, true);
        rig.log.clear();
        valueOf (rig->startAutoGainForChannel (0));
        REQUIRE (rig.log.waitFor ("autogain 0 off"));
        CHECK (valueOf (rig->getAutoGainResultForChannel (0)) == ada::AutoGainResult { 0 });
        // A failed run leaves the gain at its factory value of 30.
        CHECK (rig.emulated->value ("preampGainStage", 0) == 30);
    }
}

TEST_CASE ("A cancelled automatic-gain run fails", "[orbisel]")
{
    emulator::OrbiselOptions slow;
    // An hour is far longer than the waits, so only the cancel can end the run.
    slow.autoGainDuration = std::chrono::hours (1);
    OrbiselRig rig (slow);

    valueOf (rig->startAutoGainForChannel (0));
    REQUIRE (rig.log.waitFor ("autogain 0 on"));
    valueOf (rig->cancelAutoGainForChannel (0));
    REQUIRE (rig.log.waitFor ("autogain 0 off"));
    // Polled, because the result may not be readable yet when the "off" event arrives.
    CHECK (eventually ([&] { return valueOf (rig->getAutoGainResultForChannel (0)) == ada::AutoGainResult { 0 }; }));
    CHECK (rig.emulated->value ("autogainExitStatus", 0) == OrbiselDevice::autoGainCancelled);
}

TEST_CASE ("An automatic-gain status that cannot be read is an error", "[orbisel]")
{
    // The first read of the app space fails: no member has been read when the result is asked.
    TempDeviceDir dir;
    // The parts are put together by hand because OrbiselRig plugs the device in from its
    // constructor, leaving no moment to arrange the failure.
    auto emulated = std::make_shared<OrbiselDevice> (emulator::OrbiselOptions {});
    emulator::Emulator::Options emulatorOptions;
    emulatorOptions.devices = 0;
    emulator::Emulator emu (emulatorOptions);
    // Has to come before addDevice and the creation of the registry, or the library could have
    // read the app space already.
    emu.control().failCommands (0x800, 0, 0xE0000004, 1);
    emu.addDevice (emulated);
    auto registry = ada::Ada::create (std::make_unique<AcceptOrbisel>());
    auto device = registry->waitForDevice ([] (const ada::Device&) { return true; }, 30);
    // The failed read does not keep the device from appearing; only the query that depends on it
    // reports an error.
    REQUIRE (device.has_value());

    CHECK_FALSE (device->getAutoGainResultForChannel (0).get().has_value());
}

TEST_CASE ("Filters reach the device as coefficients at its sample rate", "[orbisel][enhance]")
{
    using namespace ada::filters;
    OrbiselRig rig;

    // Before a filter has been written there are no parameters to return, so the getter fails
    // instead of giving defaults.
    CHECK_THAT (errorOf (rig->getFilterParametersForChannel (0, 0)), Catch::Equals ("Filter parameters uninitialised"));

    const Filter rumble = HighPass { 100.0f, 1.4142135f };
    const Filter presence = Peaking { 1000.0f, 1.0f, dB (6.0) };
    const Filter air = HighShelf { 8000.0f, 1.0f, dB (6.0) };
    // Filters 0 and 1 are the two pre-compression slots, and 2 to 4 the three PEQ slots, with five
    // words each. Index 1 therefore lands in pre-compression words 5 to 9, index 3 in PEQ words 5
    // to 9 and index 4 in PEQ words 10 to 14.
    valueOf (rig->setFilterParametersForChannel (1, 1, rumble));
    valueOf (rig->setFilterParametersForChannel (1, 3, presence));
    valueOf (rig->setFilterParametersForChannel (1, 4, air));

    // Uses the library's own design function, so these checks cover where the words go and which
    // rate is used, not the filter mathematics.
    const auto expected = [] (const Filter& f) {
        const auto w = computeBiquad (48000.0, f).words;
        return std::vector<std::int32_t> (w.begin(), w.end());
    };

    // The first slot was not written and must still be zero.
    auto preComp = words (rig, "preCompFilterCoeffs", 1, 10);
    CHECK (std::vector<std::int32_t> (preComp.begin(), preComp.begin() + 5) == std::vector<std::int32_t> (5, 0));
    CHECK (std::vector<std::int32_t> (preComp.begin() + 5, preComp.end()) == expected (rumble));

    const auto peq = words (rig, "PEQCoeffs", 1, 15);
    CHECK (std::vector<std::int32_t> (peq.begin() + 5, peq.begin() + 10) == expected (presence));
    CHECK (std::vector<std::int32_t> (peq.begin() + 10, peq.end()) == expected (air));
    CHECK (words (rig, "PEQCoeffs", 0, 15) == std::vector<std::int32_t> (15, 0));
    // parameterChannel names the channel of the latest filter write.
    CHECK (rig.emulated->value ("parameterChannel") == 1);

    // Parameters come back through 15 fraction bits.
    const auto highPass = std::get<HighPass> (valueOf (rig->getFilterParametersForChannel (1, 1)));
    CHECK (highPass.frequency == 100.0f);
    CHECK (highPass.q == Approx (1.4142135f).margin (1.0 / 32768));
    const auto back = std::get<Peaking> (valueOf (rig->getFilterParametersForChannel (1, 3)));
    CHECK (back.frequency == 1000.0f);
    CHECK (back.gain.getDecibels() == Approx (6.0f).margin (1e-3));

    SECTION ("a pre-compression filter below 60 Hz is stored but passes the signal")
    {
        valueOf (rig->setFilterParametersForChannel (0, 0, HighPass { 40.0f, 0.7f }));
        // A peaking filter with a gain of 1 leaves the signal unchanged; its coefficients are sent
        // in place of the 40 Hz high-pass, whose parameters are still kept for reading back.
        CHECK (words (rig, "preCompFilterCoeffs", 0, 5) == expected (Peaking { 1.0f, 0.70710677f, utils::Level { 1.0f } }));
        const auto stored = std::get<HighPass> (valueOf (rig->getFilterParametersForChannel (0, 0)));
        CHECK (stored.frequency == 40.0f);
        CHECK (stored.q == Approx (0.7f).margin (1.0 / 32768));
    }

    SECTION ("an unknown filter index writes only the parameter channel")
    {
        rig.emu->control().clearCommandLog();
        // The index is checked only after the channel has been written, so parameterChannel moves
        // from 1 to 0 although the call fails. That is the single write counted below.
        CHECK (errorOf (rig->setFilterParametersForChannel (0, 5, presence)) == "Invalid filter index! Index must be 0 - 5");
        CHECK (rig.emulated->value ("parameterChannel") == 0);
        CHECK (appSpaceWrites (rig) == 1);
    }

    SECTION ("coefficients are designed at the device's own rate")
    {
        rig.emu->control().setSampleRate (96000);
        // The library must have seen the new rate before the write, or the coefficients could
        // still be designed for 48 kHz.
        REQUIRE (eventually ([&] { return valueOf (rig->getSampleRate()) == utils::Hertz { 96000 }; }));
        valueOf (rig->setFilterParametersForChannel (0, 3, presence));

        const auto at96k = computeBiquad (96000.0, presence).words;
        CHECK (words (rig, "PEQCoeffs", 0, 10) == std::vector<std::int32_t> { 0, 0, 0, 0, 0, at96k[0], at96k[1], at96k[2], at96k[3], at96k[4] });
        // Without a difference between the two rates, the comparison above would prove nothing.
        CHECK (at96k != computeBiquad (48000.0, presence).words);
    }

    SECTION ("a sample rate of 0 refuses the write")
    {
        rig.emu->control().setSampleRate (0);
        REQUIRE (eventually ([&] { return valueOf (rig->getSampleRate()) == utils::Hertz { 0 }; }));
        rig.emu->control().clearCommandLog();
        CHECK_THAT (errorOf (rig->setFilterParametersForChannel (0, 2, presence)), Catch::Contains ("sample rate of 0"));
        // Unlike the unknown index, this is refused before even the parameter channel is written.
        CHECK (appSpaceWrites (rig) == 0);
    }
}

TEST_CASE ("Compressor settings travel as 8.24 words", "[orbisel][enhance]")
{
    OrbiselRig rig;

    ada::DynamicsParameters parameters;
    parameters.threshold = dB (-20.0);
    parameters.ratio = 4.0f;
    parameters.width = dB (6.0);
    parameters.attack = std::chrono::milliseconds (10);
    parameters.release = std::chrono::milliseconds (100);
    parameters.makeUpGain = dB (3.0);
    valueOf (rig->setDynamicsParametersForChannel (1, 0, parameters));

    const auto stored = words (rig, "compressorParams", 1, 7);
    const auto params = ada::toCompressorParams (parameters);
    // The words must follow this field order, one 32-bit word per field.
    CHECK (stored == std::vector<std::int32_t> { params.enable, params.threshold, params.ratio, params.width, params.attackMs, params.releaseMs, params.makeUpGain });
    // 8.24 has 24 fraction bits, so 10 ms is 10 * 2^24.
    CHECK (stored[4] == 10 << 24);
    // -20 dB passes through a single-precision gain on its way, so a few units of 2^-24 are
    // allowed; 64 units are about 0.000004 dB.
    CHECK (std::abs (stored[1] + (20 << 24)) < 64);

    const auto back = valueOf (rig->getDynamicsParametersForChannel (1, 0));
    CHECK (back.attack == parameters.attack);
    CHECK (back.threshold.getDecibels() == Approx (-20.0f).margin (1e-3));

    // Only role 0 and processor index 0 are accepted, and reading checks the index as well as
    // writing.
    parameters.role = 1;
    CHECK_THAT (errorOf (rig->setDynamicsParametersForChannel (0, 0, parameters)), Catch::StartsWith ("Invalid dynamics role!"));
    CHECK_THAT (errorOf (rig->getDynamicsParametersForChannel (0, 1)), Catch::StartsWith ("Invalid dynamics-processor index!"));
}

TEST_CASE ("A factory reset carries the power-cycle counter through the environment", "[orbisel]")
{
    OrbiselRig rig;
    REQUIRE (rig.emulated->value ("powerCycleCounter") == 7);
    {
        // Segment 1 must hold something before the reset, or finding it full of 0xFF afterwards
        // would prove nothing.
        const auto memory = rig.emulated->EmulatedDevice::memory();
        REQUIRE (memory[rig.emulated->segmentOffset (1)] != 0xFF);
    }

    valueOf (rig->restoreFactoryDefaults());
    // The counter is put into the environment because the settings that held it are erased; the
    // existing entries, such as the serial, must survive.
    CHECK_THAT (environmentText (rig), Catch::Contains ("powerCycleCounter=7\n"));
    CHECK_THAT (environmentText (rig), Catch::StartsWith ("serial_str=ORB"));

    // The stored settings are gone.
    const auto memory = rig.emulated->EmulatedDevice::memory();
    const auto settings = memory.begin() + rig.emulated->segmentOffset (1);
    CHECK (std::all_of (settings, settings + 64, [] (std::uint8_t b) { return b == 0xFF; }));

    // After the device returns, the counter ends one above the 7 that was carried over, and its
    // temporary line is removed from the environment so that it is not applied again.
    rig.reconnect();
    CHECK (eventually ([&] { return rig.emulated->value ("powerCycleCounter") == 8; }));
    CHECK_THAT (environmentText (rig), ! Catch::Contains ("powerCycleCounter"));
    CHECK_THAT (environmentText (rig), Catch::StartsWith ("serial_str=ORB"));
}

TEST_CASE ("Output mutes share one byte; switches read back", "[orbisel]")
{
    OrbiselRig rig;

    valueOf (rig->setHeadphoneMute (true));
    valueOf (rig->setMainOutputMute (true));
    // Muting both gives 7 and lifting the headphone mute leaves 1, so the headphones account for 6
    // (bits 1 and 2) and the main output for bit 0. Each setter must preserve the other's bits.
    CHECK (rig.emulated->value ("directMonitorMainOffset") == 7);
    valueOf (rig->setHeadphoneMute (false));
    CHECK (rig.emulated->value ("directMonitorMainOffset") == 1);
    CHECK (valueOf (rig->getMainOutputMute()));
    CHECK_FALSE (valueOf (rig->getHeadphoneMute()));

    valueOf (rig->setMsdMode (true));
    CHECK (valueOf (rig->getMsdMode()));
    valueOf (rig->setDspPresetIndexForChannel (1, 3));
    CHECK (valueOf (rig->getDspPresetIndexForChannel (1)) == 3);
    valueOf (rig->setAirForChannel (0, true));
    CHECK (valueOf (rig->getAirForChannel (0)));

    valueOf (rig->setDspForChannel (1, true));
    CHECK (rig.log.waitFor ("dsp 1 on"));
    CHECK (valueOf (rig->getDspForChannel (1)));
}

TEST_CASE ("Meters of a device without a peak resolution read silence", "[orbisel]")
{
    emulator::OrbiselOptions options;
    options.meterResolution = 0;
    OrbiselRig rig (options);

    const auto meters = valueOf (rig->getMeterLevels());
    // Stops the test on a wrong count; with an empty list the loop would pass without checking
    // anything.
    REQUIRE (meters.size() == 18);
    for (const auto& meter : meters)
        CHECK (meter.level.getGain() == 0.0f);
}

TEST_CASE ("The preamp meters follow a voice on the preamp input", "[orbisel]")
{
    OrbiselRig rig;

    // Over a couple of seconds the voice both speaks and pauses.
    float loudest = 0.0f, quietest = 1.0f;
    // 60 readings at least 40 ms apart span 2.4 seconds or more.
    for (int i = 0; i < 60; ++i)
    {
        const auto meters = valueOf (rig->getMeterLevels());
        REQUIRE (meters.size() == 18);
        // This meter has no valid source channel, so the test picks it by position.
        CHECK_FALSE (meters[16].source.isValid());
        loudest = std::max (loudest, meters[16].level.getGain());
        quietest = std::min (quietest, meters[16].level.getGain());
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    }

    // The two extremes start at 0 and 1, on the failing side of both limits, so the readings
    // themselves must fall on either side of 0.05.
    CHECK (loudest > 0.05f);
    CHECK (quietest < 0.05f);
}
