// Direct monitoring (off, or on in the mono or the stereo mode) and the loopback mix, which
// either mirrors the direct-monitor mix or carries the first two playback channels. The
// device's members are the truth: nothing here is cached.

#include "ada/strategies/tressel4/Tressel4thGenTavikDeviceStrategy.h"

#include "ada/DeviceListener.h"
#include "ada/StrategyNames.h"

#include <tavik/metadata/DeviceSpecification.h>

#include <algorithm>

namespace ada
{
namespace
{
    // Keeps direct monitoring and the loopback mix consistent with each other. One member holds
    // the live value (0 off, 1 mono, 2 stereo), another the mode to return to. Pans of unlinked
    // inputs in the direct mix follow from the mode: adjustForDirectMonitor sets them whenever
    // that mix is read or applied, writeDirectMonitorCoefficients works them out for both modes,
    // and reportDirectMonitorPans tells the listeners. Loopback changes build a full mix state and
    // send it through applyMixState, the same path as user edits.
    const tavik::appspace::Indices deviceWide { 0 };

    // Off (0) is not a mode, so this also serves as the test for "monitoring is on".
    bool isMode (int value)
    {
        return value == 1 || value == 2;
    }
} // namespace

Result<void> Tressel4thGenTavikDeviceStrategy::requireMember (const char* member) const
{
    // The error carries the member's name, so a caller can tell a device without the feature from
    // a failed read.
    if (! appSpace.findMember (member))
        return makeError (FeatureNotSupportedOnDevice (member));

    return {};
}

bool Tressel4thGenTavikDeviceStrategy::isDirectMonitorMix (MixId mix) const
{
    // Without the member no mix counts as the direct one, even if the specification lists such a
    // mix. It is then handled like any other.
    if (! appSpace.findMember (members::directMonitoring))
        return false;

    const auto found = tavik::metadata::findDirectMonitorMix (specification.getMixes());
    return found && found->id == mix;
}

bool Tressel4thGenTavikDeviceStrategy::isLoopbackMix (MixId mix) const
{
    const auto found = tavik::metadata::findLoopbackMix (specification.getMixes());
    return found && found->id == mix;
}

std::vector<Channel> Tressel4thGenTavikDeviceStrategy::getUnlinkedInputs()
{
    // If the links can't be read, every input counts as unlinked.
    const auto links = getInputLinks().value_or (std::vector<ChannelLink> {});
    std::vector<Channel> unlinked;

    // The order of the specification is kept, and the left and right pairing in the pan methods
    // depends on it.
    for (const auto& input : specification.inputs)
        if (std::none_of (links.begin(), links.end(), [&input] (const ChannelLink& l) { return l.left == input.id || l.right == input.id; }))
            unlinked.push_back (input);

    return unlinked;
}

float Tressel4thGenTavikDeviceStrategy::getDirectMonitorPan (ChannelId channel, int mode)
{
    // Mono, and any value other than 2, centres every input.
    if (mode != 2)
        return 0.0f;

    const auto unlinked = getUnlinkedInputs();

    // Consecutive unlinked inputs pair up; an odd last one stays centred.
    for (std::size_t i = 0; i + 1 < unlinked.size(); i += 2)
    {
        // With inputs A, B and C unlinked, A gives -1, B gives 1, and C has no partner and falls
        // through to 0. Linked inputs aren't in the list and also give 0.
        if (unlinked[i].id == channel)
            return -1.0f;
        if (unlinked[i + 1].id == channel)
            return 1.0f;
    }

    return 0.0f;
}

MixState Tressel4thGenTavikDeviceStrategy::applyDirectMonitorPans (MixState states, bool stereo)
{
    // Works on its own copy of the mix and overwrites only the pans of paired unlinked inputs.
    // Linked inputs and an odd last one keep the pan they came with.
    const auto unlinked = getUnlinkedInputs();

    const auto single = [this] (ChannelId channel) -> std::optional<std::size_t> {
        const auto indices = getMixerInputIndices (channel);

        // An unlinked channel has one mixer index if it is routed to the mixer and none if it
        // isn't.
        if (indices.size() != 1)
            return std::nullopt;

        return static_cast<std::size_t> (indices.front());
    };

    for (std::size_t i = 0; i + 1 < unlinked.size(); i += 2)
    {
        const auto first = single (unlinked[i].id);

        // If the first of a pair isn't routed, the second is left alone too. If only the second is
        // missing, the first is still panned.
        if (! first)
            continue;

        if (*first < states.size())
            states[*first].pan = stereo ? -1.0f : 0.0f;

        if (const auto second = single (unlinked[i + 1].id); second && *second < states.size())
            states[*second].pan = stereo ? 1.0f : 0.0f;
    }

    return states;
}

MixState Tressel4thGenTavikDeviceStrategy::adjustForDirectMonitor (MixState states, MixId mix)
{
    if (! isDirectMonitorMix (mix))
        return states;

    // A mode that can't be read counts as mono. Other mixes have already been returned unchanged.
    const auto mode = getDirectMonitorMode();
    return applyDirectMonitorPans (std::move (states), (mode ? static_cast<int> (*mode) : 1) == 2);
}

Result<void> Tressel4thGenTavikDeviceStrategy::writeDirectMonitorCoefficients (const MixState& states)
{
    // The device keeps ready gains for both modes, whichever is active.
    for (const auto& [member, stereo] : { std::pair { members::monoDirectMonitorMixCoeffs, false },
                                          std::pair { members::stereoDirectMonitorMixCoeffs, true } })
    {
        // A device may hold just one of the two tables, or neither; a missing one is not an error.
        if (! appSpace.findMember (member))
            continue;

        // Each pass starts from the caller's states, so the mono pans never carry over into the
        // stereo table.
        const auto balanced = applyLinkedPairBalance (applyDirectMonitorPans (states, stereo));

        if (! balanced)
            return tl::unexpected (balanced.error());

        // Stops at the first failed write. The mono table goes first, so it may already be written
        // when the stereo one fails.
        if (auto written = appSpace.setCoefficientPairs (member, tressel4::mixerGainLaw (*balanced)); ! written)
            return written;
    }

    return {};
}

void Tressel4thGenTavikDeviceStrategy::storePreviouslySelectedDirectMonitorMode (int mode)
{
    (void) appSpace.set<int> (members::previouslySelectedDirectMonitorMode, mode == 2 ? 2 : 1, deviceWide);
    (void) appSpace.saveToFlashDeferred();
}

//==============================================================================
Result<void> Tressel4thGenTavikDeviceStrategy::setDirectMonitor (DirectMonitor value)
{
    if (auto required = requireMember (members::directMonitoring); ! required)
        return required;

    // Anything but 1 or 2 is written as off: a value of 3 becomes 0.
    const auto v = isMode (static_cast<int> (value)) ? static_cast<int> (value) : 0;
    (void) appSpace.set<int> (members::directMonitoring, v, deviceWide);

    // Off is not remembered, so the last real mode is there for the next time monitoring is
    // enabled.
    if (isMode (v))
        storePreviouslySelectedDirectMonitorMode (v);

    return {};
}

Result<DirectMonitor> Tressel4thGenTavikDeviceStrategy::getDirectMonitor()
{
    if (auto required = requireMember (members::directMonitoring); ! required)
        return tl::unexpected (required.error());

    const auto v = appSpace.get<int> (members::directMonitoring, deviceWide).value_or (0);

    // A failed read has become 0 and is returned as off, while a stored value such as 7 ends in
    // the error below.
    if (v == 0 || isMode (v))
        return static_cast<DirectMonitor> (v);

    return makeError (InvalidValueInAppSpaceField (members::directMonitoring));
}

Result<void> Tressel4thGenTavikDeviceStrategy::setDirectMonitorEnabled (bool enabled)
{
    if (auto required = requireMember (members::directMonitoring); ! required)
        return required;

    // Enabling restores the remembered mode, or mono if it can't be read. Disabling writes 0 and
    // leaves the remembered mode in place.
    const auto mode = enabled ? appSpace.get<int> (members::previouslySelectedDirectMonitorMode, deviceWide).value_or (1) : 0;
    (void) appSpace.set<int> (members::directMonitoring, mode, deviceWide);
    return {};
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getDirectMonitorEnabled()
{
    if (auto required = requireMember (members::directMonitoring); ! required)
        return tl::unexpected (required.error());

    return isMode (appSpace.get<int> (members::directMonitoring, deviceWide).value_or (0));
}

Result<void> Tressel4thGenTavikDeviceStrategy::setDirectMonitorMode (DirectMonitorMode mode)
{
    if (auto required = requireMember (members::previouslySelectedDirectMonitorMode); ! required)
        return required;

    const auto m = static_cast<int> (mode);
    storePreviouslySelectedDirectMonitorMode (m);

    // The live member changes only while monitoring is on, so choosing a mode never switches
    // monitoring on.
    if (const auto enabled = getDirectMonitorEnabled(); enabled && *enabled)
        (void) appSpace.set<int> (members::directMonitoring, m == 2 ? 2 : 1, deviceWide);

    return {};
}

Result<DirectMonitorMode> Tressel4thGenTavikDeviceStrategy::getDirectMonitorMode()
{
    if (auto required = requireMember (members::previouslySelectedDirectMonitorMode); ! required)
        return tl::unexpected (required.error());

    const auto current = appSpace.get<int> (members::directMonitoring, deviceWide).value_or (0);
    const auto previous = appSpace.get<int> (members::previouslySelectedDirectMonitorMode, deviceWide).value_or (0);

    // The active mode wins over the remembered one: live 1 with remembered 2 gives 1, live 0 with
    // remembered 2 gives 2. If neither is a mode, the call fails.
    if (isMode (current))
        return static_cast<DirectMonitorMode> (current);
    if (isMode (previous))
        return static_cast<DirectMonitorMode> (previous);

    return makeError (InvalidValueInAppSpaceField (members::previouslySelectedDirectMonitorMode));
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getLoopbackMirrorsDirectMonitorMix()
{
    if (auto required = requireMember (members::loopbackMirrorsDirectMonitorMix); ! required)
        return tl::unexpected (required.error());

    return appSpace.get<bool> (members::loopbackMirrorsDirectMonitorMix, deviceWide);
}

Result<void> Tressel4thGenTavikDeviceStrategy::setLoopbackMirrorsDirectMonitorMix (bool mirrors)
{
    if (auto required = requireMember (members::loopbackMirrorsDirectMonitorMix); ! required)
        return required;

    // The mix goes first: a failed copy leaves the setting as it was.
    if (auto mixed = mirrors ? mirrorDirectMonitorMix() : restoreDefaultLoopbackMix(); ! mixed)
        return mixed;

    if (auto written = appSpace.set<bool> (members::loopbackMirrorsDirectMonitorMix, mirrors, deviceWide); ! written)
        return written;

    return appSpace.saveToFlashDeferred();
}

Result<void> Tressel4thGenTavikDeviceStrategy::mirrorDirectMonitorMix()
{
    const auto mixes = specification.getMixes();
    const auto loopback = tavik::metadata::findLoopbackMix (mixes);

    if (! loopback)
        return makeError (Exception ("Loopback mix could not be found"));

    const auto direct = tavik::metadata::findDirectMonitorMix (mixes);

    if (! direct)
        return makeError (Exception ("Direct mix could not be found"));

    // readMixState has already put in the pans of the current mode. They have to be in the copy,
    // because adjustForDirectMonitor does nothing for the loopback mix.
    const auto states = readMixState (direct->id);

    if (! states)
        return tl::unexpected (states.error());

    return applyMixState (*states, loopback->id);
}

Result<MixState> Tressel4thGenTavikDeviceStrategy::makeDefaultLoopbackState()
{
    const auto count = getMixerInputCount();

    if (! count)
        return tl::unexpected (count.error());

    // Starts with every input at -128 dB, centred, with mute and solo clear. With four inputs and
    // the USB pair at 2 and 3, the levels end as -128, -128, 0, 0.
    MixState states (static_cast<std::size_t> (*count), MixerInputState { -128.0f, 0.0f, 0, 0, 0 });

    const auto usb = tavik::metadata::findUsbChannelPair (specification.inputs);

    if (! usb)
        return makeError (Exception ("USB sources could not be found"));

    const auto first = getMixerInputIndex (usb->first);
    const auto second = getMixerInputIndex (usb->second);

    // Both sides have to be routed to the mixer; one alone gives an error and not a one-sided mix.
    if (! first || ! second)
        return makeError (Exception ("Mixer indices could not be found for USB sources"));

    // An index outside the mix is skipped, which keeps the write below within the vector.
    for (const auto index : { *first, *second })
        if (index >= 0 && index < *count)
            states[static_cast<std::size_t> (index)].levelDb = 0.0f;

    return states;
}

Result<void> Tressel4thGenTavikDeviceStrategy::restoreDefaultLoopbackMix()
{
    const auto loopback = tavik::metadata::findLoopbackMix (specification.getMixes());

    if (! loopback)
        return makeError (Exception ("Loopback mix could not be found"));

    const auto states = makeDefaultLoopbackState();

    if (! states)
        return tl::unexpected (states.error());

    return applyMixState (*states, loopback->id);
}

void Tressel4thGenTavikDeviceStrategy::reportDirectMonitorPans (int mode)
{
    const auto mixes = specification.getMixes();
    const auto direct = tavik::metadata::findDirectMonitorMix (mixes);

    if (! direct)
        return;

    const auto loopback = tavik::metadata::findLoopbackMix (mixes);

    for (const auto& input : getUnlinkedInputs())
    {
        // An input that isn't routed to the mixer has no place in the mix, so no pan is reported
        // for it.
        if (! checkMixAddress (direct->id, input.id))
            continue;

        // The dereference relies on getDirectMonitorPan returning nothing but -1, 0 or 1.
        const auto pan = *PanPosition::create (getDirectMonitorPan (input.id, mode));
        raise (&DeviceListener::mixerPanChanged, direct->id, input.id, pan);

        // The loopback mix shows the same pans only while it mirrors the direct mix; otherwise its
        // own stored pans apply.
        if (loopback)
            if (const auto mirrors = getLoopbackMirrorsDirectMonitorMix(); mirrors && *mirrors)
                raise (&DeviceListener::mixerPanChanged, loopback->id, input.id, pan);
    }
}
} // namespace ada
