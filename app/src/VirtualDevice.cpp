#include "orbisel/VirtualDevice.h"

#include "orbisel/AutoGainTarget.h"
#include "orbisel/ModelConstants.h"

#include <ada/Exceptions.h>
#include <kestrane/events/DelayedTask.h>

#include <mutex>

namespace orbisel
{
namespace
{
    class TimerCountdown : public VirtualDevice::Countdown
    {
    public:
        explicit TimerCountdown (std::function<void()> onEnd)
            : task (std::move (onEnd))
        {
        }

        void start (juce::RelativeTime delay) override
        {
            task.start (delay);
        }

        void stop() override
        {
            task.stop();
        }

    private:
        kestrane::DelayedTask task;
    };

    constexpr int meterReadingCount = 100;
} // namespace

struct VirtualDevice::AutoGainEnd
{
    // Guards `device`: the end is posted under the lock, and the device's destruction clears
    // the pointer under it, so no end reaches a worker that is being destroyed.
    std::mutex mutex;
    VirtualDevice* device = nullptr;

    // Message thread only; made on whichever thread makes the device (a timer only registers
    // with the framework when it starts).
    std::unique_ptr<Countdown> countdown;

    void end()
    {
        const std::lock_guard lock (mutex);

        if (device != nullptr)
            device->raise (&ada::DeviceListener::autoGainInProgressChanged, device->autoGainChannel.load(), false);
    }
};

std::unique_ptr<VirtualDevice::Countdown> VirtualDevice::makeTimerCountdown (std::function<void()> onEnd)
{
    return std::make_unique<TimerCountdown> (std::move (onEnd));
}

VirtualDevice::VirtualDevice (VirtualDeviceConfig configToUse, const CountdownFactory& makeCountdown)
    : config (configToUse)
    , serialNumber ((virtualDeviceSerialPrefix + juce::Uuid().toString()).toStdString())
    , headphonesMuted (configToUse.headphonesMuted.value_or (false))
    , autoGainEnd (std::make_shared<AutoGainEnd>())
    , worker (std::make_unique<utils::TaskSequencer>())
{
    autoGainEnd->device = this;
    // A weak reference: the countdown lives inside the object it would otherwise keep alive.
    autoGainEnd->countdown = makeCountdown ([weakEnd = std::weak_ptr<AutoGainEnd> (autoGainEnd)] {
        if (const auto end = weakEnd.lock())
            end->end();
    });
}

VirtualDevice::~VirtualDevice()
{
    {
        const std::lock_guard lock (autoGainEnd->mutex);
        autoGainEnd->device = nullptr;
    }

    // Queued operations are dropped; a task that reaches autoGainEnd cannot run any more.
    worker.reset();

    // The countdown is a framework timer: it is stopped and released on the message thread,
    // where it may be running right now. Without a message loop nothing can be running.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        autoGainEnd->countdown->stop();
        autoGainEnd.reset();
    }
    else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        juce::MessageManager::callAsync ([end = std::move (autoGainEnd)] { end->countdown->stop(); });
    }
}

ada::Result<void> VirtualDevice::checkChannel (int channel)
{
    if (channel < 0 || channel >= preampChannelCount)
        return ada::makeError (ada::Exception ("Channel " + std::to_string (channel) + " is out of range: the simulated device has preamp channels 0 to "
                                               + std::to_string (preampChannelCount - 1)));

    return {};
}

std::vector<ada::MeterLevel> VirtualDevice::makeMeterReadings (int secondsPastMinute, juce::Random& random)
{
    std::vector<ada::MeterLevel> readings;
    readings.reserve (meterReadingCount);
    const auto active = secondsPastMinute % 3 == 0;

    for (int i = 0; i < meterReadingCount; ++i)
    {
        auto gain = 0.0f;

        if (active)
        {
            // Three draws in this order, so a seeded generator gives the same readings.
            const auto r1 = random.nextFloat();
            const auto r2 = random.nextFloat();
            const auto r3 = random.nextFloat();
            gain = r1 * 1.25f * r2 * r3;
        }

        readings.push_back ({ ada::ChannelId { 0 }, ada::ChannelId { 0 }, utils::Level { gain } });
    }

    return readings;
}

ada::Result<std::uint32_t> VirtualDevice::getProductId()
{
    return static_cast<std::uint32_t> (config.productId);
}

ada::Result<std::string> VirtualDevice::getSerialNumber()
{
    return serialNumber;
}

ada::Result<std::string> VirtualDevice::getFirmwareVersion()
{
    return firmwareConstant::embeddedFirmwareVersion.toStdString();
}

ada::Result<std::string> VirtualDevice::getDriverVersion()
{
    return std::string ("1.2.3.4");
}

ada::Result<void> VirtualDevice::setSampleRate (utils::Hertz rate)
{
    sampleRate = rate;
    return {};
}

ada::Result<utils::Hertz> VirtualDevice::getSampleRate()
{
    return sampleRate;
}

ada::Result<void> VirtualDevice::setMixerLevel (ada::MixId, ada::ChannelId, const utils::Level&)
{
    return {};
}

ada::Result<utils::Level> VirtualDevice::getMixerLevel (ada::MixId, ada::ChannelId)
{
    return utils::Level { 1.0f };
}

ada::Result<void> VirtualDevice::setMixerMute (ada::MixId, ada::ChannelId, bool)
{
    return {};
}

ada::Result<bool> VirtualDevice::getMixerMute (ada::MixId, ada::ChannelId)
{
    return false;
}

ada::Result<std::vector<ada::MeterLevel>> VirtualDevice::getMeterLevels()
{
    return makeMeterReadings (juce::Time::getCurrentTime().getSeconds(), random);
}

ada::Result<void> VirtualDevice::startAutoGainForChannel (int channel)
{
    if (auto checked = checkChannel (channel); ! checked)
        return checked;

    autoGainChannel = channel;

    juce::MessageManager::callAsync ([end = autoGainEnd] {
        // The device may have gone while this waited; its end would reach nothing anyway.
        if (const std::lock_guard lock (end->mutex); end->device == nullptr)
            return;

        end->countdown->start (autoGainDuration);
    });

    return {};
}

ada::Result<void> VirtualDevice::cancelAutoGainForChannel (int channel)
{
    // The run still ends, as failed, when its countdown runs out.
    return checkChannel (channel);
}

ada::Result<bool> VirtualDevice::isAutoGainInProgressForChannel (int channel)
{
    return checkChannel (channel).map ([] { return false; });
}

ada::Result<ada::AutoGainResult> VirtualDevice::getAutoGainResultForChannel (int channel)
{
    return checkChannel (channel).map ([] { return ada::AutoGainResult::Failed; });
}

ada::Result<utils::Level> VirtualDevice::getAutoGainTargetLevel()
{
    return autoGain::Target().getLevel();
}

ada::Result<void> VirtualDevice::setPreampMuteForChannel (int channel, bool muted)
{
    return checkChannel (channel).map ([&] { preampMuted[static_cast<size_t> (channel)] = muted; });
}

ada::Result<bool> VirtualDevice::getPreampMuteForChannel (int channel)
{
    return checkChannel (channel).map ([&] { return preampMuted[static_cast<size_t> (channel)]; });
}

ada::Result<void> VirtualDevice::setPreampGainForChannel (int channel, const utils::Level&)
{
    // Accepted but not kept: the simulated preamps stay at their initial gain.
    return checkChannel (channel);
}

ada::Result<utils::Level> VirtualDevice::getPreampGainForChannel (int channel)
{
    return checkChannel (channel).map ([&] { return preampGain[static_cast<size_t> (channel)]; });
}

ada::Result<void> VirtualDevice::setDspForChannel (int channel, bool)
{
    return checkChannel (channel);
}

ada::Result<bool> VirtualDevice::getDspForChannel (int channel)
{
    return checkChannel (channel).map ([&] { return dspEnabled[static_cast<size_t> (channel)]; });
}

ada::Result<void> VirtualDevice::setDspPresetIndexForChannel (int channel, int)
{
    return checkChannel (channel);
}

ada::Result<int> VirtualDevice::getDspPresetIndexForChannel (int channel)
{
    return checkChannel (channel).map ([] { return 0; });
}

ada::Result<void> VirtualDevice::setPhantomPowerForChannel (int channel, bool)
{
    return checkChannel (channel);
}

ada::Result<bool> VirtualDevice::getPhantomPowerForChannel (int channel)
{
    return checkChannel (channel).map ([&] { return phantomPower[static_cast<size_t> (channel)]; });
}

ada::Result<void> VirtualDevice::updateFirmwareSegment (ada::FirmwareSegment, const ada::FirmwareImage&)
{
    return {};
}

ada::Result<bool> VirtualDevice::getFirmwareIsEncrypted()
{
    return false;
}

ada::Result<void> VirtualDevice::setMainOutputMute (bool muted)
{
    mainOutputMuted = muted;
    return {};
}

ada::Result<bool> VirtualDevice::getMainOutputMute()
{
    return mainOutputMuted;
}

ada::Result<void> VirtualDevice::setHeadphoneMute (bool muted)
{
    headphonesMuted = muted;
    return {};
}

ada::Result<bool> VirtualDevice::getHeadphoneMute()
{
    return headphonesMuted;
}
} // namespace orbisel
