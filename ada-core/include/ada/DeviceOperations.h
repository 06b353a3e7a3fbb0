#pragma once

#include "ada/DeviceTypes.h"

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The one list of device operations, in slot order. The interface, its default bodies and
    the handle are all generated from it, so they cannot drift apart; strategies and the
    control-protocol device forward operation k to operation k.

    Each entry: OP (handle, result, name, (parameters), (argument names))
    - handle: `queued` when the device handle runs it on the device's worker, `unqueued` when
      the handle keeps the interface's default answer (NotImplemented) for it;
    - result: the value type, `void` for operations that only act. */
// clang-format off
#define ADA_DEVICE_OPERATIONS(OP) \
    OP (queued,   std::uint32_t,                     getProductId,                       (), ()) \
    OP (queued,   std::string,                       getProductName,                     (), ()) \
    OP (queued,   std::string,                       getSerialNumber,                    (), ()) \
    OP (queued,   std::string,                       getFirmwareVersion,                 (), ()) \
    OP (queued,   ::ada::FirmwareVersion,            getEsp32FirmwareVersion,            (), ()) \
    OP (queued,   std::string,                       getDriverVersion,                   (), ()) \
    OP (queued,   std::vector<::ada::Channel>,       getInputs,                          (), ()) \
    OP (queued,   std::vector<::ada::ChannelLink>,   getInputLinks,                      (), ()) \
    OP (queued,   std::vector<::ada::Channel>,       getOutputs,                         (), ()) \
    OP (queued,   std::vector<::ada::ChannelLink>,   getOutputLinks,                     (), ()) \
    OP (queued,   std::vector<::ada::Mix>,           getMixes,                           (), ()) \
    OP (queued,   void,                              setSampleRate,                      (::utils::Hertz rate), (rate)) \
    OP (queued,   ::utils::Hertz,                    getSampleRate,                      (), ()) \
    OP (queued,   std::vector<::utils::Hertz>,       getAvailableSampleRates,            (), ()) \
    OP (queued,   std::vector<::ada::Clock>,         getClocks,                          (), ()) \
    OP (queued,   ::ada::Clock,                      getClockSource,                     (), ()) \
    OP (queued,   void,                              setClockSource,                     (::ada::Clock::Id clock), (clock)) \
    OP (queued,   void,                              setInputTypeForChannel,             (int channel, ::ada::InputType type), (channel, type)) \
    OP (queued,   ::ada::InputType,                  getInputTypeForChannel,             (int channel), (channel)) \
    OP (queued,   std::vector<::ada::InputType>,     getAvailableInputTypesForChannel,   (int channel), (channel)) \
    OP (queued,   void,                              setLinkForChannel,                  (int channel, bool linked), (channel, linked)) \
    OP (queued,   bool,                              getLinkForChannel,                  (int channel), (channel)) \
    OP (queued,   void,                              setAirForChannel,                   (int channel, bool enabled), (channel, enabled)) \
    OP (queued,   bool,                              getAirForChannel,                   (int channel), (channel)) \
    OP (queued,   void,                              setAirModeForChannel,               (int channel, ::ada::AirMode mode), (channel, mode)) \
    OP (queued,   ::ada::AirMode,                    getAirModeForChannel,               (int channel), (channel)) \
    OP (queued,   void,                              setClipSafeEnabledForChannel,       (int channel, bool enabled), (channel, enabled)) \
    OP (queued,   bool,                              getClipSafeEnabledForChannel,       (int channel), (channel)) \
    OP (queued,   ::utils::Level,                    getClipSafeAttenuation,             (), ()) \
    OP (queued,   void,                              setDynamicsParametersForChannel,    (int channel, int stage, ::ada::DynamicsParameters parameters), (channel, stage, parameters)) \
    OP (queued,   ::ada::DynamicsParameters,         getDynamicsParametersForChannel,    (int channel, int stage), (channel, stage)) \
    OP (queued,   void,                              setFilterParametersForChannel,      (int channel, int stage, ::ada::filters::Filter filter), (channel, stage, filter)) \
    OP (queued,   ::ada::filters::Filter,            getFilterParametersForChannel,      (int channel, int stage), (channel, stage)) \
    OP (queued,   void,                              setMixerLevel,                      (::ada::MixId mix, ::ada::ChannelId channel, const ::utils::Level& level), (mix, channel, level)) \
    OP (queued,   ::utils::Level,                    getMixerLevel,                      (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    OP (queued,   void,                              setMixerPan,                        (::ada::MixId mix, ::ada::ChannelId channel, ::ada::PanPosition pan), (mix, channel, pan)) \
    OP (queued,   ::ada::PanPosition,                getMixerPan,                        (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    OP (queued,   void,                              setMixerMute,                       (::ada::MixId mix, ::ada::ChannelId channel, bool muted), (mix, channel, muted)) \
    OP (queued,   bool,                              getMixerMute,                       (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    OP (queued,   void,                              setMixerSolo,                       (::ada::MixId mix, ::ada::ChannelId channel, bool soloed), (mix, channel, soloed)) \
    OP (queued,   bool,                              getMixerSolo,                       (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    OP (queued,   bool,                              getMixerEffectiveMute,              (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    OP (queued,   std::vector<::ada::MeterLevel>,    getMeterLevels,                     (), ()) \
    OP (queued,   void,                              startAutoGainForChannel,            (int channel), (channel)) \
    OP (queued,   void,                              cancelAutoGainForChannel,           (int channel), (channel)) \
    OP (queued,   bool,                              isAutoGainInProgressForChannel,     (int channel), (channel)) \
    OP (queued,   ::ada::AutoGainResult,             getAutoGainResultForChannel,        (int channel), (channel)) \
    OP (queued,   void,                              setAutoGainTargetLevel,             (const ::utils::Level& level), (level)) \
    OP (queued,   ::utils::Level,                    getAutoGainTargetLevel,             (), ()) \
    OP (queued,   void,                              setPreampMuteForChannel,            (int channel, bool muted), (channel, muted)) \
    OP (queued,   bool,                              getPreampMuteForChannel,            (int channel), (channel)) \
    OP (queued,   void,                              setPreampGainForChannel,            (int channel, const ::utils::Level& gain), (channel, gain)) \
    OP (queued,   ::utils::Level,                    getPreampGainForChannel,            (int channel), (channel)) \
    OP (queued,   ::ada::GainRange,                  getPreampGainRangeForChannel,       (int channel), (channel)) \
    OP (queued,   void,                              setDspForChannel,                   (int channel, bool enabled), (channel, enabled)) \
    OP (queued,   bool,                              getDspForChannel,                   (int channel), (channel)) \
    OP (queued,   void,                              setDspPresetIndexForChannel,        (int channel, int presetIndex), (channel, presetIndex)) \
    OP (queued,   int,                               getDspPresetIndexForChannel,        (int channel), (channel)) \
    OP (queued,   void,                              setRoutings,                        (const std::vector<::ada::Routing>& routings), (routings)) \
    OP (queued,   std::vector<::ada::Routing>,       getRoutings,                        (), ()) \
    OP (queued,   void,                              clearRoutings,                      (const std::vector<::ada::Routing>& routings), (routings)) \
    OP (queued,   std::vector<::ada::FirmwareSegment>, getFirmwareSegments,              (), ()) \
    OP (queued,   void,                              updateFirmwareSegment,              (::ada::FirmwareSegment segment, const ::ada::FirmwareImage& image), (segment, image)) \
    OP (queued,   bool,                              getFirmwareIsEncrypted,             (), ()) \
    OP (queued,   void,                              reset,                              (), ()) \
    OP (queued,   void,                              restoreFactoryDefaults,             (), ()) \
    OP (queued,   void,                              setPhantomPowerForChannel,          (int channel, bool enabled), (channel, enabled)) \
    OP (queued,   bool,                              getPhantomPowerForChannel,          (int channel), (channel)) \
    OP (queued,   void,                              setMainOutputLevel,                 (::utils::Level level), (level)) \
    OP (queued,   ::utils::Level,                    getMainOutputLevel,                 (), ()) \
    OP (queued,   void,                              setMainOutputMute,                  (bool muted), (muted)) \
    OP (queued,   bool,                              getMainOutputMute,                  (), ()) \
    OP (queued,   void,                              setHeadphoneMute,                   (bool muted), (muted)) \
    OP (queued,   bool,                              getHeadphoneMute,                   (), ()) \
    OP (queued,   void,                              setEnvironmentVariable,             (const std::string& key, const std::string& value), (key, value)) \
    OP (queued,   std::optional<std::string>,        getEnvironmentVariable,             (const std::string& key), (key)) \
    OP (queued,   ::ada::EnvironmentVariables,       getEnvironmentVariables,            (), ()) \
    OP (queued,   void,                              setMsdMode,                         (bool enabled), (enabled)) \
    OP (queued,   bool,                              getMsdMode,                         (), ()) \
    OP (queued,   void,                              setDirectMonitor,                   (::ada::DirectMonitor directMonitor), (directMonitor)) \
    OP (queued,   ::ada::DirectMonitor,              getDirectMonitor,                   (), ()) \
    OP (queued,   void,                              setDirectMonitorEnabled,            (bool enabled), (enabled)) \
    OP (queued,   bool,                              getDirectMonitorEnabled,            (), ()) \
    OP (queued,   void,                              setDirectMonitorMode,               (::ada::DirectMonitorMode mode), (mode)) \
    OP (queued,   ::ada::DirectMonitorMode,          getDirectMonitorMode,               (), ()) \
    OP (queued,   void,                              setStandaloneMode,                  (bool enabled), (enabled)) \
    OP (queued,   bool,                              getStandaloneMode,                  (), ()) \
    OP (queued,   void,                              setVideoCallModeEnabled,            (bool enabled), (enabled)) \
    OP (queued,   bool,                              getVideoCallModeEnabled,            (), ()) \
    OP (unqueued, void,                              setPhantomPowerPersist,             (bool persist), (persist)) \
    OP (unqueued, bool,                              getPhantomPowerPersist,             (), ()) \
    OP (unqueued, void,                              setGainHaloColour,                  (int halo, ::ada::GainHaloColour colour), (halo, colour)) \
    OP (unqueued, ::ada::GainHaloColour,             getGainHaloColour,                  (int halo), (halo)) \
    OP (queued,   ::ada::PowerMode,                  getPowerMode,                       (), ()) \
    OP (queued,   int,                               getSelectedInput,                   (), ()) \
    OP (queued,   bool,                              getLoopbackMirrorsDirectMonitorMix, (), ()) \
    OP (queued,   void,                              setLoopbackMirrorsDirectMonitorMix, (bool mirrors), (mirrors)) \
    OP (queued,   std::any,                          request,                            (const std::any& command), (command))
// clang-format on

/** Expands to the parenthesised list without its parentheses. */
#define ADA_UNPARENTHESISE(...) __VA_ARGS__
