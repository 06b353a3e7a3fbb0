/*
 * Gives one spelling to the strings by which strategies address segments, controls and app-space
 * members, so a misspelt constant fails to compile where a misspelt literal would fail only at
 * lookup. The header holds only names: an entry says nothing about an element's type, count or
 * access, nor that a given device has it. The constants are plain C strings, so == between two of
 * them, or with another char pointer, compares addresses; compare the text through std::string or
 * std::string_view.
 */
#pragma once

#include "tavik/FirmwareSegment.h"

// Names the strategies look up in a device's schema and segment table; the texts are the
// devices' own and must not change.
namespace ada
{
namespace segments
{
    // These alias tavik's constants, so both namespaces name a segment by the same text and a
    // change there carries over here.
    inline constexpr const char* appEnv = tavik::segments::appEnv;
    inline constexpr const char* appSettings = tavik::segments::appSettings;
    inline constexpr const char* appUpgrade = tavik::segments::appUpgrade;
    /** Not a memory segment: the coprocessor's firmware. */
    inline constexpr const char* esp32 = tavik::segments::esp32;
} // namespace segments

/** The per-channel entries of a device specification's "controls" tables. */
namespace controls
{
    // Texts here are lower case with hyphens, unlike the members below, and the two sets are not
    // interchangeable: "auto-gain-exit-status" here, "autogainExitStatus" there.
    inline constexpr const char* air = "air";
    inline constexpr const char* autoGain = "auto-gain";
    inline constexpr const char* autoGainExitStatus = "auto-gain-exit-status";
    inline constexpr const char* channelLink = "channel-link";
    inline constexpr const char* clipSafe = "clip-safe";
    inline constexpr const char* instrument = "instrument";
    inline constexpr const char* phantomPower = "phantom-power";
    inline constexpr const char* preampGain = "preamp-gain";
} // namespace controls

/** App-space members. */
namespace members
{
    inline constexpr const char* preampGainStage = "preampGainStage";
    inline constexpr const char* inputMutes = "inputMutes";
    inline constexpr const char* enablePhantomPower = "enablePhantomPower";
    // The constant follows this code's casing while the text keeps the device's: inputDsp stands
    // for "inputDSP", so a text cannot be derived from its constant.
    inline constexpr const char* inputDsp = "inputDSP";
    inline constexpr const char* dspPreset = "DSPPreset";
    // Easily confused with enableAirInput further down: the texts differ only in word order, and a
    // lookup treats them as different members.
    inline constexpr const char* enableInputAir = "enableInputAir";
    inline constexpr const char* autogainInProgress = "autogainInProgress";
    inline constexpr const char* autogainExitStatus = "autogainExitStatus";
    inline constexpr const char* hotTargetNegDbfs = "hotTargetNegDBFS";
    inline constexpr const char* mixerLevels = "mixerLevels";
    inline constexpr const char* mixerMutes = "mixerMutes";
    inline constexpr const char* bluetoothVolume = "bluetoothVolume";
    inline constexpr const char* parameterChannel = "parameterChannel";
    inline constexpr const char* compressorParams = "compressorParams";
    inline constexpr const char* preCompFilterCoeffs = "preCompFilterCoeffs";
    inline constexpr const char* peqCoeffs = "PEQCoeffs";
    // This text is also the beginning of the next one, so a lookup has to match the whole name,
    // not a prefix.
    inline constexpr const char* filterParameters = "filterParameters";
    inline constexpr const char* filterParametersInitialisedMagicNumberFlag = "filterParametersInitialisedMagicNumberFlag";
    inline constexpr const char* directMonitorMainOffset = "directMonitorMainOffset";
    inline constexpr const char* enableMsd = "enableMSD";
    inline constexpr const char* bootAndJtagMode = "bootAndJTAGMode";
    inline constexpr const char* versionStageRelease = "versionStageRelease";
    inline constexpr const char* versionBuildNr = "versionBuildNr";
    inline constexpr const char* powerCycleCounter = "powerCycleCounter";

    inline constexpr const char* enableAirInput = "enableAirInput";
    inline constexpr const char* enableInstInput = "enableInstInput";
    inline constexpr const char* enableDirectMonitor = "enableDirectMonitor";
    inline constexpr const char* enablePhantomPersist = "enablePhantomPersist";
    inline constexpr const char* haloColours = "haloColours";

    inline constexpr const char* meanTargetNegDbfs = "meanTargetNegDBFS";
    inline constexpr const char* buttonPressCounters = "buttonPressCounters";
    // Not the same text as enableDirectMonitor above: the two must be looked up separately.
    inline constexpr const char* directMonitoring = "directMonitoring";
    inline constexpr const char* inputChannelsLink = "inputChannelsLink";
    inline constexpr const char* loopbackMirrorsDirectMonitorMix = "loopbackMirrorsDirectMonitorMix";
    inline constexpr const char* inLowVoltageState = "inLowVoltageState";
    inline constexpr const char* outputVol = "outputVol";
    inline constexpr const char* mixerState = "mixerState";
    inline constexpr const char* monoDirectMonitorMixCoeffs = "monoDirectMonitorMixCoeffs";
    inline constexpr const char* stereoDirectMonitorMixCoeffs = "stereoDirectMonitorMixCoeffs";
    inline constexpr const char* previouslySelectedAirMode = "previouslySelectedAirMode";
    inline constexpr const char* previouslySelectedDirectMonitorMode = "previouslySelectedDirectMonitorMode";
    inline constexpr const char* contPotData = "contPotData";
    inline constexpr const char* singlePotData = "singlePotData";
    inline constexpr const char* selectedInput = "selectedInput";
    inline constexpr const char* enableStandalone = "enableStandalone";
    inline constexpr const char* inputTrsPresent = "inputTRSPresent";
    inline constexpr const char* videoCallModeEnabled = "videoCallModeEnabled";
    inline constexpr const char* espSpace = "espSpace";
} // namespace members
} // namespace ada
