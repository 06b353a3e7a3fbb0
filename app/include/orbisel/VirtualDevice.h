#pragma once

#include "orbisel/DeviceRecords.h"

#include <ada/Device.h>
#include <utils/TaskSequencer.h>

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orbisel
{
/** Serial numbers of simulated devices start with this; nothing else in the application makes
    a serial number that does. */
inline const juce::String virtualDeviceSerialPrefix { "virtual" };

/** What a simulated device is made from. */
struct VirtualDeviceConfig
{
    int productId = static_cast<int> (deviceConstants::orbiselTwoProductId);
    /** The headphone mute it starts with; not muted when empty. */
    std::optional<bool> headphonesMuted;
};

/** A device without hardware, for running and driving the application in tests: it answers
    the operations the application uses with fixed or remembered values and keeps
    NotImplemented for the rest. The registry takes it through ada::Ada::addDevice and from
    then on it is an attached Orbisel like any other.

    Its operations and listener calls run on its own worker, and its state is only touched
    there. An automatic-gain run ends, as failed, 10 seconds after its start; the countdown runs
    on the message thread and hands the end to the worker. Destroying the device (on any
    thread) first cuts the countdown off, so an end can never reach a device that is gone. */
class VirtualDevice : public ada::Device::Implementation
{
public:
    /** A one-shot countdown, used on the message thread only: start (re)arms it for the full
        delay, stop disarms it. When it runs out it calls the function it was made with, once,
        on the message thread. */
    class Countdown
    {
    public:
        virtual ~Countdown() = default;
        virtual void start (juce::RelativeTime delay) = 0;
        virtual void stop() = 0;
    };

    using CountdownFactory = std::function<std::unique_ptr<Countdown> (std::function<void()> onEnd)>;

    /** The framework's timer (kestrane::DelayedTask): real time. */
    static std::unique_ptr<Countdown> makeTimerCountdown (std::function<void()> onEnd);

    /** How long an automatic-gain run takes. */
    static inline const juce::RelativeTime autoGainDuration = juce::RelativeTime::seconds (10.0);

    /** The preamp channels of both Orbisel models. */
    static constexpr int preampChannelCount = 2;

    explicit VirtualDevice (VirtualDeviceConfig config, const CountdownFactory& makeCountdown = makeTimerCountdown);
    ~VirtualDevice() override;

    VirtualDevice (const VirtualDevice&) = delete;
    VirtualDevice& operator= (const VirtualDevice&) = delete;

    /** Fixed for the device's life, so readable on any thread. */
    const std::string& getSerialNumberText() const noexcept
    {
        return serialNumber;
    }

    /** The meter readings at a given second of the minute: random activity when the second is
        a multiple of 3, silence otherwise; 100 readings, every channel reference 0. */
    static std::vector<ada::MeterLevel> makeMeterReadings (int secondsPastMinute, juce::Random& random);

    utils::TaskSequencer& getTaskSequencer() override
    {
        return *worker;
    }

    ada::Result<std::uint32_t> getProductId() override;
    ada::Result<std::string> getSerialNumber() override;
    ada::Result<std::string> getFirmwareVersion() override;
    ada::Result<std::string> getDriverVersion() override;
    ada::Result<void> setSampleRate (utils::Hertz rate) override;
    ada::Result<utils::Hertz> getSampleRate() override;

    ada::Result<void> setMixerLevel (ada::MixId, ada::ChannelId, const utils::Level&) override;
    ada::Result<utils::Level> getMixerLevel (ada::MixId, ada::ChannelId) override;
    ada::Result<void> setMixerMute (ada::MixId, ada::ChannelId, bool) override;
    ada::Result<bool> getMixerMute (ada::MixId, ada::ChannelId) override;
    ada::Result<std::vector<ada::MeterLevel>> getMeterLevels() override;

    ada::Result<void> startAutoGainForChannel (int channel) override;
    ada::Result<void> cancelAutoGainForChannel (int channel) override;
    ada::Result<bool> isAutoGainInProgressForChannel (int channel) override;
    ada::Result<ada::AutoGainResult> getAutoGainResultForChannel (int channel) override;
    ada::Result<utils::Level> getAutoGainTargetLevel() override;

    ada::Result<void> setPreampMuteForChannel (int channel, bool muted) override;
    ada::Result<bool> getPreampMuteForChannel (int channel) override;
    ada::Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override;
    ada::Result<utils::Level> getPreampGainForChannel (int channel) override;
    ada::Result<void> setDspForChannel (int channel, bool enabled) override;
    ada::Result<bool> getDspForChannel (int channel) override;
    ada::Result<void> setDspPresetIndexForChannel (int channel, int presetIndex) override;
    ada::Result<int> getDspPresetIndexForChannel (int channel) override;
    ada::Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    ada::Result<bool> getPhantomPowerForChannel (int channel) override;

    ada::Result<void> updateFirmwareSegment (ada::FirmwareSegment, const ada::FirmwareImage&) override;
    ada::Result<bool> getFirmwareIsEncrypted() override;

    ada::Result<void> setMainOutputMute (bool muted) override;
    ada::Result<bool> getMainOutputMute() override;
    ada::Result<void> setHeadphoneMute (bool muted) override;
    ada::Result<bool> getHeadphoneMute() override;

private:
    /** The end of an auto-gain run, shared with the message thread, where its countdown lives
        and is released. */
    struct AutoGainEnd;

    /** Fails for a channel other than the two preamp channels, so nothing indexes past the
        per-channel state. */
    static ada::Result<void> checkChannel (int channel);

    const VirtualDeviceConfig config;
    const std::string serialNumber;
    utils::Hertz sampleRate { 48000 };
    bool mainOutputMuted = false;
    bool headphonesMuted = false;
    std::array<bool, preampChannelCount> preampMuted {};
    std::array<utils::Level, preampChannelCount> preampGain {};
    std::array<bool, preampChannelCount> dspEnabled {};
    std::array<bool, preampChannelCount> phantomPower {};
    // The meters' randomness; the framework's shared generator is not safe off the message
    // thread, where the meters are read.
    juce::Random random;
    // Written on the worker, read by the countdown's end on the message thread.
    std::atomic<int> autoGainChannel { 0 };
    std::shared_ptr<AutoGainEnd> autoGainEnd;
    std::unique_ptr<utils::TaskSequencer> worker;
};
} // namespace orbisel
