#pragma once

#include "orbisel/EmbeddedFirmwareVersion.h"

#include <juce_core/juce_core.h>

// The names of the model's value-tree nodes and properties.
namespace orbisel
{
namespace applicationTreeConstant
{
    inline const juce::Identifier applicationTreeType { "Model" };
    inline const juce::Identifier language { "language" };
    inline const juce::Identifier userFeedbackIsOverdue { "userFeedbackIsOverdue" };
    inline const juce::Identifier isDeviceUpdateInProgress { "isDeviceUpdateInProgress" };
    /** Never stored: only its change message is sent. */
    inline const juce::Identifier clearMeterClipIndicatorsEvent { "clearMeterClipIndicatorsEvent" };
} // namespace applicationTreeConstant

namespace windowTreeConstant
{
    inline const juce::Identifier windowTreeType { "Window" };
    inline const juce::Identifier settingsIsVisible { "settingsIsVisible" };
    inline const juce::Identifier colourScheme { "colourScheme" };
} // namespace windowTreeConstant

namespace preferencesTreeConstant
{
    inline const juce::Identifier preferencesTreeType { "Preferences" };
    inline const juce::Identifier userAnalyticsConsent { "userAnalyticsConsent" };
    inline const juce::Identifier userAnalyticsConsentKnown { "userAnalyticsConsentKnown" };
} // namespace preferencesTreeConstant

namespace analyticsTreeConstant
{
    inline const juce::Identifier analyticsTreeType { "Analytics" };
} // namespace analyticsTreeConstant

namespace deviceTreeConstant
{
    inline const juce::Identifier deviceTreeType { "Device" };
    inline const juce::Identifier productId { "productId" };
    inline const juce::Identifier firmwareVersion { "firmwareVersion" };
    inline const juce::Identifier firmwareIsEncrypted { "firmwareIsEncrypted" };
    inline const juce::Identifier isInMsdMode { "isInMsdMode" };
    inline const juce::Identifier autoGainTarget { "autoGainTarget" };
    inline const juce::Identifier driverVersion { "driverVersion" };
    inline const juce::Identifier specificationKnown { "specificationKnown" };
    inline const juce::Identifier factoryDefaultRequested { "factoryDefaultRequested" };
    inline const juce::Identifier speakersMuted { "speakersMuted" };
    inline const juce::Identifier headphonesMuted { "headphonesMuted" };
    // Reserved names; no node carries them.
    inline const juce::Identifier sampleRate { "sampleRate" };
    inline const juce::Identifier mixerGainsDb { "mixerGainsDb" };
    inline const juce::Identifier name { "name" };
} // namespace deviceTreeConstant

namespace preampTreeConstant
{
    inline const juce::Identifier preampTreeType { "Preamp" };
    inline const juce::Identifier index { "index" };
    inline const juce::Identifier gainDb { "gainDb" };
    inline const juce::Identifier isMuted { "isMuted" };
    inline const juce::Identifier isPhantomPowerEnabled { "isPhantomPowerEnabled" };
    inline const juce::Identifier isEnhanced { "isEnhanced" };
    inline const juce::Identifier isAutoGainInProgress { "isAutoGainInProgress" };
    inline const juce::Identifier autoGainExitStatus { "autoGainExitStatus" };
    inline const juce::Identifier enhancePresetIndex { "enhancePresetIndex" };
    inline const juce::Identifier enhanceEditIsVisible { "enhanceEditIsVisible" };
} // namespace preampTreeConstant

namespace enhancePresetTreeConstant
{
    inline const juce::Identifier enhancePresetTreeType { "EnhancePreset" };
    inline const juce::Identifier index { "index" };
    inline const juce::Identifier compression { "compression" };
    inline const juce::Identifier bassEqBandLevel { "bassEqBandLevel" };
    inline const juce::Identifier midEqBandLevel { "midEqBandLevel" };
    inline const juce::Identifier trebleEqBandLevel { "trebleEqBandLevel" };
    inline const juce::Identifier rumbleReduction { "rumbleReduction" };
} // namespace enhancePresetTreeConstant

namespace mixerChannelTreeConstant
{
    inline const juce::Identifier mixerChannelTreeType { "MixerChannel" };
    inline const juce::Identifier index { "index" };
    inline const juce::Identifier gainDb { "gainDb" };
    inline const juce::Identifier isMuted { "isMuted" };
} // namespace mixerChannelTreeConstant

namespace meterTreeConstant
{
    inline const juce::Identifier meterTreeType { "Meter" };
    inline const juce::Identifier index { "index" };
    inline const juce::Identifier levels { "levels" };
    // Whether any of the levels lights its meter; written with the levels, it changes (and
    // notifies) only when the meter starts or stops showing a signal.
    inline const juce::Identifier hasSignal { "hasSignal" };
} // namespace meterTreeConstant

namespace firmwareConstant
{
    /** The version of the firmware images built into the application, read out of them by the
        build, so the two can never disagree. */
    inline const juce::String embeddedFirmwareVersion { resources::embeddedFirmwareVersionText };
} // namespace firmwareConstant
} // namespace orbisel
