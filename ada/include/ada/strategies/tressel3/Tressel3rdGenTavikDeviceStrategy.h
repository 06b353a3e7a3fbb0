#pragma once

#include "ada/SingleProcessorDeviceStrategy.h"
#include "ada/StrategyHelpers.h"

#include <tavik/AppSpace.h>

#include <juce_core/juce_core.h>

#include <vector>

namespace ada
{
/** The 3rd-generation Tressel interfaces (product ids 0x8210 to 0x8215).

    These devices carry no metadata: the described model (0x8210) gets the app-space layout
    built into the program, every other id gets none, so each of its app-space operations fails
    with the app space's missing-member error and it has no channels. Identity, sample rate,
    routes and meters come from the platform device; the input switches, direct monitoring,
    mass-storage mode and halo colours are one-byte app-space members. */
class Tressel3rdGenTavikDeviceStrategy
    : public SingleProcessorDeviceStrategy
    , private tavik::AppSpace::Listener
{
public:
    /** Reads the whole app space of the device; device must outlive the strategy. */
    Tressel3rdGenTavikDeviceStrategy (Pal::Device& device, TavikDevice* owner);
    ~Tressel3rdGenTavikDeviceStrategy() override;

    Result<std::uint32_t> getProductId() override;
    Result<std::string> getProductName() override;
    Result<std::string> getSerialNumber() override;
    Result<std::string> getFirmwareVersion() override;
    Result<std::vector<Channel>> getInputs() override;
    Result<std::vector<Channel>> getOutputs() override;
    Result<void> setSampleRate (utils::Hertz rate) override;
    Result<utils::Hertz> getSampleRate() override;
    Result<std::vector<utils::Hertz>> getAvailableSampleRates() override;
    Result<void> setInputTypeForChannel (int channel, InputType type) override;
    Result<InputType> getInputTypeForChannel (int channel) override;
    Result<std::vector<InputType>> getAvailableInputTypesForChannel (int channel) override;
    Result<void> setAirForChannel (int channel, bool enabled) override;
    Result<bool> getAirForChannel (int channel) override;
    Result<std::vector<MeterLevel>> getMeterLevels() override;
    Result<std::vector<Routing>> getRoutings() override;
    Result<void> restoreFactoryDefaults() override;
    Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    Result<bool> getPhantomPowerForChannel (int channel) override;
    Result<void> setMsdMode (bool enabled) override;
    Result<bool> getMsdMode() override;
    Result<void> setDirectMonitor (DirectMonitor directMonitor) override;
    Result<DirectMonitor> getDirectMonitor() override;
    Result<void> setPhantomPowerPersist (bool persist) override;
    Result<bool> getPhantomPowerPersist() override;
    Result<void> setGainHaloColour (int halo, GainHaloColour colour) override;
    Result<GainHaloColour> getGainHaloColour (int halo) override;

    std::optional<juce::var> getMetadata() override;
    void onDeviceNotification (std::uint32_t bits) override;
    std::optional<double> getMeterRate() override;

    /** The analogue inputs; a channel argument is valid from 0 up to this count - 1. */
    int getChannelCount() const;

private:
    void onValueChange (const tavik::appspace::Member& member, const ValueChange& change, const tavik::appspace::Indices& indices) override;

    Result<void> checkChannel (int channel) const;
    Result<void> checkHalo (int halo) const;

    Pal::Device* device;
    juce::var metadata;
    tavik::AppSpace appSpace;
    AppSpaceBitfield airBits;
    AppSpaceBitfield instrumentBits;
    std::vector<Channel> inputs;
    std::vector<Channel> outputs;
};
} // namespace ada
