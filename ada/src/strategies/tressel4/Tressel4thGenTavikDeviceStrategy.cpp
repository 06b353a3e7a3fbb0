/*
 * Answers questions about one device and changes its settings, using its metadata and the named
 * values of its app space. The constructor reads the metadata into the specification; after that a
 * channel request looks up its control there, then reads or writes the member and index the
 * control names. Preamp switches pass through the toggle codec chosen from the firmware, so that
 * choice must come before their first use. Routes, clocks and the sample rate go to the device
 * directly. Many setters report success once the control is found, so a failed write does not show
 * in their result.
 */
#include "ada/strategies/tressel4/Tressel4thGenTavikDeviceStrategy.h"

#include "ada/DeviceListener.h"
#include "ada/StrategyHelpers.h"
#include "ada/StrategyNames.h"

#include <Pal/Device.h>
#include <tavik/FirmwareSegment.h>
#include <tavik/metadata/Metadata.h>

#include <algorithm>

namespace ada
{
using tressel4::PreampControlToggle;

namespace
{
    using Indices = std::vector<std::uint32_t>;

    Indices at (std::uint32_t index)
    {
        return { index };
    }

    Indices at (int index)
    {
        return { static_cast<std::uint32_t> (index) };
    }

    // Index for members holding a single value; the empty Indices used for the button counters
    // addresses the whole array instead.
    const Indices scalar { 0 };

    constexpr const char* inputAir = "inputAir";
    constexpr const char* airPlus = "airPlus";
    constexpr const char* clipSafeParams = "clipSafeParams";
} // namespace

Tressel4thGenTavikDeviceStrategy::Tressel4thGenTavikDeviceStrategy (Pal::Device& device, TavikDevice* owner)
    : SingleProcessorDeviceStrategy (device, owner)
    , palDevice (&device)
    , metadata (tavik::metadata::readDeviceMetadata (device))
    , appSpace (tavik::makeAppSpace (&device, metadata))
{
    using namespace tavik::metadata;

    specification.productName = readProductName (metadata);
    specification.inputs = readSources (metadata);
    specification.outputs = readDestinations (metadata);
    specification.mixes = readMixes (metadata);
    // The controls are read with the inputs as an argument, so the inputs must be filled in first.
    specification.inputControls = readInputControls (metadata, specification.inputs);
    specification.sampleRates = readAvailableSampleRates (metadata);

    // getFirmwareVersion counts failed reads as 0 and has no error path, so its result can be
    // dereferenced unchecked.
    toggles = tressel4::ToggleCodec::forFirmware (*getFirmwareVersion());

    appSpace.addListener (this);

    resetButtonCounters();

    // A device already at quad rate when opened brings no rate change to trigger this, so the
    // constructor does what onSampleRateChanged would.
    if (tressel4::isQuadRate (static_cast<std::uint32_t> (palDevice->getSampleRate())))
        resetForQuadRate();
}

Tressel4thGenTavikDeviceStrategy::~Tressel4thGenTavikDeviceStrategy()
{
    // Undoes the constructor's addListener while this object still exists to be notified.
    appSpace.removeListener (this);
}

//==============================================================================
Result<tavik::metadata::ControlReference> Tressel4thGenTavikDeviceStrategy::findControl (const char* name, int channel) const
{
    // Turns a missing control into an error naming it; the channel getters and setters that come
    // through here hand that error on unchanged.
    if (auto control = specification.findControl (name, channel))
        return *control;

    return makeError (ControlNotSupportedOnChannel (name));
}

const Channel* Tressel4thGenTavikDeviceStrategy::findInput (int channel) const
{
    const auto& inputs = specification.inputs;
    const auto found = std::find_if (inputs.begin(), inputs.end(), [channel] (const Channel& input) { return input.id == ChannelId { channel }; });
    return found != inputs.end() ? &*found : nullptr;
}

void Tressel4thGenTavikDeviceStrategy::resetButtonCounters()
{
    const auto member = appSpace.findMember (members::buttonPressCounters);

    // The array length comes from the member's description; where the member is absent, or is not
    // an array, there is nothing to reset.
    if (! member || ! member->arrayShape || member->arrayShape->empty())
        return;

    // HardwareControlTracker starts its own counts at zero, so the device must too: a leftover
    // count of 40 would come out as a burst of presses nobody made.
    juce::Array<juce::var> zeros;
    for (std::uint32_t i = 0; i < member->arrayShape->front(); ++i)
        zeros.add (0);

    // The counters only matter for presses from now on; a device that refuses the reset
    // still works, so a failure is not an error of the strategy.
    [[maybe_unused]] const auto ignored = appSpace.set (members::buttonPressCounters, zeros, Indices {});
}

void Tressel4thGenTavikDeviceStrategy::resetForQuadRate()
{
    // Air mode 1 does not exist at quad rate: forget it as the mode to come back to.
    const auto member = appSpace.findMember (members::previouslySelectedAirMode);

    // The one dimension is taken as the number of channels; an array of another shape cannot be
    // walked this way.
    if (member && member->arrayShape && member->arrayShape->size() == 1)
    {
        for (int channel = 0; channel < static_cast<int> (member->arrayShape->front()); ++channel)
        {
            // Gives the live mode while air is on and the remembered one while it is off, so Plus
            // is caught in both cases.
            const auto mode = getAirModeForChannel (channel);
            const auto air = specification.findControl (controls::air, channel);

            // Stored where every air write goes: the element of the channel's air control.
            if (air && mode && *mode == AirMode::Plus)
            {
                storePreviouslySelectedAirMode (static_cast<std::uint32_t> (air->index), 0);
                raise (&DeviceListener::airModeChanged, channel, AirMode::Standard);
            }
        }
    }

    // Clip safe is off at quad rate, whatever the device held.
    for (const auto& input : specification.inputs)
    {
        const auto channel = *input.id.getIndex();

        // Listeners are told without comparing with the device's value, and nothing is written to
        // it here.
        if (specification.findControl (controls::clipSafe, channel))
            raise (&DeviceListener::clipSafeEnabledChanged, channel, false);
    }
}

//==============================================================================
Result<std::string> Tressel4thGenTavikDeviceStrategy::getProductName()
{
    if (! specification.productName)
        return makeError (Exception ("No product name found in metadata"));

    return *specification.productName;
}

Result<std::string> Tressel4thGenTavikDeviceStrategy::getFirmwareVersion()
{
    // Joined with one dot, the shape parseApplicationFirmwareVersion requires: 2079 and 12 give
    // "2079.12".
    const auto stage = appSpace.get<int> (members::versionStageRelease, scalar).value_or (0);
    const auto build = appSpace.get<int> (members::versionBuildNr, scalar).value_or (0);
    return std::to_string (stage) + "." + std::to_string (build);
}

Result<FirmwareVersion> Tressel4thGenTavikDeviceStrategy::getEsp32FirmwareVersion()
{
    const auto value = appSpace.getValue (members::espSpace, scalar);

    if (! value)
        return makeError (Exception (value.error().what()));

    // Callers expect failures inside the Result, so an Exception thrown while the version is built
    // is turned into an error instead of passing through them.
    try
    {
        return firmwareVersionFromVar (*value);
    }
    catch (const Exception& failure)
    {
        return makeError (failure);
    }
}

Result<std::vector<Channel>> Tressel4thGenTavikDeviceStrategy::getInputs()
{
    return specification.inputs;
}

Result<std::vector<Channel>> Tressel4thGenTavikDeviceStrategy::getOutputs()
{
    return specification.outputs;
}

Result<std::vector<utils::Hertz>> Tressel4thGenTavikDeviceStrategy::getAvailableSampleRates()
{
    return specification.sampleRates;
}

Result<std::vector<Clock>> Tressel4thGenTavikDeviceStrategy::getClocks()
{
    // Built anew on each call since the source and its lock can change, unlike the lists kept in
    // the specification.
    return readClocks (metadata, *palDevice);
}

Result<Clock> Tressel4thGenTavikDeviceStrategy::getClockSource()
{
    if (auto clock = readClockSource (metadata, *palDevice))
        return *clock;

    return makeError (Exception ("device has no clock source"));
}

Result<void> Tressel4thGenTavikDeviceStrategy::setClockSource (Clock::Id clock)
{
    const auto clocks = readClocks (metadata, *palDevice);

    // Checked against the metadata first, so an id that is not listed never reaches the device.
    if (std::none_of (clocks.begin(), clocks.end(), [clock] (const Clock& c) { return c.id == clock; }))
        return makeError (Exception ("invalid clock id"));

    palDevice->setClockSource (clock);
    return {};
}

Result<std::vector<MeterLevel>> Tressel4thGenTavikDeviceStrategy::getMeterLevels()
{
    return readMeterLevels (*palDevice,
                            palDevice->getPeakCount(),
                            getMeterScale (palDevice->getPeakResolution()),
                            specification.inputs,
                            specification.outputs);
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getFirmwareIsEncrypted()
{
    const auto mode = appSpace.get<int> (members::bootAndJtagMode, scalar).value_or (0);
    return (mode & 0x80) != 0;
}

Result<void> Tressel4thGenTavikDeviceStrategy::restoreFactoryDefaults()
{
    tavik::FirmwareSegment settings (palDevice, segments::appSettings);

    // Erasing comes first: when it fails, the rate, the clock and the standalone flag are still as
    // they were.
    if (auto erased = settings.erase(); ! erased)
        return erased;

    palDevice->setSampleRate (48000);
    palDevice->setClockSource (41);

    [[maybe_unused]] const auto standalone = appSpace.set<bool> (members::enableStandalone, false, scalar);
    // Saved last so that the standalone flag cleared above is part of what goes to flash.
    [[maybe_unused]] const auto saved = appSpace.saveToFlash();
    return {};
}

std::optional<juce::var> Tressel4thGenTavikDeviceStrategy::getMetadata()
{
    return metadata;
}

void Tressel4thGenTavikDeviceStrategy::onDeviceNotification (std::uint32_t bits)
{
    appSpace.onDeviceNotification (bits);
}

void Tressel4thGenTavikDeviceStrategy::onSampleRateChanged()
{
    // Air and clip safe are reset when the new rate is a quad rate, while the loop below runs for
    // each rate change.
    if (tressel4::isQuadRate (static_cast<std::uint32_t> (palDevice->getSampleRate())))
        resetForQuadRate();

    // A rate change ends any automatic-gain run.
    for (const auto& input : specification.inputs)
    {
        const auto channel = *input.id.getIndex();
        // Taken from the device's own flag, so channels without a run raise nothing. The flag
        // itself is not cleared here.
        const auto running = isAutoGainInProgressForChannel (channel);

        if (running && *running && specification.findControl (controls::autoGain, channel))
            raise (&DeviceListener::autoGainInProgressChanged, channel, false);
    }
}

std::optional<double> Tressel4thGenTavikDeviceStrategy::getMeterRate()
{
    return 30.0;
}

// onValueChange: Tressel4thGenChangeReports.cpp

//==============================================================================
Result<std::vector<ChannelLink>> Tressel4thGenTavikDeviceStrategy::getInputLinks()
{
    // These are the pairs that could be linked; whether one is linked now is for getLinkForChannel
    // to say.
    return tressel4::findLinks (tressel4::getInputLinkCandidates (palDevice->getProductId()), specification.inputs);
}

Result<std::vector<ChannelLink>> Tressel4thGenTavikDeviceStrategy::getOutputLinks()
{
    return tressel4::findLinks (tressel4::getOutputLinkCandidates (palDevice->getProductId()), specification.outputs);
}

Result<void> Tressel4thGenTavikDeviceStrategy::setLinkForChannel (int channel, bool linked)
{
    const auto control = findControl (controls::channelLink, channel);

    if (! control)
        return tl::unexpected (control.error());

    // The outcome of the write is returned here, unlike in the preamp setters, which drop it.
    return appSpace.set<bool> (control->member, linked, at (control->index));
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getLinkForChannel (int channel)
{
    const auto control = findControl (controls::channelLink, channel);

    if (! control)
        return tl::unexpected (control.error());

    return appSpace.get<bool> (control->member, at (control->index));
}

Result<std::vector<Routing>> Tressel4thGenTavikDeviceStrategy::getRoutings()
{
    std::vector<Routing> routings;

    for (const auto word : readRoutes (*palDevice, 0))
        if (auto routing = tressel4::routingFromRouteWord (word, specification.inputs, specification.outputs))
            routings.push_back (*routing);

    return routings;
}

void Tressel4thGenTavikDeviceStrategy::writeRoutes (unsigned kind, const std::vector<std::uint32_t>& words)
{
    palDevice->setRoutes (kind, 0, words.data(), static_cast<unsigned> (words.size()));
}

Result<void> Tressel4thGenTavikDeviceStrategy::setRoutings (const std::vector<Routing>& routings)
{
    std::vector<std::uint32_t> words;

    // Routings that name unlisted channels are skipped without an error. Outputs not mentioned
    // keep their routes, because the words are merged into tables read from the device just
    // before.
    for (const auto& routing : routings)
        if (auto word = tressel4::routeWordFromRouting (routing, specification.inputs, specification.outputs))
            words.push_back (*word);

    // Kinds 1 and 2 are kept in step with the router's own table, kind 0.
    for (const unsigned kind : { 0u, 1u, 2u })
        writeRoutes (kind, tressel4::mergeRouteWords (readRoutes (*palDevice, kind), words));

    // Listeners get what the router holds after the write, read back, so a word dropped for lack
    // of a free entry is not reported as set.
    raise (&DeviceListener::routingsChanged, *getRoutings());
    return {};
}

Result<void> Tressel4thGenTavikDeviceStrategy::clearRoutings (const std::vector<Routing>& routings)
{
    auto current = *getRoutings();

    // A routing is cleared when it equals a current one, so asking for one that is not in place
    // changes nothing. The emptied source becomes a word with the destination pin alone, which
    // takes over the old entry in setRoutings; the untouched routings are written again as they
    // were.
    for (auto& routing : current)
        if (std::find (routings.begin(), routings.end(), routing) != routings.end())
            routing.source = ChannelId {};

    return setRoutings (current);
}

//==============================================================================
Result<utils::Level> Tressel4thGenTavikDeviceStrategy::getPreampGainForChannel (int channel)
{
    const auto control = findControl (controls::preampGain, channel);

    if (! control)
        return tl::unexpected (control.error());

    return tressel4::levelFromStoredDecibels (appSpace.get<int> (control->member, at (control->index)).value_or (0));
}

Result<GainRange> Tressel4thGenTavikDeviceStrategy::getPreampGainRangeForChannel (int channel)
{
    // Asked first so that a channel without a gain control fails here instead of getting a range.
    if (const auto control = findControl (controls::preampGain, channel); ! control)
        return tl::unexpected (control.error());

    const auto type = getInputTypeForChannel (channel);
    const auto instrument = type && *type == InputType::Instrument;
    // The plug detection is per socket, so it goes by the channel number.
    const auto trs = appSpace.get<bool> (members::inputTrsPresent, at (channel)).value_or (false);

    // Both conditions are needed for the raised minimum: an instrument on a TRS plug gets 7 to 70
    // dB, and line input on the same plug 0 to 70 dB.
    return tressel4::getPreampGainRange (instrument && trs);
}

Result<void> Tressel4thGenTavikDeviceStrategy::setPreampGainForChannel (int channel, const utils::Level& gain)
{
    const auto control = findControl (controls::preampGain, channel);

    if (! control)
        return tl::unexpected (control.error());

    const auto range = getPreampGainRangeForChannel (channel);

    if (! range)
        return makeError (Exception ("Could not find preamp gain range for channel"));

    // Clamped before rounding, so 75 dB is stored as 70, and 3 dB as 7 when the instrument minimum
    // applies.
    const auto decibels = tressel4::storedDecibelsFromLevel (tressel4::clampToRange (gain, *range));
    [[maybe_unused]] const auto written = appSpace.set<int> (control->member, decibels, at (control->index));
    return {};
}

Result<std::vector<InputType>> Tressel4thGenTavikDeviceStrategy::getAvailableInputTypesForChannel (int channel)
{
    // A switch on the channel decides the list; without one the type is fixed by product and
    // channel type, and the list may be empty.
    if (specification.findControl (controls::instrument, channel))
        return std::vector<InputType> { InputType::Line, InputType::Instrument };

    const auto* input = findInput (channel);
    return tressel4::getFixedInputTypes (input != nullptr ? std::optional<ChannelType> (input->type) : std::nullopt,
                                         palDevice->getProductId());
}

Result<InputType> Tressel4thGenTavikDeviceStrategy::getInputTypeForChannel (int channel)
{
    if (const auto control = specification.findControl (controls::instrument, channel))
    {
        // Read as a var because the stored form is a boolean or a number depending on the
        // firmware, which the codec sorts out.
        const auto value = appSpace.get<juce::var> (control->member, at (control->index));

        if (! value)
            return tl::unexpected (value.error());

        return toggles.decode (*value) == PreampControlToggle::on ? InputType::Instrument : InputType::Line;
    }

    const auto types = getAvailableInputTypesForChannel (channel).value_or (std::vector<InputType> {});

    // Without a switch the list holds one fixed type or none, and with none there is no answer to
    // give.
    if (types.size() != 1)
        return makeError (ControlNotSupportedOnChannel (controls::instrument));

    return types.front();
}

Result<void> Tressel4thGenTavikDeviceStrategy::setInputTypeForChannel (int channel, InputType type)
{
    const auto control = findControl (controls::instrument, channel);

    if (! control)
        return tl::unexpected (control.error());

    switch (type)
    {
        case InputType::Line:
        case InputType::Instrument:
        {
            // One switch tells line from instrument, so choosing line means turning it off.
            const auto toggle = type == InputType::Instrument ? PreampControlToggle::on : PreampControlToggle::off;
            [[maybe_unused]] const auto written = appSpace.set<juce::var> (control->member, toggles.encode (toggle), at (control->index));
            return {};
        }
        case InputType::Microphone:
            return makeError (Exception ("microphone input type not supported"));
    }

    return {};
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getAirForChannel (int channel)
{
    const auto control = findControl (controls::air, channel);

    if (! control)
        return tl::unexpected (control.error());

    const auto value = appSpace.get<std::optional<int>> (control->member, at (control->index));

    if (! value)
        return makeError (ControlNotSupportedOnChannel (controls::air));

    // Air is off when the stored value is empty; a stored 0 is a mode and counts as on.
    return value->has_value();
}

Result<AirMode> Tressel4thGenTavikDeviceStrategy::getAirModeForChannel (int channel)
{
    const auto control = findControl (controls::air, channel);

    if (! control)
        return tl::unexpected (control.error());

    // While air is off, the mode is the one it will come back with.
    const auto on = getAirForChannel (channel).value_or (false);
    // Both members are read at the air control's index. The conditional makes a temporary string,
    // which the reference keeps alive to the end of the function.
    const auto& from = on ? control->member : std::string (members::previouslySelectedAirMode);
    const auto mode = appSpace.get<std::optional<int>> (from, at (control->index)).value_or (std::nullopt);

    return static_cast<AirMode> (mode.value_or (0));
}

Result<void> Tressel4thGenTavikDeviceStrategy::setAirForChannel (int channel, bool enabled)
{
    const auto control = findControl (controls::air, channel);

    if (! control)
        return tl::unexpected (control.error());

    if (enabled)
    {
        // Read before the write: with air off this is the remembered mode, with air on the current
        // one, so enabling twice keeps the mode.
        const auto mode = getAirModeForChannel (channel);
        writeAir (static_cast<std::uint32_t> (control->index), mode ? static_cast<int> (*mode) : 0);
    }
    else
    {
        writeAir (static_cast<std::uint32_t> (control->index), std::nullopt);
    }

    return {};
}

Result<void> Tressel4thGenTavikDeviceStrategy::setAirModeForChannel (int channel, AirMode mode)
{
    const auto control = findControl (controls::air, channel);

    if (! control)
        return tl::unexpected (control.error());

    const auto index = static_cast<std::uint32_t> (control->index);
    // The live and the remembered mode are written together, so that setAirForChannel comes back
    // to this mode after an off and on.
    writeAir (index, static_cast<int> (mode));
    storePreviouslySelectedAirMode (index, static_cast<int> (mode));
    return {};
}

// Writes go to the same element the reads use: the air control's index.
void Tressel4thGenTavikDeviceStrategy::writeAir (std::uint32_t index, std::optional<int> mode)
{
    // Off and mode 0 go through inputAir with or without the airPlus member. Where that member
    // exists, a mode of 2 is written nowhere; where it does not, 2 goes to inputAir as it is.
    if (appSpace.findMember (airPlus) && mode && *mode != 0)
    {
        // Devices with a separate switch for the second mode take only mode 1 through it.
        if (*mode == 1)
            [[maybe_unused]]
            const auto written = appSpace.set<bool> (airPlus, true, at (index));

        return;
    }

    [[maybe_unused]] const auto written = appSpace.set<std::optional<int>> (inputAir, mode, at (index));
}

void Tressel4thGenTavikDeviceStrategy::storePreviouslySelectedAirMode (std::uint32_t index, int mode)
{
    [[maybe_unused]] const auto stored = appSpace.set<std::optional<int>> (members::previouslySelectedAirMode, std::optional<int> (mode), at (index));
    // resetForQuadRate can come here for several channels in a row, and each call asks for the
    // deferred form of the save.
    [[maybe_unused]] const auto saved = appSpace.saveToFlashDeferred();
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getPhantomPowerForChannel (int channel)
{
    const auto control = findControl (controls::phantomPower, channel);

    if (! control)
        return tl::unexpected (control.error());

    const auto value = appSpace.get<juce::var> (control->member, at (control->index));

    if (! value)
        return tl::unexpected (value.error());

    // The codec hides the stored form: true on older firmware, 1 or 2 on newer.
    return toggles.decode (*value) == PreampControlToggle::on;
}

Result<void> Tressel4thGenTavikDeviceStrategy::setPhantomPowerForChannel (int channel, bool enabled)
{
    const auto control = findControl (controls::phantomPower, channel);

    if (! control)
        return tl::unexpected (control.error());

    const auto toggle = enabled ? PreampControlToggle::on : PreampControlToggle::off;
    // On newer firmware this stores 2 for on and 3 for off, so the bool must not be written
    // directly.
    [[maybe_unused]] const auto written = appSpace.set<juce::var> (control->member, toggles.encode (toggle), at (control->index));
    return {};
}

Result<bool> Tressel4thGenTavikDeviceStrategy::getClipSafeEnabledForChannel (int channel)
{
    const auto control = findControl (controls::clipSafe, channel);

    if (! control)
        return tl::unexpected (control.error());

    return appSpace.get<bool> (control->member, at (control->index));
}

Result<void> Tressel4thGenTavikDeviceStrategy::setClipSafeEnabledForChannel (int channel, bool enabled)
{
    const auto control = findControl (controls::clipSafe, channel);

    if (! control)
        return tl::unexpected (control.error());

    [[maybe_unused]] const auto written = appSpace.set<bool> (control->member, enabled, at (control->index));
    return {};
}

Result<utils::Level> Tressel4thGenTavikDeviceStrategy::getClipSafeAttenuation()
{
    // One attenuation serves the whole device, hence no channel argument and no control lookup.
    return appSpace.get<utils::Level> (clipSafeParams, scalar);
}

Result<void> Tressel4thGenTavikDeviceStrategy::startAutoGainForChannel (int channel)
{
    const auto control = findControl (controls::autoGain, channel);

    if (! control)
        return tl::unexpected (control.error());

    // Raises the flag and returns without waiting; isAutoGainInProgressForChannel reads the same
    // flag, and the outcome is read through getAutoGainResultForChannel.
    [[maybe_unused]] const auto written = appSpace.set<bool> (control->member, true, at (control->index));
    return {};
}

Result<void> Tressel4thGenTavikDeviceStrategy::cancelAutoGainForChannel (int channel)
{
    const auto control = findControl (controls::autoGain, channel);

    if (! control)
        return tl::unexpected (control.error());

    [[maybe_unused]] const auto written = appSpace.set<bool> (control->member, false, at (control->index));
    return {};
}

Result<bool> Tressel4thGenTavikDeviceStrategy::isAutoGainInProgressForChannel (int channel)
{
    const auto control = findControl (controls::autoGain, channel);

    if (! control)
        return tl::unexpected (control.error());

    return appSpace.get<bool> (control->member, at (control->index));
}

Result<AutoGainResult> Tressel4thGenTavikDeviceStrategy::getAutoGainResultForChannel (int channel)
{
    // The exit status is a control of its own, but the error names automatic gain, the feature the
    // caller asked about.
    const auto control = specification.findControl (controls::autoGainExitStatus, channel);

    if (! control)
        return makeError (ControlNotSupportedOnChannel (controls::autoGain));

    return tressel4::autoGainResultFromStatus (appSpace.get<int> (control->member, at (control->index)).value_or (0));
}

Result<void> Tressel4thGenTavikDeviceStrategy::setAutoGainTargetLevel (const utils::Level& level)
{
    // The device holds the target as decibels below full scale.
    if (level.getGain() > 1.0f)
        return makeError (Exception ("Auto-gain target level cannot be positive"));

    // The sign is turned for storage: -18 dB is kept as 18, and 0 dB, the highest target allowed,
    // as 0. A fraction is rounded first, -6.5 dB giving -7 and so 7; silence is kept as 128.
    return appSpace.set<int> (members::meanTargetNegDbfs, -tressel4::storedDecibelsFromLevel (level), scalar);
}

Result<utils::Level> Tressel4thGenTavikDeviceStrategy::getAutoGainTargetLevel()
{
    const auto below = appSpace.get<int> (members::meanTargetNegDbfs, scalar);

    if (! below)
        return tl::unexpected (below.error());

    // Turns the sign back, so a stored 18 gives -18 dB.
    return tressel4::levelFromStoredDecibels (-*below);
}
} // namespace ada
