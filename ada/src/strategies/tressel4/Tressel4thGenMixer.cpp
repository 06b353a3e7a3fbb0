// The mixer of the 4th-generation interfaces: the user's view of every mix lives in the app
// space ("mixerState", by mix and mixer input); the hardware mixer gets linear gains worked
// out from it with the pan law, the balance of linked pairs and the effective mutes.

#include "ada/strategies/tressel4/Tressel4thGenTavikDeviceStrategy.h"

#include "ada/DeviceListener.h"
#include "ada/StrategyNames.h"

#include <Pal/Device.h>
#include <tavik/metadata/DeviceSpecification.h>

#include <algorithm>
#include <cmath>

namespace ada
{
namespace
{
    // Carries a user's mixer change to the device and reports mixer changes back. A setter goes
    // through changeMixerInputs, which checks the address, reads the whole mix and edits each
    // input the channel stands for, both sides if it is linked. applyMixState then works out the
    // gains, writes them to the hardware and stores the unadjusted mix as one row. Getters for
    // single fields read one stored element. Mixer inputs are counted from the first mixer
    // destination among the outputs, and the routings connect them to source channels in both
    // directions.
    std::optional<int> firstMixerDestination (const std::vector<Channel>& outputs)
    {
        for (const auto& output : outputs)
            if (output.type == ChannelType::Mixer)
                return output.id.getIndex();

        return std::nullopt;
    }

    bool isMixerDestination (const std::vector<Channel>& outputs, ChannelId id)
    {
        return std::any_of (outputs.begin(), outputs.end(), [id] (const Channel& c) { return c.type == ChannelType::Mixer && c.id == id; });
    }

    // NaN counts as different from everything, itself included, so a change involving NaN is still
    // reported.
    bool differs (float a, float b)
    {
        return std::isnan (a) || std::isnan (b) || a != b;
    }
} // namespace

//==============================================================================
Result<int> Tressel4thGenTavikDeviceStrategy::getMixerInputCount() const
{
    const auto member = appSpace.findMember (members::mixerState);

    if (! member)
        return makeError (Exception ("No mixer state in App Space"));

    // The shape has to be mixes by inputs, because the second dimension is taken as the input
    // count: a 3 by 20 array gives 20.
    if (! member->arrayShape || member->arrayShape->size() != 2)
        return makeError (Exception ("Mixer state should be a 2D array"));

    return static_cast<int> ((*member->arrayShape)[1]);
}

std::optional<int> Tressel4thGenTavikDeviceStrategy::getMixerInputIndex (ChannelId channel)
{
    const auto base = firstMixerDestination (specification.outputs);

    if (! base)
        return std::nullopt;

    // The result is the destination's distance from the first mixer destination. If that one has
    // index 10 and the channel feeds destination 12, the mixer input is 2. Unreadable routings
    // count as none, so nothing is found.
    for (const auto& routing : getRoutings().value_or (std::vector<Routing> {}))
        if (isMixerDestination (specification.outputs, routing.destination) && routing.source == channel)
            return *routing.destination.getIndex() - *base;

    return std::nullopt;
}

std::vector<int> Tressel4thGenTavikDeviceStrategy::getMixerInputIndices (ChannelId channel)
{
    // A channel stands for itself unless it belongs to a link; then either side gives both
    // channels, left before right.
    std::vector<ChannelId> channels { channel };

    for (const auto& link : getInputLinks().value_or (std::vector<ChannelLink> {}))
    {
        if (link.left == channel || link.right == channel)
        {
            channels = { link.left, link.right };
            break;
        }
    }

    std::vector<int> indices;

    // Sides that aren't routed are left out, so the list holds zero, one or two entries. Callers
    // use its size to tell these cases apart.
    for (const auto& c : channels)
        if (const auto index = getMixerInputIndex (c))
            indices.push_back (*index);

    return indices;
}

std::optional<Routing> Tressel4thGenTavikDeviceStrategy::findSourceOfMixerInput (int input)
{
    const auto base = firstMixerDestination (specification.outputs);

    if (! base)
        return std::nullopt;

    // The reverse of getMixerInputIndex: with a first mixer destination of 10, input 2 looks for
    // the routing into destination 12.
    for (const auto& routing : getRoutings().value_or (std::vector<Routing> {}))
        if (isMixerDestination (specification.outputs, routing.destination) && *routing.destination.getIndex() == input + *base)
            return routing;

    return std::nullopt;
}

Result<void> Tressel4thGenTavikDeviceStrategy::checkMixAddress (MixId mix, ChannelId channel)
{
    const auto mixes = specification.getMixes();

    if (std::none_of (mixes.begin(), mixes.end(), [mix] (const Mix& m) { return m.id == mix; }))
        return makeError (Exception ("Invalid MixId"));

    // For a linked channel one routed side is enough to pass, so a caller that needs this very
    // channel's index still has to check it.
    if (getMixerInputIndices (channel).empty())
        return makeError (Exception ("Source not routed to mixer"));

    return {};
}

std::optional<std::pair<int, int>> Tressel4thGenTavikDeviceStrategy::getMixerOutputIndices (MixId mix) const
{
    for (const auto& description : specification.mixes)
        if (description.id == mix.value)
            return std::pair { description.leftOutputIndex, description.rightOutputIndex };

    return std::nullopt;
}

//==============================================================================
Result<MixState> Tressel4thGenTavikDeviceStrategy::readMixState (MixId mix)
{
    const auto count = getMixerInputCount();

    if (! count)
        return tl::unexpected (count.error());

    MixState states;
    states.reserve (static_cast<std::size_t> (*count));

    for (int i = 0; i < *count; ++i)
    {
        // A single unreadable input fails the whole read, so callers never work on a partly filled
        // mix.
        const auto state = appSpace.get<MixerInputState> (members::mixerState, { static_cast<std::uint32_t> (mix.value), static_cast<std::uint32_t> (i) });

        if (! state || mix.value < 0)
            return makeError (Exception ("Channel params not found in App Space"));

        states.push_back (*state);
    }

    // For the direct-monitor mix the returned pans are those of the current mode, which may differ
    // from the stored ones.
    return adjustForDirectMonitor (std::move (states), mix);
}

Result<MixState> Tressel4thGenTavikDeviceStrategy::applyLinkedPairBalance (MixState states)
{
    for (const auto& link : getInputLinks().value_or (std::vector<ChannelLink> {}))
    {
        const auto indices = getMixerInputIndices (link.left);

        // Balance needs both sides in the mixer. A link with only one routed side, or none, is
        // passed over.
        if (indices.size() != 2)
            continue;

        // The mix is moved into the helper and has to be moved back below before the next link is
        // handled. On failure the error goes straight out and the mix is given up.
        auto balanced = tressel4::applyLinkedPairBalance (std::move (states), indices[0], indices[1]);

        if (! balanced)
            return balanced;

        states = std::move (*balanced);
    }

    return states;
}

void Tressel4thGenTavikDeviceStrategy::writeMixerGains (std::pair<int, int> outputs, const MixerGains& gains)
{
    for (std::size_t i = 0; i < gains.size(); ++i)
    {
        // The position in the gain list is the mixer input; the first gain goes to the mix's left
        // output and the second to its right.
        const auto column = static_cast<unsigned> (i);
        float left = gains[i].first, right = gains[i].second;
        palDevice->setMixerGains (column, static_cast<unsigned> (outputs.first), &left, 1);
        palDevice->setMixerGains (column, static_cast<unsigned> (outputs.second), &right, 1);
    }
}

Result<void> Tressel4thGenTavikDeviceStrategy::applyMixState (const MixState& states, MixId mix)
{
    // Everything is worked out, and every index checked, before the device hears anything.
    const auto loopback = tavik::metadata::findLoopbackMix (specification.getMixes());
    // Mode pans and pair balance go into this copy, from which the gains are made. The rows stored
    // below use the caller's states, so the balance never ends up in the user's view.
    auto balanced = applyLinkedPairBalance (adjustForDirectMonitor (states, mix));

    if (! balanced)
        return tl::unexpected (balanced.error());

    const auto gains = tressel4::mixerGainLaw (*balanced);
    const auto outputs = getMixerOutputIndices (mix);

    if (! outputs)
        return makeError (Exception ("Invalid MixId"));

    // The direct mix has more to keep in step: a mirroring loopback mix, the coefficient tables of
    // both modes and, while monitoring is on, the hardware mixer.
    if (isDirectMonitorMix (mix))
    {
        if (loopback)
        {
            const auto mirrors = getLoopbackMirrorsDirectMonitorMix();

            if (mirrors && *mirrors)
            {
                // The loopback outputs get the gains already worked out for the direct mix, so
                // both carry the same signal balance.
                if (const auto loopbackOutputs = getMixerOutputIndices (loopback->id))
                    writeMixerGains (*loopbackOutputs, gains);

                (void) storeMixState (loopback->id, states);
            }
        }

        (void) writeDirectMonitorCoefficients (states);

        // While monitoring is off the hardware gains of this mix are left alone. The tables and
        // the stored mix are still updated.
        if (const auto enabled = getDirectMonitorEnabled(); enabled && *enabled)
            writeMixerGains (*outputs, gains);
    }
    else
    {
        writeMixerGains (*outputs, gains);
    }

    // The store comes last and decides the result. If it fails, the gains have already been
    // written.
    return storeMixState (mix, states);
}

Result<void> Tressel4thGenTavikDeviceStrategy::storeMixState (MixId mix, const MixState& states)
{
    const auto count = getMixerInputCount();

    if (! count)
        return tl::unexpected (count.error());

    // A row of another length would not match the inputs in the app space, so it is refused before
    // anything is sent.
    if (states.size() != static_cast<std::size_t> (*count))
        return makeError (Exception ("Mix size does not match App Space"));

    // The id is cast to an unsigned index below, where -1 would become a huge row number.
    if (mix.value < 0)
        return makeError (Exception ("Invalid MixId"));

    // The mix travels as one row, encoded whole before it is sent: a value the device cannot
    // take fails the write without leaving half a mix behind.
    juce::Array<juce::var> row;

    for (const auto& state : states)
        row.add (mixerInputStateToVar (state));

    // One index addresses the whole row. onValueChange recognises a change with one index and
    // splits it into reports for each input.
    if (auto written = appSpace.setValue (members::mixerState, juce::var (row), { static_cast<std::uint32_t> (mix.value) }); ! written)
        return written;

    (void) appSpace.saveToFlashDeferred();
    return {};
}

//==============================================================================
Result<MixerInputState> Tressel4thGenTavikDeviceStrategy::readMixerInput (MixId mix, ChannelId channel)
{
    if (auto valid = checkMixAddress (mix, channel); ! valid)
        return tl::unexpected (valid.error());

    // Looks up this channel alone, not its linked partner. The check above can pass through the
    // partner, so a missing index is still possible here.
    const auto input = getMixerInputIndex (channel);

    if (! input)
        return makeError (Exception ("No mixer input index"));

    // The element is returned as stored, without the pans of the direct-monitor mode; getMixerPan
    // handles those itself.
    const auto state = appSpace.get<MixerInputState> (members::mixerState, { static_cast<std::uint32_t> (mix.value), static_cast<std::uint32_t> (*input) });

    if (! state)
        return makeError (Exception ("App Space mixer state does not exist"));

    return *state;
}

template <typename Change>
Result<void> Tressel4thGenTavikDeviceStrategy::changeMixerInputs (MixId mix, ChannelId channel, Change&& change)
{
    if (auto valid = checkMixAddress (mix, channel); ! valid)
        return valid;

    auto states = readMixState (mix);

    if (! states)
        return tl::unexpected (states.error());

    // A linked pair at inputs 0 and 1 runs the change twice, the second time on the result of the
    // first, so both sides end with the same setting.
    for (const auto index : getMixerInputIndices (channel))
    {
        // The states are moved out for each step, and the assignment below puts them back. An
        // error leaves before applyMixState, so the device still has the old mix.
        auto changed = change (std::move (*states), index);

        if (! changed)
            return tl::unexpected (changed.error());

        states = std::move (changed);
    }

    return applyMixState (*states, mix);
}

namespace
{
    /** A field change of one input, with the same out-of-range failure as mute and solo. */
    template <typename Field>
    auto setField (Field field)
    {
        // The field change is held by value, so the returned function can outlive the call that
        // made it. It takes and returns the whole mix, as changeMixerInputs expects.
        return [field] (MixState states, int index) -> Result<MixState> {
            if (index < 0 || static_cast<std::size_t> (index) >= states.size())
                return makeError (std::out_of_range ("Mixer input " + std::to_string (index) + " is outside the mix"));

            field (states[static_cast<std::size_t> (index)]);
            return states;
        };
    }
} // namespace

Result<std::vector<Mix>> Tressel4thGenTavikDeviceStrategy::getMixes()
{
    return specification.getMixes();
}

Result<void> Tressel4thGenTavikDeviceStrategy::setMixerLevel (MixId mix, ChannelId channel, const utils::Level& level)
{
    // Converted once, so that both sides of a linked pair get exactly the same number.
    const auto decibels = mixerDecibelsFromLevel (level);
    return changeMixerInputs (mix, channel, setField ([decibels] (MixerInputState& s) { s.levelDb = decibels; }));
}

Result<utils::Level> Tressel4thGenTavikDeviceStrategy::getMixerLevel (MixId mix, ChannelId channel)
{
    return readMixerInput (mix, channel).map ([] (const MixerInputState& s) { return levelFromMixerDecibels (s.levelDb); });
}

Result<void> Tressel4thGenTavikDeviceStrategy::setMixerPan (MixId mix, ChannelId channel, PanPosition pan)
{
    const auto value = pan.getValue();
    return changeMixerInputs (mix, channel, setField ([value] (MixerInputState& s) { s.pan = value; }));
}

Result<PanPosition> Tressel4thGenTavikDeviceStrategy::getMixerPan (MixId mix, ChannelId channel)
{
    if (auto valid = checkMixAddress (mix, channel); ! valid)
        return tl::unexpected (valid.error());

    // If there is no readable mode, as on a device without direct monitoring, the stored pan below
    // is used for every mix.
    if (const auto mode = getDirectMonitorMode())
    {
        // A function and not a value, so the setting is read only when the mix asked for is the
        // loopback mix.
        const auto mirrored = [this] {
            const auto mirrors = getLoopbackMirrorsDirectMonitorMix();
            return mirrors && *mirrors;
        };

        // These mixes answer with the pan that follows from the mode, in line with what
        // reportDirectMonitorPans sends.
        if (isDirectMonitorMix (mix) || (isLoopbackMix (mix) && mirrored()))
            return *PanPosition::create (getDirectMonitorPan (channel, static_cast<int> (*mode)));
    }

    const auto state = readMixerInput (mix, channel);

    if (! state)
        return tl::unexpected (state.error());

    // A stored pan that PanPosition refuses is returned as an error here, whereas the change
    // report replaces it with the default position.
    if (const auto pan = PanPosition::create (state->pan))
        return *pan;

    return makeError (Exception ("Device pan position out of range"));
}

Result<void> Tressel4thGenTavikDeviceStrategy::setMixerMute (MixId mix, ChannelId channel, bool muted)
{
    // Mute and solo use helpers that work on the whole mix instead of setField, which touches just
    // one input.
    return changeMixerInputs (mix, channel, [muted] (MixState states, int index) { return setMixerInputMute (std::move (states), index, muted ? 1 : 0); });
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getMixerMute (MixId mix, ChannelId channel)
{
    // Only the value 1 reads as muted; solo and effective mute are tested in the same way.
    return readMixerInput (mix, channel).map ([] (const MixerInputState& s) { return s.mute == 1; });
}

Result<void> Tressel4thGenTavikDeviceStrategy::setMixerSolo (MixId mix, ChannelId channel, bool soloed)
{
    return changeMixerInputs (mix, channel, [soloed] (MixState states, int index) { return setMixerInputSolo (std::move (states), index, soloed ? 1 : 0); });
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getMixerSolo (MixId mix, ChannelId channel)
{
    return readMixerInput (mix, channel).map ([] (const MixerInputState& s) { return s.solo == 1; });
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getMixerEffectiveMute (MixId mix, ChannelId channel)
{
    return readMixerInput (mix, channel).map ([] (const MixerInputState& s) { return s.effectiveMute == 1; });
}

//==============================================================================
void Tressel4thGenTavikDeviceStrategy::reportMixerInputChanges (int position, int input, const MixerInputState& previous, const MixerInputState& current)
{
    const auto mixes = specification.getMixes();

    // The position is a place in the list from getMixes, so it is checked against that list before
    // it is used to find the id.
    if (position < 0 || static_cast<std::size_t> (position) >= mixes.size())
        return;

    // Listeners know channels, not mixer inputs, so the routing gives the channel to report. An
    // input that nothing feeds has no channel and is passed over.
    const auto source = findSourceOfMixerInput (input);

    if (! source)
        return;

    const auto mix = mixes[static_cast<std::size_t> (position)].id;
    const auto channel = source->source;

    // Each field is compared by itself, so a change of level alone raises one event. Several
    // changed fields are reported one after another in this fixed order.
    if (differs (previous.levelDb, current.levelDb))
        raise (&DeviceListener::mixerLevelChanged, mix, channel, levelFromMixerDecibels (current.levelDb));
    // A pan outside the valid range is reported as the default position, so the change isn't lost.
    if (differs (previous.pan, current.pan))
        raise (&DeviceListener::mixerPanChanged, mix, channel, PanPosition::create (current.pan).value_or (PanPosition {}));
    if (previous.mute != current.mute)
        raise (&DeviceListener::mixerMuteChanged, mix, channel, current.mute == 1);
    if (previous.solo != current.solo)
        raise (&DeviceListener::mixerSoloChanged, mix, channel, current.solo == 1);
    // One input's mute or solo can alter the effective mute of others. Those inputs get this event
    // even though their own mute and solo stayed the same.
    if (previous.effectiveMute != current.effectiveMute)
        raise (&DeviceListener::mixerEffectiveMuteChanged, mix, channel, current.effectiveMute == 1);
}
} // namespace ada
