#include "orbisel/DeviceMediator.h"

#include "Decibels.h"

#include "orbisel/DeviceReads.h"
#include "orbisel/EmbeddedResources.h"
#include "orbisel/ForcedExit.h"
#include "orbisel/ModelConstants.h"

#include <ada/TavikDevice.h>
#include <kestrane/events/FrameTimer.h>
#include <tavik/Commands.h>
#include <tavik/FirmwareSegment.h>

#include <algorithm>
#include <any>
#include <mutex>
#include <regex>
#include <thread>

namespace orbisel
{
namespace
{
    const auto updateWatchdogTime = juce::RelativeTime::seconds (30.0);
    const auto firmwareStepDelay = juce::RelativeTime::milliseconds (1000);
    constexpr int firmwareWritePollMs = 20;
    const char* const firmwareSegmentName = "App_Upgrade";

    /** The version from which the firmware reads the settings older firmware stored. */
    const char* const settingsCompatibleFirmware = "1755.0";

    /** Runs a function when the scope ends, also by an exception. */
    template <typename Function>
    struct ScopeExit
    {
        Function function;
        ~ScopeExit()
        {
            function();
        }
    };

    template <typename Function>
    ScopeExit (Function) -> ScopeExit<Function>;

    /** The device's Bluetooth pair starts at mixer input 4; the device reports the Bluetooth
        volume there. */
    constexpr std::int32_t bluetoothInput = 4;

    using ResetStep = DueFactoryResets::Step;

    /** A request the device answers with a value of this type; nothing when it does not. */
    template <typename Answer, typename Request>
    std::optional<Answer> ask (OrbiselDevice& device, Request request)
    {
        const auto answer = waitFor (device.request (std::any (std::move (request))));

        if (! answer)
            return std::nullopt;

        if (const auto* value = std::any_cast<Answer> (&*answer))
            return *value;

        return std::nullopt;
    }

    std::optional<std::vector<std::uint8_t>> readSegment (OrbiselDevice& device, const char* name)
    {
        return ask<std::vector<std::uint8_t>> (device, tavik::commands::ReadSegment { name });
    }

    bool isErased (const std::vector<std::uint8_t>& bytes)
    {
        return ! bytes.empty() && std::all_of (bytes.begin(), bytes.end(), [] (std::uint8_t b) { return b == 0xFF; });
    }
} // namespace

//==============================================================================
namespace deviceUpdate
{
    bool needsFactoryReset (const std::optional<std::string>& firmwareVersion, bool factoryResetRequested)
    {
        static const std::regex twoNumbers ("^(0|[1-9]\\d*)\\.(0|[1-9]\\d*)", std::regex::ECMAScript);

        const auto majorOf = [] (const std::string& version) { return std::stoll (version.substr (0, version.find ('.'))); };
        const std::string reference = settingsCompatibleFirmware;

        // The pattern bounds each number's digits only by the text's length: a major number
        // too long for 64 bits is far above the reference.
        if (firmwareVersion.has_value() && std::regex_match (*firmwareVersion, twoNumbers) && std::regex_match (reference, twoNumbers))
        {
            const auto majorText = firmwareVersion->substr (0, firmwareVersion->find ('.'));

            if (majorText.size() <= 18 && majorOf (*firmwareVersion) < majorOf (reference))
                return true;
        }

        return factoryResetRequested;
    }

    unsigned productIdFor (deviceConstants::DeviceType type)
    {
        return type == deviceConstants::DeviceType::orbiselTwo ? deviceConstants::orbiselTwoProductId
                                                               : deviceConstants::orbiselOneProductId;
    }

    ada::FirmwareImage embeddedFirmwareImage (deviceConstants::DeviceType type)
    {
        const auto two = type == deviceConstants::DeviceType::orbiselTwo;
        const auto* data = reinterpret_cast<const std::byte*> (two ? resources::ob2firmware_bin : resources::ob1firmware_bin);
        const auto size = static_cast<size_t> (two ? resources::ob2firmware_binSize : resources::ob1firmware_binSize);
        return { data, data + size };
    }

    bool runsImage (const juce::String& firmwareVersion, const juce::String& imageVersion)
    {
        return firmwareVersion.isNotEmpty() && (imageVersion == firmwareVersion || imageVersion.endsWith ("." + firmwareVersion));
    }
} // namespace deviceUpdate

//==============================================================================
/** A firmware write in flight: polled on the message thread until its result is in. */
class DeviceMediator::FirmwareWrite : private kestrane::FrameTimer
{
public:
    FirmwareWrite (ada::AsyncResult<void> writeToWatch, std::function<void (bool)> onFinished)
        : write (std::move (writeToWatch))
        , finished (std::move (onFinished))
    {
        startTimer (firmwareWritePollMs);
    }

    ~FirmwareWrite() override
    {
        stopTimer();
    }

private:
    void timerCallback() override
    {
        if (! write.isReady())
            return;

        stopTimer();
        const auto succeeded = write.get().has_value();

        // The callback may destroy this object: nothing of it is used afterwards.
        auto callback = std::move (finished);
        callback (succeeded);
    }

    ada::AsyncResult<void> write;
    std::function<void (bool)> finished;
};

//==============================================================================
/** A step under way that erases the settings of a device whose reset is recorded: the record
    goes once the step is seen to have done so. The message thread sees the step end (its poll,
    the device's return, the mediator's end), and so does a forced exit, which may end the
    process before the message thread looks: whichever comes first settles it. */
class DeviceMediator::OwedReset
{
public:
    OwedReset (ada::AsyncResult<void> stepToWatch, DueFactoryResets::Device deviceToForget, DueFactoryResets records)
        : step (std::move (stepToWatch))
        , device (std::move (deviceToForget))
        , dueResets (std::move (records))
    {
    }

    bool hasEnded() const
    {
        return step.isReady();
    }

    /** Once the step has ended: forgets the record when the settings were erased. A failed
        step keeps it: the image may be in place all the same, without the erase. */
    void settle()
    {
        const std::lock_guard lock (mutex);

        if (settled || ! step.isReady())
            return;

        settled = true;

        if (! step.get().has_value())
            return;

        if (const auto removed = dueResets.remove (device); removed.failed())
            juce::Logger::writeToLog ("Device update: the record of the factory reset just done could not be removed: " + removed.getErrorMessage());
    }

    void waitAndSettle (std::chrono::steady_clock::time_point deadline)
    {
        while (! step.isReady() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (firmwareWritePollMs));

        settle();
    }

private:
    std::mutex mutex;
    ada::AsyncResult<void> step;
    DueFactoryResets::Device device;
    DueFactoryResets dueResets;
    bool settled = false;
};

//==============================================================================
DeviceMediator::DeviceMediator()
    // A device that never left keeps its meters moving when the watchdog gives up.
    : updateWatchdog ([this] { endUpdateWithoutRestart(); })
    , firmwareStep ([this] { sendFirmwareAndRestart(); })
{
}

DeviceMediator::~DeviceMediator()
{
    model.removeListener (this);

    // Quitting while the device takes its firmware: the device's worker finishes the step
    // anyway, and its record must go with it.
    settleOwedReset();

    if (currentDevice)
    {
        currentDevice->removeListener (this);
        currentDevice->removeMeteringListener (this);
    }

    alive.reset();
}

void DeviceMediator::setModel (const Model& modelToUse)
{
    model = modelToUse;
    model.addListener (this);
}

void DeviceMediator::setDevice (const OrbiselDevice& device)
{
    // The step of an update went with the device that left: settled before any record is read.
    settleOwedReset();

    dropDevice();
    currentDevice.emplace (device);

    const auto identity = readDeviceIdentity (*currentDevice);
    recordKey = { identity.serialNumber, ask<std::uint32_t> (*currentDevice, tavik::commands::GetSystemSerialNumber {}) };
    model.addDevice (identity);

    if (! model.deviceNeedsUpdate())
    {
        model.setDeviceSpecification (readDeviceSpecification (*currentDevice));
        readDeviceState();

        listenedDeviceId = currentDevice->getId();
        currentDevice->addListener (this);
        currentDevice->addMeteringListener (this);
    }

    // Whatever an update left running belongs to the device that went.
    firmwareStep.stop();
    firmwareWrite.reset();

    model.finishDeviceUpdate();
    updateWatchdog.stop();

    carryOutDueFactoryReset();
}

void DeviceMediator::dropDevice()
{
    // The preset mediators point at the device object: they go first.
    enhancePresetMediators.clear();

    if (currentDevice)
        currentDevice->removeMeteringListener (this);

    // Destroying the handle removes this mediator's device listener.
    currentDevice.reset();
    listenedDeviceId = 0;
    cancelledRuns.clear();
}

void DeviceMediator::readDeviceState()
{
    model.removeListener (this);
    const ScopeExit reattach { [this] { model.addListener (this); } };

    auto& device = *currentDevice;

    const auto speakersMuted = waitFor (device.getMainOutputMute());
    model.setSpeakersMuted (speakersMuted ? *speakersMuted : false);
    const auto headphonesMuted = waitFor (device.getHeadphoneMute());
    model.setHeadphonesMuted (headphonesMuted ? *headphonesMuted : false);

    const auto targetLevel = waitFor (device.getAutoGainTargetLevel());
    const auto target = autoGain::Target::fromLevel (targetLevel ? *targetLevel : utils::Level { 1.0f }).value_or (autoGain::Target::defaultTarget);
    model.setAutoGainTarget (target);
    lastAutoGainTarget = target;

    for (const auto role : device.getMixerChannelRoles())
    {
        model.setMixerGainLevel (role, device.getMixer().getGainLevel (role));
        model.setMixerMute (role, device.getMixer().getMute (role));
    }

    for (const auto role : device.getPreampRoles())
    {
        const auto channel = static_cast<int> (role);

        const auto gain = waitFor (device.getPreampGainForChannel (channel));
        model.setPreampGainLevel (role, gain ? *gain : utils::Level { 0.0f });
        const auto muted = waitFor (device.getPreampMuteForChannel (channel));
        model.setPreampMuted (role, muted ? *muted : false);
        const auto enhanced = waitFor (device.getDspForChannel (channel));
        model.setPreampEnhanced (role, enhanced ? *enhanced : false);
        const auto presetIndex = waitFor (device.getDspPresetIndexForChannel (channel));
        model.setEnhancePresetIndex (role, presetIndex ? *presetIndex : 0);
        const auto phantom = waitFor (device.getPhantomPowerForChannel (channel));
        model.setPhantomPowerEnabled (role, phantom ? *phantom : false);

        if (const auto running = waitFor (device.isAutoGainInProgressForChannel (channel)); running && *running)
            model.startAutoGain (role);
    }

    makeEnhancePresetMediators();
}

void DeviceMediator::makeEnhancePresetMediators()
{
    std::vector<std::unique_ptr<DeviceEnhancePresetMediator>> mediators;

    for (const auto role : model.getPreampRoles())
        for (const auto& factoryPreset : enhance::getFactoryPresets())
            if (const auto index = enhance::findFactoryPresetIndex (factoryPreset))
                if (const auto preset = model.getEnhancePresetModel (role, *index))
                    mediators.push_back (std::make_unique<DeviceEnhancePresetMediator> (model, *preset, &*currentDevice));

    enhancePresetMediators = std::move (mediators);
}

//==============================================================================
void DeviceMediator::runDetachedFromModel (const std::function<void()>& task)
{
    model.removeListener (this);
    const ScopeExit reattach { [this] { model.addListener (this); } };
    task();
}

void DeviceMediator::callOnMessageThread (std::function<void()> task)
{
    juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive), task = std::move (task)] {
        if (! token.expired())
            runDetachedFromModel (task);
    });
}

void DeviceMediator::postDeviceEvent (std::function<void()> task)
{
    callOnMessageThread ([this, deviceId = listenedDeviceId.load(), task = std::move (task)] {
        if (currentDevice && currentDevice->getId() == deviceId)
            task();
    });
}

std::optional<PreampRole> DeviceMediator::preampOf (int channel)
{
    return PreampRole::fromIndex (channel);
}

//==============================================================================
void DeviceMediator::autoGainChanged (PreampRole role)
{
    if (! currentDevice)
        return;

    const auto channel = static_cast<int> (role);

    if (model.isAutoGainInProgress (role))
    {
        cancelledRuns.erase (channel);
        currentDevice->startAutoGainForChannel (channel);
    }
    else
    {
        cancelledRuns.insert (channel);
        currentDevice->cancelAutoGainForChannel (channel);
    }
}

void DeviceMediator::phantomPowerChanged (PreampRole role)
{
    if (currentDevice)
        currentDevice->setPhantomPowerForChannel (static_cast<int> (role), model.isPhantomPowerEnabled (role));
}

void DeviceMediator::preampEnhanceChanged (PreampRole role)
{
    if (currentDevice)
        currentDevice->setDspForChannel (static_cast<int> (role), model.isPreampEnhanced (role));
}

void DeviceMediator::enhancePresetChanged (PreampRole role)
{
    if (currentDevice)
        currentDevice->setDspPresetIndexForChannel (static_cast<int> (role), model.getEnhancePresetIndex (role));
}

void DeviceMediator::preampGainChanged (PreampRole role)
{
    if (currentDevice)
        currentDevice->setPreampGainForChannel (static_cast<int> (role), model.getPreampGainLevel (role));
}

void DeviceMediator::preampMuteChanged (PreampRole role)
{
    if (currentDevice)
        currentDevice->setPreampMuteForChannel (static_cast<int> (role), model.isPreampMuted (role));
}

void DeviceMediator::speakerMuteChanged()
{
    if (currentDevice)
        currentDevice->setMainOutputMute (model.speakersMuted());
}

void DeviceMediator::headphonesMuteChanged()
{
    if (currentDevice)
        currentDevice->setHeadphoneMute (model.headphonesMuted());
}

void DeviceMediator::mixerGainChanged (MixerChannelRole role)
{
    if (currentDevice)
        currentDevice->getMixer().setGainLevel (role, model.getMixerGainLevel (role));
}

void DeviceMediator::mixerMuteChanged (MixerChannelRole role)
{
    if (currentDevice)
        currentDevice->getMixer().setMute (role, model.getMixerMute (role));
}

void DeviceMediator::autoGainTargetChanged()
{
    if (! currentDevice)
        return;

    const auto target = model.getAutoGainTarget();
    currentDevice->setAutoGainTargetLevel (target.getLevel());

    // The preamps move by the difference between the targets, so that a voice that met the
    // old target meets the new one. Each write also reaches the device (this mediator is
    // attached here).
    const auto shift = decibels::of (target.getLevel()) - decibels::of (lastAutoGainTarget.getLevel());

    for (const auto role : model.getPreampRoles())
    {
        const auto gain = decibels::of (model.getPreampGainLevel (role)) + decibels::of (decibels::toLevel (shift));
        const auto [minimum, maximum] = currentDevice->getPreampGainRange (role);

        // The device cannot hold a gain outside its range: the Model shows what it will hold.
        model.setPreampGainLevel (role, std::clamp (decibels::toLevel (gain), minimum, maximum));
    }

    lastAutoGainTarget = target;
}

//==============================================================================
void DeviceMediator::preampMuteChanged (int channel, bool muted)
{
    postDeviceEvent ([this, channel, muted] {
        if (const auto role = preampOf (channel))
            model.setPreampMuted (*role, muted);
    });
}

void DeviceMediator::preampGainChanged (int channel, const utils::Level&)
{
    // The level is read again: the device may have moved on since it raised the event.
    postDeviceEvent ([this, channel] {
                         if (const auto role = preampOf (channel))
                         {
                             const auto gain = waitFor (currentDevice->getPreampGainForChannel (channel));
                             model.setPreampGainLevel (*role, gain ? *gain : utils::Level { 0.0f });
                         } });
}

void DeviceMediator::dspChanged (int channel, bool enabled)
{
    postDeviceEvent ([this, channel, enabled] {
        if (const auto role = preampOf (channel))
            model.setPreampEnhanced (*role, enabled);
    });
}

void DeviceMediator::phantomPowerChanged (int channel, bool enabled)
{
    postDeviceEvent ([this, channel, enabled] {
        if (const auto role = preampOf (channel))
            model.setPhantomPowerEnabled (*role, enabled);
    });
}

void DeviceMediator::autoGainInProgressChanged (int channel, bool inProgress)
{
    postDeviceEvent ([this, channel, inProgress] {
        const auto role = preampOf (channel);

        if (! role)
            return;

        if (inProgress)
        {
            // A report can still announce a run the user has cancelled since: the run is over
            // for the Model, whatever the device says until it reports the end.
            if (! cancelledRuns.contains (channel))
                model.startAutoGain (*role);

            return;
        }

        cancelledRuns.erase (channel);

        // A run the Model has already ended (the user cancelled it) keeps the
        // outcome recorded then.
        if (! model.isAutoGainInProgress (*role))
            return;

        const auto result = waitFor (currentDevice->getAutoGainResultForChannel (channel));
        const auto succeeded = result && *result == ada::AutoGainResult::Succeeded;
        model.stopAutoGain (*role, succeeded ? AutoGainExitStatus::success : AutoGainExitStatus::failure);
    });
}

void DeviceMediator::mixerLevelChanged (ada::MixId, ada::ChannelId channel, const utils::Level& level)
{
    if (channel.getIndex() != bluetoothInput)
        return;

    postDeviceEvent ([this, level] { model.setMixerGainLevel (MixerChannelRole::bluetooth, level); });
}

void DeviceMediator::mixerMuteChanged (ada::MixId, ada::ChannelId channel, bool muted)
{
    if (channel.getIndex() != bluetoothInput)
        return;

    postDeviceEvent ([this, muted] { model.setMixerMute (MixerChannelRole::bluetooth, muted); });
}

void DeviceMediator::meterLevelsChanged (const std::unordered_map<MixerChannelRole, std::vector<float>>& levels)
{
    auto apply = [this] (const std::unordered_map<MixerChannelRole, std::vector<float>>& gainsByRole) {
        for (const auto& [role, gains] : gainsByRole)
        {
            if (! model.hasDevice())
                return;

            std::vector<utils::Level> meterLevels;
            meterLevels.reserve (gains.size());

            for (const auto gain : gains)
                meterLevels.emplace_back (gain);

            model.setMeterLevels (role, meterLevels);
        }
    };

    // The poll reads on the message thread's frame tick: applied there at once, the meters show
    // the reading in the same frame instead of one posted message (and one copy) later.
    if (juce::MessageManager::existsAndIsCurrentThread())
        runDetachedFromModel ([&] { apply (levels); });
    else
        callOnMessageThread ([apply, levels] { apply (levels); });
}

//==============================================================================
void DeviceMediator::deviceUpdateStarted()
{
    // The window offers an update only with a device attached; without one there is nothing
    // to update, and the update ends at once.
    if (! currentDevice)
    {
        model.finishDeviceUpdate();
        return;
    }

    currentDevice->stopMeterPoll();
    updateWatchdog.start (updateWatchdogTime);
    updateDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (updateWatchdogTime.inMilliseconds());
    currentDevice->setMsdMode (false);

    const auto version = waitFor (currentDevice->getFirmwareVersion());
    firmwareAtUpdateStart = version ? juce::String (*version) : juce::String();

    // Decided now, sent only with the restart: until then nothing of the device's is lost, so
    // an update that fails or is abandoned leaves its settings as they were.
    factoryResetDue = deviceUpdate::needsFactoryReset (version ? std::optional<std::string> (*version) : std::nullopt, model.isFactoryDefaultRequested());

    firmwareStep.start (firmwareStepDelay);
}

void DeviceMediator::sendFirmwareAndRestart()
{
    // The device left meanwhile: its return, or the watchdog, ends the update.
    if (! currentDevice)
        return;

    if (! model.deviceFirmwareIsOutdated())
    {
        if (factoryResetDue)
        {
            // The reset an earlier update recorded: from now on its erase may reach the device,
            // and the record goes with the erase.
            const auto recorded = dueResets.find (recordKey).has_value();

            if (recorded)
                if (const auto noted = dueResets.setStep (recordKey, ResetStep::resetBegun); noted.failed())
                    juce::Logger::writeToLog ("Device update: the factory reset's step could not be recorded: " + noted.getErrorMessage());

            const auto erase = currentDevice->restoreFactoryDefaults();

            if (recorded)
                oweRecordedReset (erase, "take its factory settings");
        }

        currentDevice->reset();
        return;
    }

    // An image goes only to the model it is for: a product id that cannot be read, or one of
    // another model, gets nothing written and no restart.
    const auto type = model.getDeviceType();
    const auto productId = waitFor (currentDevice->getProductId());

    if (! productId || *productId != deviceUpdate::productIdFor (type))
    {
        juce::Logger::writeToLog ("Device update: the firmware image is not for this device; nothing was written");
        endUpdateWithoutRestart();
        return;
    }

    // The factory reset goes with the image, on the device's worker: after the image is
    // written and verified, right before the restart, and not at all when the write fails.
    const auto image = deviceUpdate::embeddedFirmwareImage (type);
    ada::FirmwareSegment segment { firmwareSegmentName, factoryResetDue };

    // Recorded before the image goes: however the program ends from here on, the device gets
    // its reset, now or at its next attach (a device without a serial number cannot be known).
    // Each step of the reset is noted before the device sees the next, so the next attach knows
    // whether the erase may have reached it.
    if (factoryResetDue && (recordKey.serialNumber.isNotEmpty() || recordKey.systemSerialNumber))
    {
        if (const auto recorded = dueResets.add (recordKey, { firmwareAtUpdateStart, firmwareConstant::embeddedFirmwareVersion }); recorded.failed())
            juce::Logger::writeToLog ("Device update: the factory reset due could not be recorded: " + recorded.getErrorMessage());

        segment.factoryResetSteps = std::make_shared<const ada::FactoryResetSteps> ([records = dueResets, device = recordKey] (ada::FactoryResetStep step) mutable {
            const auto reached = step == ada::FactoryResetStep::begun ? ResetStep::resetBegun : ResetStep::settingsErased;

            if (const auto noted = records.setStep (device, reached); noted.failed())
                juce::Logger::writeToLog ("Device update: the factory reset's step could not be recorded: " + noted.getErrorMessage());
        });
    }

    const auto write = currentDevice->updateFirmwareSegment (segment, image);

    if (factoryResetDue)
        oweRecordedReset (write, "take its new firmware and factory settings");

    firmwareWrite = std::make_unique<FirmwareWrite> (write, [this] (bool succeeded) { firmwareWriteFinished (succeeded); });
}

void DeviceMediator::oweRecordedReset (const ada::AsyncResult<void>& step, const char* what)
{
    owedReset = std::make_shared<OwedReset> (step, recordKey, dueResets);
    forcedExit::holdUntilEnded ([owed = owedReset] { return owed->hasEnded(); },
                                [owed = owedReset] { owed->settle(); },
                                updateDeadline,
                                what);
}

void DeviceMediator::settleOwedReset()
{
    if (const auto owed = std::exchange (owedReset, nullptr))
        owed->waitAndSettle (updateDeadline);
}

void DeviceMediator::carryOutDueFactoryReset()
{
    const auto due = dueResets.find (recordKey);

    if (! due || ! currentDevice)
        return;

    const auto read = waitFor (currentDevice->getFirmwareVersion());

    // Unknown for now: the record stays for a later attach.
    if (! read)
        return;

    const juce::String firmware (*read);
    const auto& name = recordKey.serialNumber;

    if (deviceUpdate::runsImage (firmware, due->imageVersion))
    {
        // The reset's erase reached the device before the update was cut off: the power cycle
        // that booted the image started it on the factory's settings.
        if (due->step == ResetStep::settingsErased || (due->step != ResetStep::imageGoing && settingsEraseReachedDevice()))
        {
            juce::Logger::writeToLog ("Device update: " + name + " runs " + firmware + " and had the factory reset its update made due; it is not made again");
            [[maybe_unused]] const auto removed = dueResets.remove (recordKey);
            return;
        }

        // The new firmware runs on the old settings, or may: the update was cut between its image
        // and its erase. The reset takes the way of one the user asks for.
        if (due->step == ResetStep::imageGoing)
            juce::Logger::writeToLog ("Device update: " + name + " runs " + firmware + " without the factory reset its update made due; resetting it now");
        else
            juce::Logger::writeToLog ("Device update: " + name + " runs " + firmware + "; whether the factory reset its update made due reached it cannot be told, "
                                      + "so it is reset now, perhaps a second time, rather than left on settings its firmware cannot read");

        model.requestFactoryDefaults();
        return;
    }

    // Still the old firmware: an image in place boots at the next power cycle, and the record
    // waits for it. Without one the update is over, and so is its reset.
    if (firmware == due->fromVersion)
    {
        if (imageIsPending (*due))
            return;

        juce::Logger::writeToLog ("Device update: " + name + " runs " + firmware + " and holds no whole image of its unfinished update; its due factory reset is dropped");
        [[maybe_unused]] const auto removed = dueResets.remove (recordKey);
        return;
    }

    // Firmware put there by other means: nothing is known of its settings.
    juce::Logger::writeToLog ("Device update: " + name + " runs " + firmware + ", neither the firmware of its unfinished update nor the one before; its due factory reset is dropped");
    [[maybe_unused]] const auto removed = dueResets.remove (recordKey);
}

bool DeviceMediator::settingsEraseReachedDevice()
{
    if (const auto settings = readSegment (*currentDevice, tavik::segments::appSettings); settings && isErased (*settings))
        return true;

    const auto erased = ask<std::optional<bool>> (*currentDevice, ada::SettingsErasedSinceParked {});
    return erased.has_value() && erased->value_or (false);
}

bool DeviceMediator::imageIsPending (const DueFactoryResets::Entry& due)
{
    // Only the image this program carries can be compared.
    if (due.imageVersion != firmwareConstant::embeddedFirmwareVersion)
        return true;

    const auto segment = readSegment (*currentDevice, firmwareSegmentName);

    if (! segment)
        return true;

    const auto image = deviceUpdate::embeddedFirmwareImage (model.getDeviceType());
    return segment->size() >= image.size()
           && std::equal (image.begin(), image.end(), segment->begin(), [] (std::byte a, std::uint8_t b) { return std::to_integer<std::uint8_t> (a) == b; });
}

void DeviceMediator::firmwareWriteFinished (bool succeeded)
{
    // Moved out first: the write's object calls us from its own timer.
    const auto finished = std::move (firmwareWrite);
    juce::ignoreUnused (finished);

    settleOwedReset();

    if (! currentDevice)
        return;

    if (succeeded)
    {
        currentDevice->reset();
        return;
    }

    // The device keeps its old firmware and its settings, and is offered the update again.
    juce::Logger::writeToLog ("Device update: writing the firmware image failed; the device was not restarted");
    endUpdateWithoutRestart();
}

void DeviceMediator::endUpdateWithoutRestart()
{
    updateWatchdog.stop();

    if (currentDevice)
        currentDevice->startMeterPoll();

    model.finishDeviceUpdate();
}
} // namespace orbisel
