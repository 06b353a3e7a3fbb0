/*
 * Maps the generic device operations onto an interface that describes itself, answering them with
 * Result values so that a failure reaches the caller without an exception type of its own. The app
 * space, the specification and a raw device pointer are the state that the private helpers share.
 * Mixer work is split into helpers that check a mix and channel, find the mixer inputs, read a
 * state, adjust it, write gains and store it. Changes travel the other way through onValueChange,
 * because the class is also a listener of the app space.
 */
#pragma once

#include "ada/SingleProcessorDeviceStrategy.h"
#include "ada/strategies/tressel4/Tressel4thGenMixing.h"
#include "ada/strategies/tressel4/Tressel4thGenSupport.h"

#include <tavik/AppSpace.h>
#include <tavik/metadata/DeviceSpecification.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ada
{
/** The 4th-generation Tressel interfaces. The device describes itself: channels, mixes, clocks
    and sample rates come from its metadata, and every per-channel preamp feature is reached
    through the "controls" table of its inputs, which names the app-space member and element
    behind each control. */
class Tressel4thGenTavikDeviceStrategy : public SingleProcessorDeviceStrategy
    , public tavik::AppSpace::Listener
{
public:
    /** Reads the metadata and the whole app space; runs on the owner's worker. device: the
        owner's proxy. */
    Tressel4thGenTavikDeviceStrategy (Pal::Device& device, TavikDevice* owner);
    ~Tressel4thGenTavikDeviceStrategy() override;

    // Identity, firmware, channels, clocks, meters
    Result<std::string> getProductName() override;
    Result<std::string> getFirmwareVersion() override;
    Result<FirmwareVersion> getEsp32FirmwareVersion() override;
    Result<std::vector<Channel>> getInputs() override;
    Result<std::vector<Channel>> getOutputs() override;
    Result<std::vector<utils::Hertz>> getAvailableSampleRates() override;
    Result<std::vector<Clock>> getClocks() override;
    Result<Clock> getClockSource() override;
    Result<void> setClockSource (Clock::Id clock) override;
    Result<std::vector<MeterLevel>> getMeterLevels() override;
    Result<bool> getFirmwareIsEncrypted() override;
    Result<void> restoreFactoryDefaults() override;

    // Routing and stereo pairs
    Result<std::vector<ChannelLink>> getInputLinks() override;
    Result<std::vector<ChannelLink>> getOutputLinks() override;
    Result<void> setLinkForChannel (int channel, bool linked) override;
    Result<bool> getLinkForChannel (int channel) override;
    Result<void> setRoutings (const std::vector<Routing>& routings) override;
    Result<std::vector<Routing>> getRoutings() override;
    Result<void> clearRoutings (const std::vector<Routing>& routings) override;

    // Inputs and preamps
    Result<void> setInputTypeForChannel (int channel, InputType type) override;
    Result<InputType> getInputTypeForChannel (int channel) override;
    Result<std::vector<InputType>> getAvailableInputTypesForChannel (int channel) override;
    Result<void> setAirForChannel (int channel, bool enabled) override;
    Result<bool> getAirForChannel (int channel) override;
    Result<void> setAirModeForChannel (int channel, AirMode mode) override;
    Result<AirMode> getAirModeForChannel (int channel) override;
    Result<void> setClipSafeEnabledForChannel (int channel, bool enabled) override;
    Result<bool> getClipSafeEnabledForChannel (int channel) override;
    // Takes no channel: one attenuation is reported for the whole device, although clip safe is
    // switched per channel.
    Result<utils::Level> getClipSafeAttenuation() override;
    Result<void> startAutoGainForChannel (int channel) override;
    Result<void> cancelAutoGainForChannel (int channel) override;
    Result<bool> isAutoGainInProgressForChannel (int channel) override;
    Result<AutoGainResult> getAutoGainResultForChannel (int channel) override;
    // The target is shared by the whole device, while starting, cancelling and reading the result
    // are done per channel.
    Result<void> setAutoGainTargetLevel (const utils::Level& level) override;
    Result<utils::Level> getAutoGainTargetLevel() override;
    Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override;
    Result<utils::Level> getPreampGainForChannel (int channel) override;
    Result<GainRange> getPreampGainRangeForChannel (int channel) override;
    Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    Result<bool> getPhantomPowerForChannel (int channel) override;

    // Mixer, direct monitoring, loopback mirroring and device settings
    Result<std::vector<Mix>> getMixes() override;
    Result<void> setMixerLevel (MixId mix, ChannelId channel, const utils::Level& level) override;
    Result<utils::Level> getMixerLevel (MixId mix, ChannelId channel) override;
    Result<void> setMixerPan (MixId mix, ChannelId channel, PanPosition pan) override;
    Result<PanPosition> getMixerPan (MixId mix, ChannelId channel) override;
    Result<void> setMixerMute (MixId mix, ChannelId channel, bool muted) override;
    Result<bool> getMixerMute (MixId mix, ChannelId channel) override;
    Result<void> setMixerSolo (MixId mix, ChannelId channel, bool soloed) override;
    Result<bool> getMixerSolo (MixId mix, ChannelId channel) override;
    // Has no setter of its own; the mute and the solo of a mixer input are what callers can
    // change.
    Result<bool> getMixerEffectiveMute (MixId mix, ChannelId channel) override;
    Result<void> setDirectMonitor (DirectMonitor value) override;
    Result<DirectMonitor> getDirectMonitor() override;
    Result<void> setDirectMonitorEnabled (bool enabled) override;
    Result<bool> getDirectMonitorEnabled() override;
    Result<void> setDirectMonitorMode (DirectMonitorMode mode) override;
    Result<DirectMonitorMode> getDirectMonitorMode() override;
    Result<bool> getLoopbackMirrorsDirectMonitorMix() override;
    Result<void> setLoopbackMirrorsDirectMonitorMix (bool mirrors) override;
    Result<void> setMainOutputLevel (utils::Level level) override;
    Result<utils::Level> getMainOutputLevel() override;
    Result<PowerMode> getPowerMode() override;
    Result<int> getSelectedInput() override;
    Result<void> setVideoCallModeEnabled (bool enabled) override;
    Result<bool> getVideoCallModeEnabled() override;
    Result<void> setStandaloneMode (bool enabled) override;
    Result<bool> getStandaloneMode() override;
    Result<void> setMsdMode (bool enabled) override;
    Result<bool> getMsdMode() override;

    // Hooks of the owner
    std::optional<juce::var> getMetadata() override;
    // One word can carry several notification bits. When MultiProcessorDeviceDecorator wraps this
    // strategy, its updater has already received the same word.
    void onDeviceNotification (std::uint32_t bits) override;
    void onSampleRateChanged() override;
    std::optional<double> getMeterRate() override;

    // tavik::AppSpace::Listener
    void onValueChange (const tavik::appspace::Member& member,
                        const tavik::AppSpace::Listener::ValueChange& change,
                        const tavik::appspace::Indices& indices) override;

    // The reference points to a member of this strategy, so a caller that outlives the strategy
    // must take a copy.
    const tavik::metadata::DeviceSpecification& getSpecification() const noexcept
    {
        return specification;
    }

    tressel4::ToggleCodec getToggleCodec() const noexcept
    {
        return toggles;
    }

private:
    Result<tavik::metadata::ControlReference> findControl (const char* name, int channel) const;
    // Gives a non-owning pointer. Test it for null before use, because the signature has no other
    // way to report a channel without an input.
    const Channel* findInput (int channel) const;

    void resetButtonCounters();
    void resetForQuadRate();
    // kind selects the route table as it does for readRoutes, and each word packs the source pin
    // and destination pin of one route.
    void writeRoutes (unsigned kind, const std::vector<std::uint32_t>& words);
    // index is an element index, not a channel number. An empty mode is distinct from mode 0, so
    // the two must not be merged.
    void writeAir (std::uint32_t index, std::optional<int> mode);
    void storePreviouslySelectedAirMode (std::uint32_t index, int mode);

    // Mixer (Tressel4thGenMixer.cpp)
    Result<int> getMixerInputCount() const;
    // Gives at most one index, and an empty optional when there is none; getMixerInputIndices is
    // the form for a channel that feeds several mixer inputs.
    std::optional<int> getMixerInputIndex (ChannelId channel);
    std::vector<int> getMixerInputIndices (ChannelId channel);
    // Goes the opposite way to getMixerInputIndex, from a mixer input back to the routing that
    // feeds it.
    std::optional<Routing> findSourceOfMixerInput (int input);
    Result<void> checkMixAddress (MixId mix, ChannelId channel);
    Result<MixState> readMixState (MixId mix);
    Result<void> applyMixState (const MixState& states, MixId mix);
    // The argument order is the reverse of applyMixState, which takes the states first and the mix
    // second.
    Result<void> storeMixState (MixId mix, const MixState& states);
    // Needs real output indices: getMixerOutputIndices may return an empty optional, which has to
    // be handled before this call. Nothing is returned, so a caller learns of no failure here.
    void writeMixerGains (std::pair<int, int> outputs, const MixerGains& gains);
    // Works on its own copy of the states. The caller's copy stays as it was, so the returned one
    // must be used.
    Result<MixState> applyLinkedPairBalance (MixState states);
    std::optional<std::pair<int, int>> getMixerOutputIndices (MixId mix) const;
    Result<MixerInputState> readMixerInput (MixId mix, ChannelId channel);
    // Being a template, it can be instantiated only where its definition is visible. The
    // forwarding reference takes a lambda without copying it.
    template <typename Change>
    Result<void> changeMixerInputs (MixId mix, ChannelId channel, Change&& change);
    // Needs both the old and the new state, so the previous one has to be kept before a change is
    // made.
    void reportMixerInputChanges (int position, int input, const MixerInputState& previous, const MixerInputState& current);

    // Direct monitoring and loopback (Tressel4thGenDirectMonitor.cpp)
    Result<void> requireMember (const char* member) const;
    bool isDirectMonitorMix (MixId mix) const;
    bool isLoopbackMix (MixId mix) const;
    std::vector<Channel> getUnlinkedInputs();
    float getDirectMonitorPan (ChannelId channel, int mode);
    // Like adjustForDirectMonitor, takes the states by value and returns the altered copy. Neither
    // can report an error, so fallible checks belong before them.
    MixState applyDirectMonitorPans (MixState states, bool stereo);
    MixState adjustForDirectMonitor (MixState states, MixId mix);
    Result<void> writeDirectMonitorCoefficients (const MixState& states);
    void storePreviouslySelectedDirectMonitorMode (int mode);
    Result<void> mirrorDirectMonitorMix();
    Result<void> restoreDefaultLoopbackMix();
    Result<MixState> makeDefaultLoopbackState();
    void reportDirectMonitorPans (int mode);

    // Change reports (Tressel4thGenChangeReports.cpp)
    void dispatchControlChange (const std::string& control, const std::vector<int>& channels, const tavik::AppSpace::Listener::ValueChange& change);

    // Declared first, so it is constructed before the app space and still exists while the app
    // space is being destroyed.
    tressel4::HardwareControlTracker hardwareControls;

    // Not owned: the device must outlive this strategy.
    Pal::Device* palDevice;
    juce::var metadata;
    // Members are initialised in the order declared here, whatever the order of the constructor's
    // initialisers. Moving this one would change what is ready when it is constructed, and what
    // still exists when it is destroyed.
    tavik::AppSpace appSpace;
    tavik::metadata::DeviceSpecification specification;
    tressel4::ToggleCodec toggles;
};
} // namespace ada
