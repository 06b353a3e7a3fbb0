#pragma once

#include "ada/SingleProcessorDeviceStrategy.h"
#include "ada/strategies/orbisel/Enhance.h"

#include <tavik/AppSpace.h>

#include <cstdint>

namespace ada
{
/** The Orbisel One (0x8216, one preamp) and Orbisel Two (0x8217, two preamps).

    Nearly every operation is a read or write of a named app-space member; the hardware mixer
    gains, the meters and the flash segments go to the platform device directly. Changes the
    device reports come back through the app space and leave as listener events.

    Channels are checked against the member they address before anything is sent: a channel
    the device does not have fails with an error rather than landing in a neighbouring member. */
class OrbiselTavikDeviceStrategy : public SingleProcessorDeviceStrategy
    , public tavik::AppSpace::Listener
{
public:
    static constexpr std::uint32_t oneProductId = 0x8216;
    static constexpr std::uint32_t twoProductId = 0x8217;

    /** Written to "filterParametersInitialisedMagicNumberFlag" once filter parameters have
        been stored, so that a device never written to is told apart from one holding zeros. */
    static constexpr std::uint32_t filterParametersInitialisedMarker = 0x0E4A11CEu;

    /** Reads the metadata and the whole app space, and carries a power-cycle counter saved by
        a factory reset back into the app space. device: the owner's proxy. */
    OrbiselTavikDeviceStrategy (Pal::Device& device, TavikDevice* owner);
    ~OrbiselTavikDeviceStrategy() override;

    Result<std::string> getProductName() override;
    Result<std::string> getFirmwareVersion() override;

    Result<void> setAirForChannel (int channel, bool enabled) override;
    Result<bool> getAirForChannel (int channel) override;

    Result<void> setDynamicsParametersForChannel (int channel, int stage, DynamicsParameters parameters) override;
    Result<DynamicsParameters> getDynamicsParametersForChannel (int channel, int stage) override;
    Result<void> setFilterParametersForChannel (int channel, int stage, filters::Filter filter) override;
    Result<filters::Filter> getFilterParametersForChannel (int channel, int stage) override;

    Result<void> setMixerLevel (MixId mix, ChannelId channel, const utils::Level& level) override;
    Result<utils::Level> getMixerLevel (MixId mix, ChannelId channel) override;
    Result<void> setMixerMute (MixId mix, ChannelId channel, bool muted) override;
    Result<bool> getMixerMute (MixId mix, ChannelId channel) override;

    Result<std::vector<MeterLevel>> getMeterLevels() override;

    Result<void> startAutoGainForChannel (int channel) override;
    Result<void> cancelAutoGainForChannel (int channel) override;
    Result<bool> isAutoGainInProgressForChannel (int channel) override;
    Result<AutoGainResult> getAutoGainResultForChannel (int channel) override;
    Result<void> setAutoGainTargetLevel (const utils::Level& level) override;
    Result<utils::Level> getAutoGainTargetLevel() override;

    Result<void> setPreampMuteForChannel (int channel, bool muted) override;
    Result<bool> getPreampMuteForChannel (int channel) override;
    Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override;
    Result<utils::Level> getPreampGainForChannel (int channel) override;

    Result<void> setDspForChannel (int channel, bool enabled) override;
    Result<bool> getDspForChannel (int channel) override;
    Result<void> setDspPresetIndexForChannel (int channel, int presetIndex) override;
    Result<int> getDspPresetIndexForChannel (int channel) override;

    Result<bool> getFirmwareIsEncrypted() override;
    Result<void> restoreFactoryDefaults() override;

    Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    Result<bool> getPhantomPowerForChannel (int channel) override;

    Result<void> setMainOutputMute (bool muted) override;
    Result<bool> getMainOutputMute() override;
    Result<void> setHeadphoneMute (bool muted) override;
    Result<bool> getHeadphoneMute() override;

    Result<void> setMsdMode (bool enabled) override;
    Result<bool> getMsdMode() override;

    std::optional<juce::var> getMetadata() override;
    void onDeviceNotification (std::uint32_t bits) override;

    /** Whether the power-cycle count that a factory reset parked came back to settings whose
        count had gone below it: a count only goes back when the settings are erased. A count
        parked at 0 or 1 cannot tell. */
    std::optional<bool> settingsErasedSinceParked() override;

    void onValueChange (const tavik::appspace::Member& member, const ValueChange& change, const tavik::appspace::Indices& indices) override;

    bool hasTwoPreamps() const noexcept
    {
        return twoPreamps;
    }

private:
    /** Fails when the channel lies outside the member's first dimension (a member without a
        shape has one element). A member the schema lacks is left to the operation. */
    Result<void> checkChannel (const char* member, int channel) const;
    Result<int> mixerChannelIndex (ChannelId channel) const;

    int readIntOrZero (const char* member, const tavik::appspace::Indices& indices = { 0 }) const;
    void writeCoefficients (int channel, int stage, double sampleRate, const filters::Filter& filter);
    void mirrorBluetoothIntoMixer();
    void carryPowerCycleCounterOver();
    void writeOutputMuteBits (std::uint8_t bits, bool set);

    Pal::Device* device;
    juce::var metadata;
    tavik::AppSpace appSpace;
    std::uint32_t phantomBits = 0;
    bool twoPreamps = false;
    std::uint16_t meterCount = 0;
    float meterScale = 0.0f;
    Pal::Device* environmentDevice;
    std::optional<bool> erasedSinceParked;
};
} // namespace ada
