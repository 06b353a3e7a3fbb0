/*
 * Runs the application's device road from end to end: an emulator program serves a device, the
 * registry mediator attaches it, and the Model is compared with the device's own members. A test
 * starts an emulator and creates the mediator, in either order, and waits for the attachment
 * before it touches the Model. Changes travel both ways and arrive later, so expected values are
 * awaited with runUntil(). Where nothing more may happen, the loop runs for settleMs instead.
 * Members are addressed by device id, name and, where they have several values, an index.
 */
#include "DeviceRoad.h"
#include "ModelTestSupport.h"

#include <orbisel/ModelConstants.h>
#include <orbisel/OrbiselDevice.h>

#include <cmath>

using namespace orbisel;
using apptest::DeviceRoad;
using apptest::EmulatorProgram;
using apptest::runFor;
using apptest::runUntil;

namespace
{
/** Long enough for a device event to travel to the Model and anything it sends to come back. */
constexpr int settleMs = 300;

// Widened to double so that it can be compared with Approx and rounded with std::lround.
double decibelsOf (utils::Level level)
{
    return static_cast<double> (level.getDecibels());
}

// The inverse of decibelsOf(): a Level holds a linear gain, so 0 dB gives 1.0, 60 dB gives 1000
// and -6 dB about 0.501.
utils::Level levelOf (double decibels)
{
    return utils::Level { static_cast<float> (std::pow (10.0, decibels / 20.0)) };
}

/** Compares every value the mediator reads on attach with what the emulated device holds. */
void checkModelHoldsDeviceState (Model& model, EmulatorProgram& emulator, std::uint64_t id)
{
    for (const auto role : model.getPreampRoles())
    {
        // The role's number serves as the device's channel index: host is 0 and guest is 1.
        const auto channel = static_cast<int> (role);
        CAPTURE (role);
        CHECK (decibelsOf (model.getPreampGainLevel (role)) == Approx (emulator.get (id, "preampGainStage", channel)).margin (0.01));
        CHECK (model.isPreampMuted (role) == (emulator.get (id, "inputMutes", channel) != 0));
        // One value holds a bit for each channel. With 2, shifting by 1 for the guest leaves 1, so
        // it is on; shifting by 0 for the host leaves bit 0 clear, so it is off.
        CHECK (model.isPhantomPowerEnabled (role) == ((emulator.get (id, "enablePhantomPower") >> channel & 1) != 0));
        CHECK (model.isPreampEnhanced (role) == (emulator.get (id, "inputDSP", channel) != 0));
        CHECK (model.getEnhancePresetIndex (role) == emulator.get (id, "DSPPreset", channel));
        CHECK (model.isAutoGainInProgress (role) == (emulator.get (id, "autogainInProgress", channel) != 0));
    }

    // A bit mask as well: bit 1 stands for the speakers and bit 2 for the headphones.
    const auto outputMutes = emulator.get (id, "directMonitorMainOffset");
    CHECK (model.speakersMuted() == ((outputMutes & 1) != 0));
    CHECK (model.headphonesMuted() == ((outputMutes & 2) != 0));
    // The device keeps the target as a positive number of decibels below full scale, so 12 has to
    // read as -12 dB.
    CHECK (decibelsOf (model.getAutoGainTarget().getLevel()) == Approx (-emulator.get (id, "hotTargetNegDBFS")).margin (0.01));

    // Mono sources read 3 dB above their routes; the Two's Bluetooth reads its volume.
    const std::pair<MixerChannelRole, int> sources[] = { { MixerChannelRole::host, 0 }, { MixerChannelRole::aux, 2 }, { MixerChannelRole::bluetooth, 4 }, { MixerChannelRole::showMix, 10 } };

    for (const auto& [role, input] : sources)
    {
        CAPTURE (role);
        const auto mono = role == MixerChannelRole::host;
        // For the mono host, a route at -3 dB must read as 0 dB in the Model; a stereo source
        // reads as its route.
        CHECK (decibelsOf (model.getMixerGainLevel (role)) == Approx (emulator.get (id, "mixerLevels", input) + (mono ? 3 : 0)).margin (0.01));
        CHECK (model.getMixerMute (role) == (emulator.get (id, "mixerMutes", input) != 0));
    }
}

/** The Model callbacks a test expects the mediator to cause, by name. */
struct CallbackCount : Model::Listener
{
    // Watches through its own copy of the Model. The copy shares state with the original, so
    // changes made there are counted here.
    explicit CallbackCount (const Model& modelToWatch)
        : model (modelToWatch)
    {
        model.addListener (this);
    }
    ~CallbackCount() override
    {
        // Taken off again before the object goes, or the shared Model would call a dead listener.
        model.removeListener (this);
    }

    void preampGainChanged (PreampRole) override
    {
        ++preampGains;
    }

    Model model;
    int preampGains = 0;
};
} // namespace

TEST_CASE ("An emulated Orbisel Two started before or after the mediator reaches the Model with its identity, specification and live state", "[device-road]")
{
    // Catch runs the whole test case once for each value, so both orders of arrival start from a
    // new road.
    const auto emulatorFirst = GENERATE (true, false);
    CAPTURE (emulatorFirst);

    DeviceRoad road;
    EmulatorProgram* emulator = nullptr;

    if (emulatorFirst)
    {
        emulator = &road.startEmulator ({ "--model", "orbisel-two" });
        const auto id = emulator->find()->id;

        // State that differs from a fresh Model's, made on the device itself.
        emulator->set (id, "preampGainStage", 45, 1);
        // The value comes before the channel: this writes 1 to channel 0 and so mutes the host.
        emulator->set (id, "inputMutes", 1, 0);
        // A bit mask without a channel: 2 turns phantom power on for the guest alone.
        emulator->set (id, "enablePhantomPower", 2);
        emulator->set (id, "inputDSP", 1, 1);
        emulator->set (id, "DSPPreset", 2, 0);
        emulator->set (id, "hotTargetNegDBFS", 12);
        // Sets the bits 1, 2 and 4, so both speakers and headphones read as muted.
        emulator->set (id, "directMonitorMainOffset", 7);
        emulator->set (id, "mixerMutes", 1, 2);
        emulator->set (id, "mixerLevels", -20, 10);
        emulator->set (id, "autogainInProgress", 1, 1);
        // Created last, so everything set above has to be picked up by the reading on attach, not
        // by change events.
        road.createMediator();
    }
    else
    {
        // Here the registry is already running when the device appears, so the attachment starts
        // from its arrival.
        road.createMediator();
        emulator = &road.startEmulator ({ "--model", "orbisel-two" });
    }

    REQUIRE (road.waitForAttachedDevice());
    auto& model = road.model;
    const auto id = emulator->find()->id;

    CHECK (model.getDeviceType() == deviceConstants::DeviceType::orbiselTwo);
    CHECK (model.getFirmwareVersion() == "1769.0");
    CHECK (model.getDriverVersion() == juce::String ("4.2.0.17"));
    CHECK_FALSE (model.deviceNeedsUpdate());
    CHECK_FALSE (model.isDeviceUpdateInProgress());
    CHECK (model.getPreampRoles() == std::set<PreampRole> { PreampRole::host, PreampRole::guest });
    CHECK (model.getMeterChannelLayout (MixerChannelRole::guest) == MeterChannelLayout::mono);
    CHECK (model.getMeterChannelLayout (MixerChannelRole::bluetooth) == MeterChannelLayout::stereo);

    // Compared without a further wait: once the specification is known, the Model must already
    // hold the device's values.
    checkModelHoldsDeviceState (model, *emulator, id);

    if (emulatorFirst)
    {
        // Values set before the attachment, checked as literals too, so that agreement between two
        // defaults cannot pass for a successful read. The target 12 set above is the stream
        // target.
        CHECK (model.getEnhancePresetIndex (PreampRole::host) == 2);
        CHECK (model.getAutoGainTarget() == autoGain::Target::stream);
        CHECK (model.isAutoGainInProgress (PreampRole::guest));
    }
}

TEST_CASE ("A Model change writes the device member once; the device's own change comes back without an echo", "[device-road]")
{
    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", "orbisel-two" });
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());

    const auto id = emulator.find()->id;
    auto& model = road.model;
    // The count is taken after the attachment, so that writes made before this point do not
    // matter.
    const auto writesBefore = emulator.writes (id, "preampGainStage");

    model.setPreampGainLevel (PreampRole::host, levelOf (52.0));
    REQUIRE (runUntil ([&] { return emulator.get (id, "preampGainStage", 0) == 52; }));
    // The value has arrived; the extra time lets a second write or an echo show up in the count.
    runFor (settleMs);
    CHECK (emulator.writes (id, "preampGainStage") == writesBefore + 1);

    // A knob turned on the device: the Model follows, and nothing is written back.
    const CallbackCount callbacks (model);
    // The listener was added after the change to 52 dB had settled, so this is the first change it
    // can count.
    emulator.set (id, "preampGainStage", 20, 0);
    // Decibels pass through a float gain and back, so the result is rounded before it is compared.
    REQUIRE (runUntil ([&] { return std::lround (decibelsOf (model.getPreampGainLevel (PreampRole::host))) == 20; }));
    runFor (settleMs);
    CHECK (callbacks.preampGains == 1);
    // Still one write in all: setting the member on the emulator itself is not counted, and the
    // Model must not answer it with a write.
    CHECK (emulator.writes (id, "preampGainStage") == writesBefore + 1);

    // The other directions of the table, each landing in its member.
    model.setPreampMuted (PreampRole::guest, true);
    model.setPhantomPowerEnabled (PreampRole::host, true);
    model.setPreampEnhanced (PreampRole::host, true);
    model.setEnhancePresetIndex (PreampRole::guest, 3);
    model.setHeadphonesMuted (true);
    model.setMixerMute (MixerChannelRole::loopback1, true);
    model.setMixerGainLevel (MixerChannelRole::host, utils::Level { 1.0f });

    CHECK (runUntil ([&] { return emulator.get (id, "inputMutes", 1) == 1; }));
    CHECK (runUntil ([&] { return emulator.get (id, "enablePhantomPower") == 1; }));
    CHECK (runUntil ([&] { return emulator.get (id, "inputDSP", 0) == 1; }));
    CHECK (runUntil ([&] { return emulator.get (id, "DSPPreset", 1) == 3; }));
    // Muting the headphones sets the bits 2 and 4 together, so both have to be there.
    CHECK (runUntil ([&] { return (emulator.get (id, "directMonitorMainOffset") & 6) == 6; }));
    // This stereo source covers two mixer inputs, so one Model change must mute both.
    CHECK (runUntil ([&] { return emulator.get (id, "mixerMutes", 6) == 1 && emulator.get (id, "mixerMutes", 7) == 1; }));
    // The host is mono: both sides of each mix get 3 dB less.
    CHECK (runUntil ([&] { return emulator.get (id, "mixerLevels", 0) == -3; }));
    runFor (settleMs);
    CHECK (model.getEnhancePresetIndex (PreampRole::guest) == 3);
    // The route's -3 dB has come back by now and must read as 0 dB again, not as a source turned
    // down by 3 dB.
    CHECK (decibelsOf (model.getMixerGainLevel (MixerChannelRole::host)) == Approx (0.0).margin (0.01));
}

TEST_CASE ("The One and the Two: their preamps, mixer sources and meters; Bluetooth on the Two's input 4 only", "[device-road]")
{
    // What one model of the device should offer; the same checks run for each row.
    struct Row
    {
        const char* model;
        std::set<PreampRole> preamps;
        std::map<int, int> meterCounts; // mixer source index to meter count
    };

    const Row rows[] = {
        { "orbisel-one", { PreampRole::host }, { { 0, 1 }, { 2, 2 }, { 3, 2 }, { 4, 1 }, { 6, 2 } } },
        { "orbisel-two", { PreampRole::host, PreampRole::guest }, { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 2 }, { 5, 2 }, { 6, 2 } } },
    };

    for (const auto& row : rows)
    {
        CAPTURE (row.model);
        // Built inside the loop, so the emulator and mediator of one row have ended before the
        // next row starts.
        DeviceRoad road;
        auto& emulator = road.startEmulator ({ "--model", row.model });
        road.createMediator();
        REQUIRE (road.waitForAttachedDevice());

        auto& model = road.model;
        CHECK (model.getPreampRoles() == row.preamps);

        // The Model's tree is read directly, since it lists the meters and mixer channels that
        // were really created.
        const auto device = model.getValueTree().getChildWithName (deviceTreeConstant::deviceTreeType);
        std::map<int, int> meterCounts;
        std::set<int> mixerChannels;

        for (const auto& child : device)
        {
            // The number of meters is the number of levels the Model holds for the source: one for
            // mono, two for stereo.
            if (child.hasType (meterTreeConstant::meterTreeType))
                meterCounts[child[meterTreeConstant::index]] = static_cast<int> (model.getMeterLevels (*MixerChannelRole::fromIndex (child[meterTreeConstant::index])).size());

            if (child.hasType (mixerChannelTreeConstant::mixerChannelTreeType))
                mixerChannels.insert (child[mixerChannelTreeConstant::index]);
        }

        // Whole maps are compared, so a source too many fails as well as a missing one. Source 4,
        // for example, has one meter on the One and two on the Two.
        CHECK (meterCounts == row.meterCounts);

        std::set<int> expectedChannels;

        // Each source with a meter must have a mixer channel too, and no others may exist, so the
        // keys of the expected meters serve again.
        for (const auto& [source, count] : row.meterCounts)
            expectedChannels.insert (source);

        CHECK (mixerChannels == expectedChannels);

        // Of the two rows, the Two alone has a guest preamp, so this part is skipped for the One.
        if (model.getPreampRoles().count (PreampRole::guest) != 0)
        {
            // The device reports its Bluetooth volume as mixer input 4; the Model's Bluetooth
            // source follows, and a Model change goes back to the volume.
            const auto id = emulator.find()->id;
            emulator.set (id, "bluetoothVolume", -24);
            CHECK (runUntil ([&] { return std::lround (decibelsOf (model.getMixerGainLevel (MixerChannelRole::bluetooth))) == -24; }));

            // The way back: the change must land in the volume member, with no 3 dB taken off as
            // for the mono host.
            model.setMixerGainLevel (MixerChannelRole::bluetooth, levelOf (-6.0));
            CHECK (runUntil ([&] { return emulator.get (id, "bluetoothVolume") == -6; }));
        }
    }
}

TEST_CASE ("Meters reach the Model while the device object polls them", "[device-road]")
{
    DeviceRoad road;
    road.startEmulator ({ "--model", "orbisel-two" });
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());

    auto& model = road.model;
    // A set keeps different readings once each, so its size tells whether the meter moves, not how
    // often it was read.
    std::set<float> hostReadings;
    std::set<float> showMixReadings;

    // The emulated signal moves: several different readings arrive within a short while.
    CHECK (runUntil ([&] {
        // The condition itself collects a sample each time it is asked. The host has one meter,
        // index 0; for the mix, index 1 is the second of its two.
        hostReadings.insert (model.getMeterLevels (MixerChannelRole::host).at (0).getGain());
        showMixReadings.insert (model.getMeterLevels (MixerChannelRole::showMix).at (1).getGain());
        return hostReadings.size() > 3 && showMixReadings.size() > 3;
    }));
    // The set is sorted, so its last element is the loudest reading; it shows that the movement
    // was not all at or below zero.
    CHECK (*hostReadings.rbegin() > 0.0f);
    CHECK (model.getMeterLevels (MixerChannelRole::showMix).size() == 2);
}

TEST_CASE ("The device object's meter poll: about 60 readings a second, on the message thread, none while stopped", "[device-road]")
{
    struct Readings : OrbiselDevice::MeteringListener
    {
        void meterLevelsChanged (const std::unordered_map<MixerChannelRole, std::vector<float>>& levels) override
        {
            ++count;
            sources = levels.size();
            // Once false it stays false, so a single call on another thread is enough to fail the
            // check.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        int count = 0;
        size_t sources = 0;
        bool onMessageThread = true;
    };

    DeviceRoad road;
    road.startEmulator ({ "--model", "orbisel-two" });
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());

    auto* device = road.mediator->getDeviceMediator().getDevice();
    REQUIRE (device != nullptr);
    Readings readings;
    device->addMeteringListener (&readings);

    // A tick every 16 ms gives at most 63 in a second; a busy machine may take fewer.
    runFor (1000);
    CHECK (readings.count >= 20);
    // 1000 ms divided by 16 ms is 62.5; the limit leaves room for a tick at either edge. The lower
    // limit is loose because a busy machine loses ticks.
    CHECK (readings.count <= 64);
    // The Two's seven sources arrive together in one call.
    CHECK (readings.sources == 7);
    CHECK (readings.onMessageThread);

    device->stopMeterPoll();
    CHECK_FALSE (device->isPollingMeters());
    // Taken after the stop. Readings come on this same thread, so none can slip in between the two
    // lines.
    const auto whenStopped = readings.count;
    runFor (200);
    CHECK (readings.count == whenStopped);

    device->startMeterPoll();
    CHECK (runUntil ([&] { return readings.count > whenStopped; }));
    // The readings are destroyed before the road and its device, so they have to be removed here.
    device->removeMeteringListener (&readings);
}

TEST_CASE ("While every meter reads silence the device object's poll reads once a second; the first sound brings back a reading every frame", "[device-road]")
{
    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", "orbisel-two", "--silent" });
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());

    auto& model = road.model;
    auto* device = road.mediator->getDeviceMediator().getDevice();
    REQUIRE (device != nullptr);
    const auto id = emulator.find()->id;
    // The poll tells its present period, so the change of pace can be seen without timing any
    // readings.
    const auto quiet = [&] { return device->getMeterPollPeriodMs() == OrbiselDevice::quietMeterPollMs; };

    REQUIRE (runUntil (quiet));
    CHECK_FALSE (model.hasMeterSignal (MixerChannelRole::host));
    CHECK_FALSE (model.hasMeterSignal (MixerChannelRole::showMix));

    // The device hears something: the next quiet reading shows it, and every frame reads again.
    REQUIRE (emulator.command ("silence " + std::to_string (id) + " 0", "ok") == "ok");
    // The poll is still at its slow pace here, so the sound may take until the next slow reading
    // to be noticed.
    REQUIRE (runUntil ([&] { return model.hasMeterSignal (MixerChannelRole::showMix); }));
    // One loud reading is enough to bring back the period of 16 ms.
    CHECK (device->getMeterPollPeriodMs() == 16);

    REQUIRE (emulator.command ("silence " + std::to_string (id) + " 1", "ok") == "ok");
    REQUIRE (runUntil (quiet));
    CHECK_FALSE (model.hasMeterSignal (MixerChannelRole::showMix));

    // Stopped and started again (as around a firmware update), it reads every frame until it
    // finds silence again.
    device->stopMeterPoll();
    // A period of 0 stands for a poll that is not running.
    CHECK (device->getMeterPollPeriodMs() == 0);
    device->startMeterPoll();
    // The restart forgets the earlier silence, although the device is still quiet; the slow pace
    // has to be earned by a new reading.
    CHECK (device->getMeterPollPeriodMs() == 16);
    CHECK (runUntil (quiet));
}

TEST_CASE ("Stopping the emulator removes the device from the Model; starting it again attaches it afresh", "[device-road]")
{
    DeviceRoad road;
    // A pointer, because a second emulator takes its place further down.
    auto* emulator = &road.startEmulator ({ "--model", "orbisel-one" });
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());
    // Differs from the gain a new device starts with, so a value left over in the Model would be
    // noticed.
    road.model.setPreampGainLevel (PreampRole::host, levelOf (60.0));

    emulator->stop();
    REQUIRE (runUntil ([&] { return ! road.model.hasDevice(); }));
    // The device object has to go along with the Model's device, not stay behind without a
    // process.
    CHECK (road.mediator->getDeviceMediator().getDevice() == nullptr);

    // A new device process: the Model holds what the new device says, not what it held.
    emulator = &road.startEmulator ({ "--model", "orbisel-two" });
    REQUIRE (road.waitForAttachedDevice());
    CHECK (road.model.getDeviceType() == deviceConstants::DeviceType::orbiselTwo);
    // The new device starts at 30 dB; 60 dB here would be the old device's gain.
    CHECK (decibelsOf (road.model.getPreampGainLevel (PreampRole::host)) == Approx (30.0).margin (0.01));

    // And it is listened to.
    const auto id = emulator->find()->id;
    emulator->set (id, "inputMutes", 1, 1);
    CHECK (runUntil ([&] { return road.model.isPreampMuted (PreampRole::guest); }));
}

TEST_CASE ("Of two supported devices only the first announced is attached, and only until it leaves", "[device-road]")
{
    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", "orbisel-two", "--devices", "2" });
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());

    const auto devices = emulator.list();
    REQUIRE (devices.size() == 2);

    auto* attached = road.mediator->getDeviceMediator().getDevice();
    REQUIRE (attached != nullptr);
    // Identifies which of the two devices was attached, as the order of announcement is not
    // assumed.
    const auto serial = attached->getSerialNumber().get().value();
    // The device object's serial number ends with the one the emulator lists, so the ends are
    // compared and not the whole texts.
    const auto isAttached = [&] (const EmulatorProgram::Device& d) { return juce::String (serial).endsWith (juce::String (d.serial)); };
    REQUIRE (std::count_if (devices.begin(), devices.end(), isAttached) == 1);
    CHECK (AdaMediator::matchesSerialNumber { serial }(*attached));
    // One character more must not match, so this comparison is not one of beginnings.
    CHECK_FALSE (AdaMediator::matchesSerialNumber { serial + "0" }(*attached));

    // "first" is the attached device, wherever it stands in the emulator's list.
    const auto first = isAttached (devices[0]) ? devices[0] : devices[1];
    const auto second = isAttached (devices[0]) ? devices[1] : devices[0];

    // The attached device listens; the other one's changes reach nobody.
    emulator.set (second.id, "inputMutes", 1, 0);
    // There is no event to wait for when a change should be ignored, so the test gives it time to
    // arrive.
    runFor (settleMs);
    CHECK_FALSE (road.model.isPreampMuted (PreampRole::host));

    CHECK (emulator.command ("remove " + std::to_string (second.id), "removed") == "removed");
    runFor (settleMs);
    CHECK (road.model.hasDevice());
    // The same object as before: the other device's departure must not cause a new attachment.
    CHECK (road.mediator->getDeviceMediator().getDevice() == attached);

    // A third device arrives while the first is attached: its hand-over finds the place taken.
    const auto added = std::stoull (emulator.command ("add", "added ").substr (6), nullptr, 16);
    const auto addedSerial = juce::String (emulator.list().back().serial);
    // The reply is "added " and a hexadecimal id: the first six characters are cut off and the
    // rest is read in base 16. A new device is expected at the end of the list.
    REQUIRE (emulator.list().back().id == added);
    // Waits until the registry itself knows the third device. Otherwise the first could be removed
    // too early, and the test would not show that an arrival during an attachment is passed over.
    REQUIRE (road.mediator->getRegistry().waitForDevice ([&] (const ada::Device& d) {
        auto handle = d;
        // The serial number may be absent, in which case the device does not match.
        const auto s = handle.getSerialNumber().get();
        return s && juce::String (*s).endsWith (addedSerial);
    },
                                                         30));
    runFor (settleMs);

    CHECK (emulator.command ("remove " + std::to_string (first.id), "removed") == "removed");
    REQUIRE (runUntil ([&] { return ! road.model.hasDevice(); }));

    // The device added meanwhile was ignored for good: nothing takes the free place.
    runFor (settleMs);
    CHECK_FALSE (road.model.hasDevice());
    // Two devices at the start, one added and two removed leave one: a device is present, yet it
    // is not attached.
    CHECK (emulator.list().size() == 1);
}

TEST_CASE ("A device with a product id the application does not support never reaches the Model", "[device-road]")
{
    struct Refusals : ada::Ada::Listener
    {
        void unsupportedDeviceConnected (unsigned productId) override
        {
            seen = productId;
        }
        // Atomic, so the callback may come on another thread than the one that waits for the
        // value.
        std::atomic<unsigned> seen { 0 };
    };

    DeviceRoad road;
    road.createMediator();
    Refusals refusals;
    // Added before the emulator starts, or the refusal could pass unheard.
    road.mediator->getRegistry().addListener (&refusals);

    road.startEmulator ({ "--model", "orbisel-two", "--product-id", "0x8210" });
    REQUIRE (runUntil ([&] { return refusals.seen == 0x8210u; }));
    // The refusal has been announced; an attachment that followed it all the same would show
    // within this time.
    runFor (settleMs);
    CHECK_FALSE (road.model.hasDevice());

    // The listener is destroyed before the road, so the registry must let go of it first.
    road.mediator->getRegistry().removeListener (&refusals);
}

TEST_CASE ("A new automatic-gain target shifts both preamps by the difference, within the preamps' range", "[device-road]")
{
    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", "orbisel-two" });
    const auto id = emulator.find()->id;
    // Set before the mediator exists, so the Model begins with the stream target and the gains 40
    // and 10, and no shift has taken place yet.
    emulator.set (id, "hotTargetNegDBFS", 12);
    emulator.set (id, "preampGainStage", 40, 0);
    emulator.set (id, "preampGainStage", 10, 1);
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());

    auto& model = road.model;
    REQUIRE (model.getAutoGainTarget() == autoGain::Target::stream);

    // Asks the device and the Model together, so that a shift applied on one side alone does not
    // pass.
    const auto gainsAre = [&] (int host, int guest) {
        return emulator.get (id, "preampGainStage", 0) == host && emulator.get (id, "preampGainStage", 1) == guest
               && std::lround (decibelsOf (model.getPreampGainLevel (PreampRole::host))) == host
               && std::lround (decibelsOf (model.getPreampGainLevel (PreampRole::guest))) == guest;
    };

    // Stream (-12 dB) to the default (-18 dB): 6 dB down.
    model.setAutoGainTarget (autoGain::Target::defaultTarget);
    // From 40 and 10, 6 dB down gives 34 and 4.
    CHECK (runUntil ([&] { return gainsAre (34, 4) && emulator.get (id, "hotTargetNegDBFS") == 18; }));

    // Default to camera (-9 dB): 9 dB up; 65 + 9 stops at the top of the range.
    model.setPreampGainLevel (PreampRole::guest, levelOf (65.0));
    // Follows the new gain without a wait, so the shift must start from 65 and not from the 4 dB
    // held before.
    model.setAutoGainTarget (autoGain::Target::camera);
    // The host goes from 34 to 43; the guest would reach 74 and is held at 70.
    CHECK (runUntil ([&] { return gainsAre (43, 70) && emulator.get (id, "hotTargetNegDBFS") == 9; }));

    // Camera back to the default: 3 - 9 stops at the bottom.
    model.setPreampGainLevel (PreampRole::host, levelOf (3.0));
    model.setAutoGainTarget (autoGain::Target::defaultTarget);
    // The host would reach -6 and is held at 0; the guest goes from its limited 70 to 61, not back
    // to the 65 it had before.
    CHECK (runUntil ([&] { return gainsAre (0, 61); }));
    // Checked more finely than the rounding in gainsAre allows, so the bottom of the range is
    // really 0 dB.
    CHECK (decibelsOf (model.getPreampGainLevel (PreampRole::host)) == Approx (0.0).margin (1e-4));
}

TEST_CASE ("Automatic gain through the device: success, failure, and a cancel that stays a cancel", "[device-road]")
{
    DeviceRoad road;
    // Long enough that the user's cancel lands while the run is still going, however busy the machine.
    auto& emulator = road.startEmulator ({ "--model", "orbisel-one", "--auto-gain-ms", "3000" });
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());

    const auto id = emulator.find()->id;
    auto& model = road.model;
    const auto host = PreampRole::host;

    SECTION ("A run that hears a voice ends in success with the gain it settled on")
    {
        model.startAutoGain (host);
        // Seen on the device first, so the end awaited next belongs to a run that really took
        // place there.
        REQUIRE (runUntil ([&] { return emulator.get (id, "autogainInProgress") == 1; }));
        REQUIRE (runUntil ([&] { return ! model.isAutoGainInProgress (host); }));
        CHECK (model.getAutoGainExitStatus (host) == AutoGainExitStatus::success);
        // The gain arrives by an event of its own, possibly after the end of the run, so it is
        // awaited too. The emulated run settles on 42 dB.
        CHECK (runUntil ([&] { return std::lround (decibelsOf (model.getPreampGainLevel (host))) == 42; }));
    }

    SECTION ("A run that hears silence ends in failure")
    {
        // The signal is silenced before the start, so the run hears no voice from its first
        // moment.
        REQUIRE (emulator.command ("mute-signal " + std::to_string (id) + " 0 1", "ok") == "ok");
        model.startAutoGain (host);
        REQUIRE (runUntil ([&] { return emulator.get (id, "autogainInProgress") == 1; }));
        REQUIRE (runUntil ([&] { return ! model.isAutoGainInProgress (host); }));
        CHECK (model.getAutoGainExitStatus (host) == AutoGainExitStatus::failure);
    }

    SECTION ("The user's cancel is not turned into a failure when the device reports the end")
    {
        model.startAutoGain (host);
        // The cancel has to meet a run that the device has already begun; one sent earlier would
        // test something else.
        REQUIRE (runUntil ([&] { return emulator.get (id, "autogainInProgress") == 1; }));
        model.stopAutoGain (host, AutoGainExitStatus::cancelled);
        REQUIRE (runUntil ([&] { return emulator.get (id, "autogainInProgress") == 0; }));
        // Gives the device's report of the end time to reach the Model, where it could overwrite
        // the status.
        runFor (settleMs);
        CHECK (emulator.get (id, "autogainExitStatus") == 2);
        // The device reports its own exit status, 2, but the Model must keep the reason the user
        // gave.
        CHECK (model.getAutoGainExitStatus (host) == AutoGainExitStatus::cancelled);
        CHECK_FALSE (model.isAutoGainInProgress (host));
    }
}
