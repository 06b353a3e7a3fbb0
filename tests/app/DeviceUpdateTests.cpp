#include "DeviceRoad.h"
#include "ModelTestSupport.h"

#include <orbisel/DeviceMediator.h>
#include <orbisel/DeviceReads.h>
#include <orbisel/DueFactoryResets.h>
#include <orbisel/ModelConstants.h>

#include <cmath>

using namespace orbisel;
using apptest::DeviceRoad;
using apptest::EmulatorProgram;
using apptest::runFor;
using apptest::runUntil;

namespace
{
/** The Model has taken back a device, after an update: attached, current, nothing running. */
bool updatedDeviceIsBack (Model& model)
{
    return model.hasDevice() && model.deviceSpecificationKnown() && ! model.isDeviceUpdateInProgress();
}

int hostGainDecibels (Model& model)
{
    return static_cast<int> (std::lround (model.getPreampGainLevel (PreampRole::host).getDecibels()));
}

std::string expectedStatus (const std::string& firmware, int restarts, int factoryResets, size_t imageBytes)
{
    return "firmware " + firmware + " restarts " + std::to_string (restarts) + " factory-resets " + std::to_string (factoryResets)
           + " image-bytes " + std::to_string (imageBytes);
}
} // namespace

TEST_CASE ("A device update: factory reset by firmware version or request, the image, the restart and the return", "[device-road][update]")
{
    struct Row
    {
        const char* model;
        const char* firmware;
        bool factoryResetRequested;
        bool factoryReset;
        size_t imageBytes;
    };

    const Row rows[] = {
        { "orbisel-two", "1700.0", false, true, 215296 },
        { "orbisel-one", "1754.2", false, true, 166400 },
        { "orbisel-two", "1755.0", false, false, 215296 },
        { "orbisel-one", "1760.3", false, false, 166400 },
        // Current firmware: the user's factory reset restarts the device without an image.
        { "orbisel-two", "1769.0", true, true, 0 },
    };

    const auto& row = rows[GENERATE (range (0, 5))];
    CAPTURE (row.model, row.firmware, row.factoryResetRequested);

    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", row.model, "--firmware", row.firmware });
    const auto id = emulator.find()->id;
    emulator.set (id, "preampGainStage", 50);

    road.createMediator();
    REQUIRE (runUntil ([&] { return road.model.hasDevice(); }));

    auto& model = road.model;
    const auto outdated = std::string (row.firmware) != "1769.0";
    REQUIRE (model.deviceNeedsUpdate() == outdated);
    REQUIRE (model.deviceSpecificationKnown() == ! outdated);

    if (row.factoryResetRequested)
        model.requestFactoryDefaults();
    else
        model.startDeviceUpdate();

    REQUIRE (model.isDeviceUpdateInProgress());

    // The device leaves, restarts into what it received and comes back under a new id.
    REQUIRE (runUntil ([&] { return ! model.hasDevice(); }));
    REQUIRE (runUntil ([&] { return updatedDeviceIsBack (model); },
                       30000));

    CHECK (model.getFirmwareVersion() == "1769.0");
    CHECK_FALSE (model.deviceNeedsUpdate());
    CHECK_FALSE (model.isFactoryDefaultRequested());

    const auto returned = emulator.find();
    REQUIRE (returned.has_value());
    CHECK (returned->id != id);
    CHECK (emulator.status (returned->id) == expectedStatus ("1769.0", 1, row.factoryReset ? 1 : 0, row.imageBytes));

    // A factory reset took the settings back to the factory's; otherwise they survived.
    CHECK (hostGainDecibels (model) == (row.factoryReset ? 30 : 50));

    // The returned device is listened to again.
    emulator.set (returned->id, "inputMutes", 1);
    CHECK (runUntil ([&] { return model.isPreampMuted (PreampRole::host); }));
}

TEST_CASE ("An update started without a device ends at once and sends nothing", "[device-road][update]")
{
    DeviceRoad road;
    road.createMediator();

    std::vector<std::string> log;
    test::RecordingListener listener (log);
    road.model.addListener (&listener);

    road.model.startDeviceUpdate();

    CHECK_FALSE (road.model.isDeviceUpdateInProgress());
    CHECK (log == test::Log { "deviceUpdateStarted", "deviceUpdateFinished" });

    // Nothing is left to fire later.
    log.clear();
    runFor (1200);
    CHECK (log.empty());
    road.model.removeListener (&listener);
}

TEST_CASE ("An update writes nothing and restarts nothing when the image is not for the device", "[device-road][update]")
{
    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", "orbisel-one", "--firmware", "1760.0" });
    const auto id = emulator.find()->id;

    road.createMediator();
    REQUIRE (runUntil ([&] { return road.model.hasDevice(); }));

    // The Model takes the device for a Two (a stale Model); the device says it is a One.
    auto device = road.model.getValueTree().getChildWithName (deviceTreeConstant::deviceTreeType);
    device.setProperty (deviceTreeConstant::productId, static_cast<int> (deviceConstants::orbiselTwoProductId), nullptr);
    REQUIRE (road.model.getDeviceType() == deviceConstants::DeviceType::orbiselTwo);

    road.model.startDeviceUpdate();
    REQUIRE (runUntil ([&] { return ! road.model.isDeviceUpdateInProgress(); },
                       30000));

    runFor (500);
    CHECK (road.model.hasDevice());
    CHECK (emulator.find()->id == id);
    CHECK (emulator.status (id) == expectedStatus ("1760.0", 0, 0, 0));
    CHECK (road.mediator->getDeviceMediator().getDevice()->isPollingMeters());
}

TEST_CASE ("A failed firmware write ends the update without a restart; the update is offered again", "[device-road][update]")
{
    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", "orbisel-two", "--firmware", "1760.0" });
    const auto id = emulator.find()->id;
    REQUIRE (emulator.command ("fail-firmware-write " + std::to_string (id) + " 1", "ok") == "ok");

    road.createMediator();
    REQUIRE (runUntil ([&] { return road.model.hasDevice(); }));

    road.model.startDeviceUpdate();
    REQUIRE (runUntil ([&] { return ! road.model.isDeviceUpdateInProgress(); },
                       30000));

    runFor (500);
    CHECK (road.model.hasDevice());
    CHECK (road.model.deviceNeedsUpdate());
    CHECK (emulator.find()->id == id);
    CHECK (emulator.status (id) == expectedStatus ("1760.0", 0, 0, 0));

    // Offered again, with a device that takes the image now: it goes through.
    REQUIRE (emulator.command ("fail-firmware-write " + std::to_string (id) + " 0", "ok") == "ok");
    road.model.startDeviceUpdate();
    REQUIRE (runUntil ([&] { return ! road.model.hasDevice(); }));
    REQUIRE (runUntil ([&] { return updatedDeviceIsBack (road.model); },
                       30000));
    CHECK (road.model.getFirmwareVersion() == "1769.0");
}

namespace
{
/** What the device holds of the user's: preamp gains, mutes, Enhance presets with their
    parameters, the mixer's levels and mutes. (The first eight bytes of each parameter record.) */
std::vector<std::int64_t> userSettings (EmulatorProgram& emulator, std::uint64_t id, int preamps)
{
    const auto mixerChannels = preamps == 2 ? 12 : 8;
    const std::pair<const char*, int> members[] = {
        { "preampGainStage", preamps },
        { "inputMutes", preamps },
        { "inputDSP", preamps },
        { "DSPPreset", preamps },
        { "compressorParams", preamps },
        { "filterParameters", 5 * preamps },
        { "filterParametersInitialisedMagicNumberFlag", 1 },
        { "mixerLevels", mixerChannels },
        { "mixerMutes", mixerChannels },
    };

    std::vector<std::int64_t> values;

    for (const auto& [member, count] : members)
        for (int index = 0; index < count; ++index)
            values.push_back (emulator.get (id, member, index));

    return values;
}
} // namespace

TEST_CASE ("An update that fails, brings an image for another model, or is cut short by quitting leaves the device's settings, also after its next restart", "[device-road][update]")
{
    enum class Ending
    {
        writeFails,
        imageForAnotherModel,
        applicationQuits,
    };

    struct Row
    {
        const char* ending;
        const char* model;
        Ending how;
    };

    // Firmware this old gets a factory reset with a completed update.
    const Row rows[] = {
        { "the firmware write fails", "orbisel-two", Ending::writeFails },
        { "the image is for the other model", "orbisel-one", Ending::imageForAnotherModel },
        { "the application quits half a second after the start", "orbisel-two", Ending::applicationQuits },
    };

    const auto& row = rows[GENERATE (range (0, 3))];
    CAPTURE (row.ending);

    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", row.model, "--firmware", "1700.0" });
    const auto id = emulator.find()->id;
    const auto preamps = std::string (row.model) == "orbisel-two" ? 2 : 1;

    // The user's settings, made on the device.
    emulator.set (id, "preampGainStage", 50);
    emulator.set (id, "inputMutes", 1);
    emulator.set (id, "mixerMutes", 1, 3);
    emulator.set (id, "DSPPreset", 2);

    if (row.how == Ending::writeFails)
        REQUIRE (emulator.command ("fail-firmware-write " + std::to_string (id) + " 1", "ok") == "ok");

    road.createMediator();
    REQUIRE (runUntil ([&] { return road.model.hasDevice(); }));
    REQUIRE (road.model.deviceNeedsUpdate());

    if (row.how == Ending::imageForAnotherModel)
    {
        // A stale Model takes the One for a Two.
        auto device = road.model.getValueTree().getChildWithName (deviceTreeConstant::deviceTreeType);
        device.setProperty (deviceTreeConstant::productId, static_cast<int> (deviceConstants::orbiselTwoProductId), nullptr);
    }

    // What the device holds once the application has attached it (it sets up the filters;
    // a read queued behind those writes sees them done).
    REQUIRE (road.mediator->getDeviceMediator().getDevice()->getDspForChannel (0).get().has_value());
    const auto before = userSettings (emulator, id, preamps);
    REQUIRE (before[0] == 50);

    road.model.startDeviceUpdate();

    if (row.how == Ending::applicationQuits)
    {
        runFor (500);
        road.mediator.reset();
    }
    else
    {
        REQUIRE (runUntil ([&] { return ! road.model.isDeviceUpdateInProgress(); },
                           30000));
        CHECK (road.model.hasDevice());
    }

    CHECK (emulator.find()->id == id);
    CHECK (emulator.status (id) == expectedStatus ("1700.0", 0, 0, 0));

    // The next power cycle starts the old firmware on the user's settings.
    REQUIRE (emulator.command ("restart " + std::to_string (id), "restarting") == "restarting");
    std::optional<EmulatorProgram::Device> back;
    REQUIRE (runUntil ([&] {
        back = emulator.find();
        return back.has_value() && back->id != id;
    }));

    CHECK (emulator.status (back->id) == expectedStatus ("1700.0", 1, 0, 0));
    CHECK (userSettings (emulator, back->id, preamps) == before);
}

TEST_CASE ("A factory reset an update left due is done when the device next comes running the update's image, unless its record or the device shows that its erase reached it; it is dropped for a device on its old firmware without the image, or on any other", "[device-road][update]")
{
    using Step = DueFactoryResets::Step;

    enum class Recorded
    {
        byWord,      // by the system serial number word, and a serial number text the device has since lost
        byTextAlone, // a record from before the word was kept: the text, no step
        otherDevice, // another device's record
    };

    struct Row
    {
        const char* firmware;
        Recorded recorded;
        Step step;
        bool countWentBack; // the device's power-cycle count came back below the count the reset parked
        int factoryResets;
        bool recordStays;
    };

    const Row rows[] = {
        { "1769.0", Recorded::byWord, Step::imageGoing, false, 1, false },
        { "1769.0", Recorded::byTextAlone, Step::imageGoing, false, 1, false },
        // The erase may have reached the device; where it shows no sign, one reset more.
        { "1769.0", Recorded::byWord, Step::resetBegun, false, 1, false },
        { "1769.0", Recorded::byWord, Step::resetBegun, true, 0, false },
        { "1769.0", Recorded::byWord, Step::settingsErased, false, 0, false },
        // No image waits in its segment for a power cycle: the update is over.
        { "1700.0", Recorded::byWord, Step::imageGoing, false, 0, false },
        { "1760.0", Recorded::byWord, Step::imageGoing, false, 0, false },
        { "1769.0", Recorded::otherDevice, Step::imageGoing, false, 0, true },
    };

    const auto& row = rows[GENERATE (range (0, 8))];
    CAPTURE (row.firmware, static_cast<int> (row.recorded), static_cast<int> (row.step), row.countWentBack);

    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", "orbisel-two", "--firmware", row.firmware });
    const auto device = *emulator.find();
    emulator.set (device.id, "preampGainStage", 50);

    road.createMediator();
    REQUIRE (runUntil ([&] { return road.model.hasDevice(); }));
    auto& attached = *road.mediator->getDeviceMediator().getDevice();
    const auto serial = waitFor (attached.getSerialNumber());
    REQUIRE (serial.has_value());

    // What the reset's first step parks, and a count that an erase took back to the start.
    if (row.step != Step::imageGoing)
        REQUIRE (waitFor (attached.setEnvironmentVariable ("powerCycleCounter", "7")).has_value());
    if (row.countWentBack)
        emulator.set (device.id, "powerCycleCounter", 0);

    // An update of 1700.0 cut off left this record behind; the device restarts as after a
    // power cycle and is attached afresh.
    DueFactoryResets::Device recordedDevice;
    std::optional<Step> recordedStep = row.step;

    switch (row.recorded)
    {
        case Recorded::byWord:
            recordedDevice = { "ORB-lost", device.serial };
            break;
        case Recorded::byTextAlone:
            recordedDevice = { juce::String (*serial) };
            recordedStep.reset();
            break;
        case Recorded::otherDevice:
            recordedDevice = { "ORB9999999", 9999999u };
            break;
    }

    DueFactoryResets records;
    REQUIRE (records.add (recordedDevice, { "1700.0", firmwareConstant::embeddedFirmwareVersion, recordedStep }).wasOk());
    REQUIRE (emulator.command ("restart " + std::to_string (device.id), "restarting") == "restarting");

    // Back once, or twice when it is reset.
    std::optional<EmulatorProgram::Device> back;
    REQUIRE (runUntil ([&] {
        back = emulator.find();
        return back.has_value() && emulator.status (back->id).find (" restarts " + std::to_string (1 + row.factoryResets) + " ") != std::string::npos
               && road.model.hasDevice() && ! road.model.isDeviceUpdateInProgress();
    },
                       30000));

    CHECK (emulator.status (back->id) == expectedStatus (row.firmware, 1 + row.factoryResets, row.factoryResets, 0));
    CHECK (emulator.get (back->id, "preampGainStage") == (row.factoryResets == 1 ? 30 : 50));
    CHECK (records.find (recordedDevice).has_value() == row.recordStays);
}
