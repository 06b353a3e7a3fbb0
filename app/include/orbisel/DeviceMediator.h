#pragma once

#include "orbisel/DeviceEnhancePresetMediator.h"
#include "orbisel/DueFactoryResets.h"
#include "orbisel/EnhancePresetModel.h"
#include "orbisel/Model.h"
#include "orbisel/OrbiselDevice.h"

#include <ada/DeviceListener.h>
#include <kestrane/events/DelayedTask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace orbisel
{
namespace deviceUpdate
{
    /** Whether a device update erases the device's settings: always when the user asked
        for it, and for firmware "major.minor" older than "1755.0", whose settings the new
        firmware cannot read. An unreadable version (nothing) or any other form gets none. */
    bool needsFactoryReset (const std::optional<std::string>& firmwareVersion, bool factoryResetRequested);

    /** The product id of the model a firmware image is for. */
    unsigned productIdFor (deviceConstants::DeviceType type);

    /** A copy of the firmware image the application carries for a model ("ob1firmware_bin",
        "ob2firmware_bin"). */
    ada::FirmwareImage embeddedFirmwareImage (deviceConstants::DeviceType type);

    /** Whether a device that reports `firmwareVersion` (its last numbers, "1769.0") runs the
        image of `imageVersion` ("1.1.1769.0"). */
    bool runsImage (const juce::String& firmwareVersion, const juce::String& imageVersion);
} // namespace deviceUpdate

/** Keeps the Model and the one attached device in step, both ways.

    On attach it writes the device's identity, specification and live state into the Model.
    Then each user change that reaches the Model becomes the matching device write, and each
    change the device reports becomes a Model write, made on the message thread while this
    mediator is detached from the Model, so that it never travels back. It also carries the
    meters into the Model, shifts the preamp gains with the automatic-gain target, and runs the
    device update (the firmware image; then the factory reset, where one is due, and the
    restart).

    A due factory reset is recorded (DueFactoryResets) before the image goes, with each step it
    reaches, and forgotten once the device has erased its settings; meanwhile a forced exit
    waits for the step (ForcedExit). A device attached with its record still there, and running
    the image the record names, gets the reset then, unless its erase is known to have reached
    the device (where that cannot be known it gets one more: new firmware on settings it cannot
    read is worse than settings reset twice). One still on the firmware it ran keeps the record
    while its segment holds the image (it boots at the next power cycle) and loses it otherwise;
    one on any other firmware loses it.

    Lives inside the registry mediator, which calls setDevice and dropDevice. Everything runs on
    the message thread except the device callbacks, which run on the device's worker and only
    post. Device writes are never waited for; reads are. */
class DeviceMediator : private Model::Listener
    , private EnhancePresetModel::Listener
    , private ada::DeviceListener
    , private OrbiselDevice::MeteringListener
{
public:
    DeviceMediator();
    ~DeviceMediator() override;

    DeviceMediator (const DeviceMediator&) = delete;
    DeviceMediator& operator= (const DeviceMediator&) = delete;

    /** Looks at the application's tree from now on and listens to it. */
    void setModel (const Model& model);

    /** Attaches a device: identity, and for a device that needs no update its specification,
        live state, events and meters; then ends a running device update, and starts the
        factory reset an earlier update left due. */
    void setDevice (const OrbiselDevice& device);

    /** The removal of the attached device: its object and the preset mediators go. The caller
        removes it from the Model first. */
    void dropDevice();

    /** The attached device, or nothing. */
    OrbiselDevice* getDevice() noexcept
    {
        return currentDevice ? &*currentDevice : nullptr;
    }

private:
    // Model to device
    void deviceUpdateStarted() override;
    void autoGainTargetChanged() override;
    void mixerGainChanged (MixerChannelRole role) override;
    void mixerMuteChanged (MixerChannelRole role) override;
    void preampGainChanged (PreampRole role) override;
    void autoGainChanged (PreampRole role) override;
    void preampEnhanceChanged (PreampRole role) override;
    void enhancePresetChanged (PreampRole role) override;
    void preampMuteChanged (PreampRole role) override;
    void phantomPowerChanged (PreampRole role) override;
    void speakerMuteChanged() override;
    void headphonesMuteChanged() override;

    // Device to Model, on the device's worker
    void preampMuteChanged (int channel, bool muted) override;
    void preampGainChanged (int channel, const utils::Level& level) override;
    void dspChanged (int channel, bool enabled) override;
    void autoGainInProgressChanged (int channel, bool inProgress) override;
    void phantomPowerChanged (int channel, bool enabled) override;
    void mixerLevelChanged (ada::MixId mix, ada::ChannelId channel, const utils::Level& level) override;
    void mixerMuteChanged (ada::MixId mix, ada::ChannelId channel, bool muted) override;

    // The device's own meter callback stays ada::DeviceListener's; the mediator takes the
    // model-shaped levels of the metering listener.
    using ada::DeviceListener::meterLevelsChanged;
    void meterLevelsChanged (const std::unordered_map<MixerChannelRole, std::vector<float>>& levels) override;

    void readDeviceState();
    void makeEnhancePresetMediators();

    /** Runs the task now, with this mediator detached from the Model (its own writes are not
        news to it). Message thread only. */
    void runDetachedFromModel (const std::function<void()>& task);

    /** Runs the task on the message thread later, with this mediator detached from the Model. */
    void callOnMessageThread (std::function<void()> task);

    /** Posts a device event's Model work; it runs only while the device that raised the event
        is still the attached one. */
    void postDeviceEvent (std::function<void()> task);

    /** The preamp of a device channel, when the channel is one. */
    static std::optional<PreampRole> preampOf (int channel);

    void sendFirmwareAndRestart();
    void firmwareWriteFinished (bool succeeded);
    void endUpdateWithoutRestart();

    /** Makes the step that erases the device's settings the one its recorded reset waits for. */
    void oweRecordedReset (const ada::AsyncResult<void>& step, const char* what);
    /** The recorded reset of the step under way, settled once the step has ended (waiting for
        it until the update's deadline). */
    void settleOwedReset();
    /** Starts the factory reset an earlier update made due, where the device's record says one
        is still owed. */
    void carryOutDueFactoryReset();
    /** Whether the attached device shows that a factory reset's erase reached it: its settings
        read erased, or its power-cycle count went back since the reset parked it. */
    bool settingsEraseReachedDevice();
    /** Whether the attached device holds the image of the record in its upgrade segment, to
        boot at its next power cycle; true when that cannot be read (the record stays). */
    bool imageIsPending (const DueFactoryResets::Entry& due);

    Model model;
    std::optional<OrbiselDevice> currentDevice;
    std::vector<std::unique_ptr<DeviceEnhancePresetMediator>> enhancePresetMediators;
    autoGain::Target lastAutoGainTarget { autoGain::Target::defaultTarget };
    kestrane::DelayedTask updateWatchdog;

    // Channels whose run the user cancelled and whose end the device has not reported yet.
    std::set<int> cancelledRuns;

    // The second step of a device update, a second after the first.
    kestrane::DelayedTask firmwareStep;
    // Whether the running update erases the device's settings before its restart.
    bool factoryResetDue = false;
    // The firmware the device ran when the update began, and when the update gives up.
    juce::String firmwareAtUpdateStart;
    std::chrono::steady_clock::time_point updateDeadline;
    // The attached device as the records of due resets know it.
    DueFactoryResets::Device recordKey;
    DueFactoryResets dueResets;
    class OwedReset;
    std::shared_ptr<OwedReset> owedReset;
    // Polls the firmware write without blocking the message thread while it runs.
    class FirmwareWrite;
    std::unique_ptr<FirmwareWrite> firmwareWrite;

    // The id of the device whose events this mediator hears; read on the device's worker.
    std::atomic<std::uint64_t> listenedDeviceId { 0 };
    // Posted work runs only while this lives (it goes first in the destructor).
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace orbisel
