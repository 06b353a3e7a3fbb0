/*
 * Gives the scenarios a listener that turns model callbacks into flags they can check after a
 * write. The model calls an override, which sets its flag and does nothing else. No flag is ever
 * lowered here, so a true flag means that the callback arrived at least once since construction,
 * not how often or after which step. A test that has to single out one step adds the listener just
 * before it or checks first that the flag is still false.
 */
#pragma once

#include <orbisel/Model.h>

#include <atomic>

namespace test
{
/** Records which model callbacks arrived, one flag each, all false at first. The two device
    flags are atomic, for checks made while another thread may attach a device; the callbacks
    not listed keep their empty bodies. */
class MockModelListener : public orbisel::Model::Listener
{
public:
    std::atomic<bool> receivedDeviceSpecificationChangedCallback { false };
    std::atomic<bool> receivedDeviceRemovedCallback { false };
    // From here on the flags are plain, so reading one while another thread may deliver its
    // callback would be a data race.
    bool receivedDeviceUpdateStartedCallback = false;
    bool receivedSettingsPanelVisibilityCallback = false;
    bool receivedMixerGainCallback = false;
    bool receivedMixerMuteCallback = false;
    bool receivedPreampGainCallback = false;
    bool receivedAutoGainCallback = false;
    bool receivedPreampEnhanceCallback = false;
    bool receivedEnhancePresetCallback = false;
    bool receivedPreampMuteCallback = false;
    bool receivedPhantomPowerCallback = false;
    bool receivedEnhanceEditPanelVisibilityCallback = false;
    bool receivedSpeakerMuteCallback = false;
    bool receivedMeterClipIndicatorsClearedCallback = false;

    // Adding the listener to a model that already has a device raises this flag too, because the
    // known specification is replayed to it.
    void deviceSpecificationChanged() override
    {
        receivedDeviceSpecificationChangedCallback.store (true);
    }
    void deviceRemoved() override
    {
        receivedDeviceRemovedCallback.store (true);
    }
    void deviceUpdateStarted() override
    {
        receivedDeviceUpdateStartedCallback = true;
    }
    void settingsPanelVisibilityChanged() override
    {
        receivedSettingsPanelVisibilityCallback = true;
    }
    // The role is ignored here and in the overrides below that take one, so a flag does not tell
    // which channel or preamp changed.
    void mixerGainChanged (orbisel::MixerChannelRole) override
    {
        receivedMixerGainCallback = true;
    }
    void mixerMuteChanged (orbisel::MixerChannelRole) override
    {
        receivedMixerMuteCallback = true;
    }
    void preampGainChanged (orbisel::PreampRole) override
    {
        receivedPreampGainCallback = true;
    }
    void autoGainChanged (orbisel::PreampRole) override
    {
        receivedAutoGainCallback = true;
    }
    void preampEnhanceChanged (orbisel::PreampRole) override
    {
        receivedPreampEnhanceCallback = true;
    }
    void enhancePresetChanged (orbisel::PreampRole) override
    {
        receivedEnhancePresetCallback = true;
    }
    void preampMuteChanged (orbisel::PreampRole) override
    {
        receivedPreampMuteCallback = true;
    }
    void phantomPowerChanged (orbisel::PreampRole) override
    {
        receivedPhantomPowerCallback = true;
    }
    void enhanceEditPanelVisibilityChanged (orbisel::PreampRole) override
    {
        receivedEnhanceEditPanelVisibilityCallback = true;
    }
    void speakerMuteChanged() override
    {
        receivedSpeakerMuteCallback = true;
    }
    void meterClipIndicatorsCleared() override
    {
        receivedMeterClipIndicatorsClearedCallback = true;
    }
};
} // namespace test

// The scenarios name it without its namespace.
using test::MockModelListener;
