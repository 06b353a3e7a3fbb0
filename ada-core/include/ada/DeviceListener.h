#pragma once

#include "ada/DeviceTypes.h"
#include "ada/Result.h"

#include <vector>

namespace ada
{
/** What changed on a device. Every callback comes on the device's worker thread, in the order
    the events were raised, between the operations queued there; each has an empty default.

    A callback must not add or remove listeners of the same device, nor wait for one of its
    operations: it runs on the worker such a call would wait for. Hand longer work on to
    another thread and return. */
class DeviceListener
{
public:
    virtual ~DeviceListener() = default;

    virtual void sampleRateChanged (utils::Hertz)
    {
    }
    virtual void clockSourceChanged (Clock)
    {
    }
    virtual void preampMuteChanged (int /*channel*/, bool /*muted*/)
    {
    }
    virtual void preampGainChanged (int /*channel*/, const utils::Level&)
    {
    }
    virtual void preampGainRangeChanged (int /*channel*/, const GainRange&)
    {
    }
    virtual void dspChanged (int /*channel*/, bool /*enabled*/)
    {
    }
    virtual void firmwareSegmentUpdateFailed (FirmwareSegment, Error)
    {
    }
    virtual void firmwareSegmentUpdated (FirmwareSegment)
    {
    }
    virtual void autoGainInProgressChanged (int /*channel*/, bool /*inProgress*/)
    {
    }
    /** Kept for its place in the slot order; nothing raises it. */
    virtual void reservedChanged()
    {
    }
    virtual void inputTypeChanged (int /*channel*/, InputType)
    {
    }
    virtual void routingsChanged (const std::vector<Routing>&)
    {
    }
    virtual void phantomPowerChanged (int /*channel*/, bool /*enabled*/)
    {
    }
    virtual void airChanged (int /*channel*/, bool /*enabled*/)
    {
    }
    virtual void airModeChanged (int /*channel*/, AirMode)
    {
    }
    virtual void clipSafeEnabledChanged (int /*channel*/, bool /*enabled*/)
    {
    }
    virtual void mixerLevelChanged (MixId, ChannelId, const utils::Level&)
    {
    }
    virtual void mixerPanChanged (MixId, ChannelId, PanPosition)
    {
    }
    virtual void mixerMuteChanged (MixId, ChannelId, bool /*muted*/)
    {
    }
    virtual void mixerSoloChanged (MixId, ChannelId, bool /*soloed*/)
    {
    }
    virtual void mixerEffectiveMuteChanged (MixId, ChannelId, bool /*muted*/)
    {
    }
    virtual void meterLevelsChanged (const std::vector<MeterLevel>&)
    {
    }
    virtual void directMonitorChanged (DirectMonitor)
    {
    }
    virtual void directMonitorEnabledChanged (bool /*enabled*/)
    {
    }
    virtual void directMonitorModeChanged (DirectMonitorMode)
    {
    }
    virtual void linkChanged (int /*channel*/, bool /*linked*/)
    {
    }
    virtual void mainOutputLevelChanged (const utils::Level&)
    {
    }
    virtual void videoCallModeEnabledChanged (bool /*enabled*/)
    {
    }
    virtual void hardwareControlChanged (const HardwareControlEvent&)
    {
    }
    virtual void powerModeChanged (PowerMode)
    {
    }
    virtual void selectedInputChanged (int /*input*/)
    {
    }
    virtual void loopbackMirrorsDirectMonitorMixChanged (bool /*mirrors*/)
    {
    }
};
} // namespace ada
