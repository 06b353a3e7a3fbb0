// Changes the device makes by itself (front-panel controls, another client, the firmware)
// reach the strategy as app-space value changes and leave it as listener events. Also the
// remaining device-wide settings.

#include "ada/strategies/tressel4/Tressel4thGenTavikDeviceStrategy.h"

#include "ada/DeviceListener.h"
#include "ada/StrategyNames.h"

#include <tavik/appspace/Codec.h>

#include <algorithm>
#include <functional>
#include <map>

namespace ada
{
namespace
{
    // Sorts each app-space change by member name. onValueChange decodes the old and new values,
    // deals with mixer rows and the device-wide members itself, and hands the rest to
    // dispatchControlChange after the specification has named the control and its channels. Some
    // branches also write back, to remember a monitor or air mode or to refresh the loopback mix,
    // so reporting one change can lead to further writes. Events that depend on more than the
    // changed member read the rest through the getters. The settings at the end read and write
    // single values at index 0.
    const tavik::appspace::Indices deviceWide { 0 };

    // Accepts 0 (off), 1 and 2 held as integers. A bool, a double, a string or an empty var fails,
    // as does an integer such as 3 or -1.
    bool isDirectMonitorValue (const juce::var& value)
    {
        if (! (value.isInt() || value.isInt64()))
            return false;

        // The range test runs on 64 bits. Narrowed to int first, 4294967297 would usually turn
        // into 1 and pass.
        const auto v = static_cast<juce::int64> (value);
        return v >= 0 && v <= 2;
    }
} // namespace

void Tressel4thGenTavikDeviceStrategy::onValueChange (const tavik::appspace::Member& member,
                                                      const tavik::AppSpace::Listener::ValueChange& change,
                                                      const tavik::appspace::Indices& indices)
{
    const auto previous = tavik::appspace::decode (change.previous, change.type);
    const auto current = tavik::appspace::decode (change.current, change.type);
    const auto& name = member.name;

    // Mixer state is settled here and returns below. Otherwise it would reach the last branch,
    // which looks the member up as a channel control.
    if (name == members::mixerState)
    {
        // Two indices mean one element changed: the first is the mix, the second the mixer input.
        if (indices.size() == 2)
            reportMixerInputChanges (static_cast<int> (indices[0]), static_cast<int> (indices[1]), mixerInputStateFromVar (previous), mixerInputStateFromVar (current));

        // The strategy's own mixer writes store a whole mix as one row: each input of it is
        // reported as the device's own notification would report that element.
        if (indices.size() == 1 && previous.isArray() && current.isArray())
            for (int input = 0; input < std::min (previous.size(), current.size()); ++input)
                reportMixerInputChanges (static_cast<int> (indices[0]), input, mixerInputStateFromVar (previous[input]), mixerInputStateFromVar (current[input]));

        return;
    }

    if (name == members::directMonitoring)
    {
        // Both values have to be valid, because the old one decides below whether monitoring was
        // switched on or off.
        if (! isDirectMonitorValue (previous) || ! isDirectMonitorValue (current))
            return;

        const auto before = static_cast<int> (previous), now = static_cast<int> (current);

        // Pans are reported and the mode remembered only while monitoring is on. Switching off
        // leaves the remembered mode alone, so that setDirectMonitorEnabled can return to it.
        if (now != 0)
        {
            reportDirectMonitorPans (now);
            storePreviouslySelectedDirectMonitorMode (now);
        }

        // Only a crossing between off and on counts here: 0 to 2 raises the event, 1 to 2 does
        // not.
        if ((now == 0) != (before == 0))
            raise (&DeviceListener::directMonitorEnabledChanged, now != 0);

        raise (&DeviceListener::directMonitorChanged, static_cast<DirectMonitor> (now));
    }
    else if (name == members::previouslySelectedDirectMonitorMode)
    {
        const auto mode = static_cast<int> (current);

        // An unknown mode is dropped before anything is mirrored or reported, so it causes no
        // mixer write.
        if (mode != 1 && mode != 2)
            return;

        // The direct mix takes its pans from the mode, so a mirrored loopback mix has to be copied
        // again when the mode changes. The result is ignored, and the events below go out even if
        // the copy fails.
        if (const auto mirrors = getLoopbackMirrorsDirectMonitorMix(); mirrors && *mirrors)
            (void) mirrorDirectMonitorMix();

        reportDirectMonitorPans (mode);
        raise (&DeviceListener::directMonitorModeChanged, static_cast<DirectMonitorMode> (mode));
    }
    else if (name == members::outputVol)
    {
        raise (&DeviceListener::mainOutputLevelChanged, tressel4::levelFromOutputVolume (static_cast<int> (current)));
    }
    else if (name == members::buttonPressCounters)
    {
        if (indices.empty())
            return;

        // One counter change can yield several events or none; each is raised by itself, in the
        // order returned.
        for (const auto& event : hardwareControls.countButtonPresses (static_cast<int> (indices.front()), static_cast<int> (current)))
            raise (&DeviceListener::hardwareControlChanged, event);
    }
    else if (name == members::singlePotData)
    {
        if (const auto event = hardwareControls.readPotChange (current))
            raise (&DeviceListener::hardwareControlChanged, *event);
    }
    else if (name == members::contPotData)
    {
        if (const auto event = hardwareControls.readContinuousPotChange (current))
            raise (&DeviceListener::hardwareControlChanged, *event);
    }
    else if (name == members::inLowVoltageState)
    {
        raise (&DeviceListener::powerModeChanged, static_cast<PowerMode> (static_cast<int> (current)));
    }
    else if (name == members::inputTrsPresent)
    {
        if (indices.empty())
            return;

        const auto channel = static_cast<int> (indices.front());

        // The new range is read back rather than worked out from the changed value. If it can't be
        // read, no event is raised.
        if (const auto range = getPreampGainRangeForChannel (channel))
            raise (&DeviceListener::preampGainRangeChanged, channel, *range);
    }
    else if (name == members::selectedInput)
    {
        raise (&DeviceListener::selectedInputChanged, static_cast<int> (current));
    }
    else if (name == members::loopbackMirrorsDirectMonitorMix)
    {
        raise (&DeviceListener::loopbackMirrorsDirectMonitorMixChanged, static_cast<bool> (current));
    }
    else if (name == members::videoCallModeEnabled)
    {
        raise (&DeviceListener::videoCallModeEnabledChanged, static_cast<bool> (current));
    }
    else
    {
        // Whatever is left is treated as a control that belongs to channels. The first index is
        // needed to find which ones, so a change without indices is ignored.
        if (indices.empty())
            return;

        const tavik::metadata::ControlReference reference { name, static_cast<int> (indices.front()) };
        const auto control = specification.findControlName (reference);
        const auto channels = specification.findChannelsWithControl (reference);

        // A member the specification doesn't tie to a control, or a control without channels, has
        // nobody to report to.
        if (! control || channels.empty())
            return;

        dispatchControlChange (*control, channels, change);

        // Air switched on by the device keeps its mode for the next time it is switched on.
        if (*control == controls::air)
        {
            for (const auto channel : channels)
            {
                // Air that is off, or can't be read, leaves the remembered mode untouched.
                if (const auto air = getAirForChannel (channel); ! air || ! *air)
                    continue;

                const auto mode = getAirModeForChannel (channel);
                // The slot is the control's own index, not the channel, so channels that share a
                // control write to the same slot. An unreadable mode is stored as 0.
                storePreviouslySelectedAirMode (static_cast<std::uint32_t> (reference.index), mode ? static_cast<int> (*mode) : 0);
            }
        }
    }
}

// Looks the control up in a table of handlers and runs the one found for each channel in turn. The
// handlers get the strategy as an argument because the table is static and serves every instance.
void Tressel4thGenTavikDeviceStrategy::dispatchControlChange (const std::string& control, const std::vector<int>& channels, const tavik::AppSpace::Listener::ValueChange& change)
{
    using Handler = std::function<void (Tressel4thGenTavikDeviceStrategy&, const juce::var& previous, const juce::var& current, int channel)>;
    using Toggle = tressel4::PreampControlToggle;

    // Built once and shared: the handlers hold no state of any device.
    static const std::map<std::string, Handler> handlers {
        { controls::phantomPower, [] (auto& s, const auto&, const auto& current, int channel) { s.raise (&DeviceListener::phantomPowerChanged, channel, s.toggles.decode (current) == Toggle::on); } },
        { controls::air, [] (auto& s, const auto&, const auto& current, int channel) {
             // On and off are reported first. The mode follows only if air reads back as on, with
             // Standard standing in when the mode can't be read.
             s.raise (&DeviceListener::airChanged, channel, static_cast<bool> (current));

             if (const auto air = s.getAirForChannel (channel); air && *air)
                 s.raise (&DeviceListener::airModeChanged, channel, s.getAirModeForChannel (channel).value_or (AirMode::Standard));
         } },
        { controls::clipSafe, [] (auto& s, const auto&, const auto& current, int channel) { s.raise (&DeviceListener::clipSafeEnabledChanged, channel, static_cast<bool> (current)); } },
        { controls::instrument, [] (auto& s, const auto& previous, const auto& current, int channel) {
             const auto before = s.toggles.decode (previous), now = s.toggles.decode (current);

             // The comparison is between decoded toggles, so two raw values with the same meaning
             // raise nothing.
             if (before == now)
                 return;

             // Any state other than on is reported as Line.
             s.raise (&DeviceListener::inputTypeChanged, channel, now == Toggle::on ? InputType::Instrument : InputType::Line);

             // The gain range is sent again after a change of input type, so that listeners don't
             // keep the old one.
             if (const auto range = s.getPreampGainRangeForChannel (channel))
                 s.raise (&DeviceListener::preampGainRangeChanged, channel, *range);
         } },
        { controls::preampGain, [] (auto& s, const auto&, const auto& current, int channel) { s.raise (&DeviceListener::preampGainChanged, channel, levelFromMixerDecibels (static_cast<float> (current))); } },
        { controls::autoGain, [] (auto& s, const auto&, const auto& current, int channel) { s.raise (&DeviceListener::autoGainInProgressChanged, channel, static_cast<bool> (current)); } },
        { controls::channelLink, [] (auto& s, const auto&, const auto& current, int channel) { s.raise (&DeviceListener::linkChanged, channel, static_cast<bool> (current)); } },
    };

    const auto handler = handlers.find (control);

    // A control without a handler is ignored without an error.
    if (handler == handlers.end())
        return;

    // Decoding happens once, after the lookup, and all channels of the control receive the same
    // pair of values.
    const auto previous = tavik::appspace::decode (change.previous, change.type);
    const auto current = tavik::appspace::decode (change.current, change.type);

    for (const auto channel : channels)
        handler->second (*this, previous, current, channel);
}

//==============================================================================
Result<void> Tressel4thGenTavikDeviceStrategy::setMainOutputLevel (utils::Level level)
{
    (void) appSpace.set<int> (members::outputVol, tressel4::outputVolumeFromLevel (level), deviceWide);
    return {};
}

Result<utils::Level> Tressel4thGenTavikDeviceStrategy::getMainOutputLevel()
{
    // A failed read is treated as output volume 0, so the caller gets a level and not an error.
    return tressel4::levelFromOutputVolume (appSpace.get<int> (members::outputVol, deviceWide).value_or (0));
}

Result<PowerMode> Tressel4thGenTavikDeviceStrategy::getPowerMode()
{
    // Only the low byte is kept: 0x0101 gives 1. A failed read counts as 0.
    return static_cast<PowerMode> (appSpace.get<int> (members::inLowVoltageState, deviceWide).value_or (0) & 0xff);
}

Result<int> Tressel4thGenTavikDeviceStrategy::getSelectedInput()
{
    return appSpace.get<int> (members::selectedInput, deviceWide);
}

Result<void> Tressel4thGenTavikDeviceStrategy::setVideoCallModeEnabled (bool enabled)
{
    // The save is requested only after the write succeeded, and a failed write is returned as it
    // is.
    if (auto written = appSpace.set<bool> (members::videoCallModeEnabled, enabled, deviceWide); ! written)
        return written;

    return appSpace.saveToFlashDeferred();
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getVideoCallModeEnabled()
{
    // Checked first so that a device lacking the member answers with "not supported" rather than a
    // read error.
    if (auto required = requireMember (members::videoCallModeEnabled); ! required)
        return tl::unexpected (required.error());

    return appSpace.get<bool> (members::videoCallModeEnabled, deviceWide);
}

Result<void> Tressel4thGenTavikDeviceStrategy::setStandaloneMode (bool enabled)
{
    (void) appSpace.set<bool> (members::enableStandalone, enabled, deviceWide);
    (void) appSpace.saveToFlash();
    return {};
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getStandaloneMode()
{
    return appSpace.get<bool> (members::enableStandalone, deviceWide);
}

Result<void> Tressel4thGenTavikDeviceStrategy::setMsdMode (bool enabled)
{
    (void) appSpace.set<bool> (members::enableMsd, enabled, deviceWide);
    (void) appSpace.saveToFlash();
    return {};
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getMsdMode()
{
    return appSpace.get<bool> (members::enableMsd, deviceWide);
}
} // namespace ada
