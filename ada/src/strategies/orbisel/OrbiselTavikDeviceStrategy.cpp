/*
 * Drives an Orbisel through its app space, a set of named members described by the metadata read
 * at construction, and turns to the platform device itself for meters, mixer gains and the sample
 * rate. Setters check the channel against the member's shape, then write, and settings such as
 * filters and mixer levels also ask for a save to flash. Getters read the device again instead of
 * keeping copies. Notifications go to the app space, and changes it reports arrive in
 * onValueChange, which raises the listener events. Construction also restores a power-cycle
 * counter parked in the environment before a factory reset.
 */
#include "ada/strategies/orbisel/OrbiselTavikDeviceStrategy.h"

#include "ada/DeviceListener.h"
#include "ada/StrategyHelpers.h"
#include "ada/StrategyNames.h"
#include "ada/strategies/orbisel/EnhanceAppSpace.h"
#include "ada/strategies/orbisel/OrbiselUnits.h"

#include <Pal/Device.h>
#include <tavik/FirmwareSegment.h>
#include <tavik/metadata/Metadata.h>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace ada
{
namespace
{
    using tavik::appspace::Indices;

    constexpr int maxPreampGainDb = 70;
    // Must stay the sum of the two stage counts below: indices 0 and 1 address the pre-compression
    // stages, 2 to 4 the equaliser stages.
    constexpr int filterCount = 5;
    constexpr int preCompStages = 2;
    constexpr int peqStages = 3;
    constexpr int bluetoothLeft = 4;
    constexpr int bluetoothRight = 5;
    constexpr float minimumPreCompFrequency = 60.0f;

    // Both masks belong to the same byte, directMonitorMainOffset, so writing one must preserve
    // the other; writeOutputMuteBits does that.
    constexpr std::uint8_t mainOutputMuteBit = 0x01;
    constexpr std::uint8_t headphoneMuteBits = 0x06;

    const char* const powerCycleCounterKey = members::powerCycleCounter;

    // The cast would turn -1 into 4294967295, so a channel from a caller has to pass checkChannel
    // before it gets here.
    Indices at (int index)
    {
        return { static_cast<std::uint32_t> (index) };
    }

    // Shared by the getter and the change event, so both report a stored value alike: 75 becomes
    // 70 dB and -3 becomes 0 dB.
    utils::Level preampLevel (int wholeDecibels)
    {
        return orbisel::levelFromDecibels (std::clamp (wholeDecibels, 0, maxPreampGainDb));
    }

    /** The leading decimal integer of the text; 0 when there is none or it does not fit 32
        bits. */
    std::uint32_t leadingCounter (const std::string& text)
    {
        // std::from_chars skips no blanks and takes no sign for an unsigned target: "42x" gives
        // 42, while " 42" and "-42" give 0.
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        return error == std::errc() ? value : 0;
    }

    float frequencyOf (const filters::Filter& filter)
    {
        return std::visit ([] (const auto& f) { return f.frequency; },
                           filter);
    }

    Result<void> invalidFilterIndex()
    {
        return makeError (Exception ("Invalid filter index! Index must be 0 - " + std::to_string (filterCount)));
    }
} // namespace

// The app space is built from the metadata, and members are initialised in the order the class
// declares them, so metadata has to be declared before appSpace.
OrbiselTavikDeviceStrategy::OrbiselTavikDeviceStrategy (Pal::Device& platformDevice, TavikDevice* ownerDevice)
    : SingleProcessorDeviceStrategy (platformDevice, ownerDevice)
    , device (&platformDevice)
    , metadata (tavik::metadata::readDeviceMetadata (platformDevice))
    , appSpace (tavik::makeAppSpace (&platformDevice, metadata))
    , environmentDevice (&platformDevice)
{
    // Records the starting state, so that the first phantom power event is compared with what the
    // device really had and reports only channels that flipped.
    if (appSpace.findMember (members::enablePhantomPower))
        phantomBits = static_cast<std::uint32_t> (readIntOrZero (members::enablePhantomPower)) & 0xffu;

    // Has to be known before mirrorBluetoothIntoMixer runs at the end of this constructor, since
    // that does nothing on a device without two preamps.
    twoPreamps = device->getProductId() == twoProductId;
    meterCount = static_cast<std::uint16_t> (device->getPeakCount());
    meterScale = getMeterScale (device->getPeakResolution());

    carryPowerCycleCounterOver();

    appSpace.addListener (this);

    // Runs with the listener already attached, which is harmless: onValueChange has no branch for
    // mixerLevels, so these writes raise no event and start no loop.
    mirrorBluetoothIntoMixer();
}

OrbiselTavikDeviceStrategy::~OrbiselTavikDeviceStrategy()
{
    // Done in the body, while appSpace and the other members still exist; they are destroyed only
    // after it ends.
    appSpace.removeListener (this);
}

//==============================================================================
Result<void> OrbiselTavikDeviceStrategy::checkChannel (const char* member, int channel) const
{
    // A member the device lacks passes the check, leaving it to the read or write that follows to
    // deal with the absence.
    const auto found = appSpace.findMember (member);

    if (! found)
        return {};

    // Only the outer dimension counts as channels. A shape of 2 by 5 allows channels 0 and 1, and
    // the inner index needs a check of its own; a member without a shape counts as one channel, so
    // only 0 passes.
    const auto count = found->arrayShape && ! found->arrayShape->empty() ? static_cast<std::int64_t> (found->arrayShape->front()) : 1;

    if (channel < 0 || channel >= count)
        return makeError (Exception ("Channel " + std::to_string (channel) + " is out of range for " + member
                                     + ": the device has channels 0 to " + std::to_string (count - 1)));

    return {};
}

Result<int> OrbiselTavikDeviceStrategy::mixerChannelIndex (ChannelId channel) const
{
    // A channel id may carry no index at all. That is refused separately, before the range check
    // needs a number to compare.
    const auto index = channel.getIndex();

    if (! index)
        return makeError (Exception ("No mixer channel given"));

    if (auto checked = checkChannel (members::mixerLevels, *index); ! checked)
        return tl::unexpected (checked.error());

    return *index;
}

// A failed read and a stored 0 look the same to the caller. Code that must tell them apart, such
// as getAutoGainResultForChannel, calls appSpace.get itself.
int OrbiselTavikDeviceStrategy::readIntOrZero (const char* member, const Indices& indices) const
{
    return appSpace.get<int> (member, indices).value_or (0);
}

//==============================================================================
Result<std::string> OrbiselTavikDeviceStrategy::getProductName()
{
    return std::string ("Orbisel ") + (twoPreamps ? "Two" : "One");
}

Result<std::string> OrbiselTavikDeviceStrategy::getFirmwareVersion()
{
    // Two separate members joined by a dot: 1 and 234 give "1.234".
    return std::to_string (readIntOrZero (members::versionStageRelease)) + "." + std::to_string (readIntOrZero (members::versionBuildNr));
}

Result<void> OrbiselTavikDeviceStrategy::setAirForChannel (int channel, bool enabled)
{
    if (auto checked = checkChannel (members::enableInputAir, channel); ! checked)
        return checked;

    (void) appSpace.set<bool> (members::enableInputAir, enabled, at (channel));
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::getAirForChannel (int channel)
{
    if (auto checked = checkChannel (members::enableInputAir, channel); ! checked)
        return tl::unexpected (checked.error());

    return appSpace.get<bool> (members::enableInputAir, at (channel));
}

//==============================================================================
Result<void> OrbiselTavikDeviceStrategy::setDynamicsParametersForChannel (int channel, int stage, DynamicsParameters parameters)
{
    // Role 0 is also the role that toDynamicsParameters fills in, so parameters obtained from the
    // getter can be passed straight back.
    if (parameters.role != 0)
        return makeError (Exception ("Invalid dynamics role! Orbisel currently only supports compression."));

    if (stage != 0)
        return makeError (Exception ("Invalid dynamics-processor index! Orbisel currently only has a single compressor."));

    if (auto checked = checkChannel (members::compressorParams, channel); ! checked)
        return checked;

    (void) appSpace.set<int> (members::parameterChannel, channel, { 0 });
    (void) appSpace.set (members::compressorParams, toCompressorParams (parameters), at (channel));
    (void) appSpace.saveToFlashDeferred();
    return {};
}

Result<DynamicsParameters> OrbiselTavikDeviceStrategy::getDynamicsParametersForChannel (int channel, int stage)
{
    if (stage != 0)
        return makeError (Exception ("Invalid dynamics-processor index! Orbisel currently only has a single compressor."));

    if (auto checked = checkChannel (members::compressorParams, channel); ! checked)
        return tl::unexpected (checked.error());

    // A failed read falls back to a default CompressorParams, so the caller receives parameters
    // and not an error.
    const auto words = appSpace.get<CompressorParams> (members::compressorParams, at (channel)).value_or (CompressorParams {});
    return toDynamicsParameters (words);
}

// Replaces one stage in the channel's coefficient array. The member is read and written as a whole
// array per channel, so the other stages must be read first and written back unchanged.
void OrbiselTavikDeviceStrategy::writeCoefficients (int channel, int index, double sampleRate, const filters::Filter& filter)
{
    // The stages argument is there for its type: it tells the lambda how many stages the member
    // holds, two or three, and its value is not read.
    const auto write = [&] (const char* member, auto stages, int stage, const filters::Filter& design) {
        using Stages = decltype (stages);

        // A failed read keeps the other stages at zero rather than leaving the write undone.
        auto current = appSpace.get<Stages> (member, at (channel)).value_or (Stages {});
        current[static_cast<std::size_t> (stage)] = filters::computeBiquad (sampleRate, design);
        (void) appSpace.set (member, current, at (channel));
    };

    if (index < preCompStages)
    {
        // Below 60 Hz the pre-compression stages do nothing; the stored parameters keep the
        // filter as asked for.
        const auto frequency = frequencyOf (filter);
        const auto design = frequency >= minimumPreCompFrequency ? filter : filters::Filter { filters::Peaking { 1.0f, 0.70710677f, utils::Level { 1.0f } } };
        write (members::preCompFilterCoeffs, std::array<filters::BiquadCoefficients, preCompStages> {}, index, design);
    }
    else
    {
        // Equaliser stages count from zero in their own member: filter index 2 is stage 0 and
        // index 4 is stage 2.
        write (members::peqCoeffs, std::array<filters::BiquadCoefficients, peqStages> {}, index - preCompStages, filter);
    }
}

Result<void> OrbiselTavikDeviceStrategy::setFilterParametersForChannel (int channel, int index, filters::Filter filter)
{
    // std::visit throws for a variant that holds nothing, so this is caught up front and handed
    // back as an error, before anything is written.
    if (filter.valueless_by_exception())
        return makeError (std::bad_variant_access());

    if (auto checked = checkChannel (members::filterParameters, channel); ! checked)
        return checked;

    const auto validIndex = index >= 0 && index < filterCount;
    // The device is asked for its rate only when the index is valid. The 0 used otherwise never
    // reaches the design code, because the invalid index returns first.
    const auto sampleRate = validIndex ? device->getSampleRate() : 0;

    // Coefficients designed at a rate of 0 or less are not a filter; the device keeps the
    // ones it has.
    if (validIndex && sampleRate <= 0)
        return makeError (Exception ("Cannot compute filter coefficients: the device reports a sample rate of "
                                     + std::to_string (sampleRate) + " Hz"));

    (void) appSpace.set<int> (members::parameterChannel, channel, { 0 });

    // An invalid index is refused only after the parameter channel has been written, but before
    // any coefficient is computed.
    if (! validIndex)
        return invalidFilterIndex();

    writeCoefficients (channel, index, static_cast<double> (sampleRate), filter);
    (void) appSpace.saveToFlashDeferred();

    // The coefficients are already in place by now, so on a device without this member the filter
    // itself has been set; the error says that its settings cannot be stored for reading back.
    if (! appSpace.findMember (members::filterParameters))
        return makeError (Exception ("AppSpace has no filterParameters member!"));

    (void) appSpace.set (members::filterParameters, filter, { static_cast<std::uint32_t> (channel), static_cast<std::uint32_t> (index) });
    (void) appSpace.set<std::uint32_t> (members::filterParametersInitialisedMagicNumberFlag, filterParametersInitialisedMarker, { 0 });
    (void) appSpace.saveToFlashDeferred();
    return {};
}

// Returns the settings as they were asked for, not values worked back from the coefficients. A
// pre-compression filter at 40 Hz therefore reads back as 40 Hz, although a neutral stage was
// written for it.
Result<filters::Filter> OrbiselTavikDeviceStrategy::getFilterParametersForChannel (int channel, int index)
{
    if (! appSpace.findMember (members::filterParameters))
        return makeError (Exception ("AppSpace has no filterParameters member!"));

    if (auto checked = checkChannel (members::filterParameters, channel); ! checked)
        return tl::unexpected (checked.error());

    if (index < 0 || index >= filterCount)
        return tl::unexpected (invalidFilterIndex().error());

    // A device without the marker member is treated as if it held 0, so the comparison below
    // decides and no lookup error is returned.
    const auto marker = appSpace.findMember (members::filterParametersInitialisedMagicNumberFlag)
                            ? appSpace.get<int> (members::filterParametersInitialisedMagicNumberFlag, { 0 })
                            : Result<int> (0);

    // The marker is read as a signed int and compared as unsigned; without the cast, a pattern
    // with its top bit set would arrive negative.
    if (! marker || static_cast<std::uint32_t> (*marker) != filterParametersInitialisedMarker)
        return makeError (UninitialisedValue ("Filter parameters uninitialised"));

    return appSpace.get<filters::Filter> (members::filterParameters, { static_cast<std::uint32_t> (channel), static_cast<std::uint32_t> (index) });
}

//==============================================================================
Result<void> OrbiselTavikDeviceStrategy::setMixerLevel (MixId mix, ChannelId channelId, const utils::Level& level)
{
    const auto channel = mixerChannelIndex (channelId);

    if (! channel)
        return tl::unexpected (channel.error());

    (void) appSpace.set<int> (members::mixerLevels, orbisel::truncatedDecibels (level), at (*channel));
    (void) appSpace.saveToFlashDeferred();

    // Read after the level is stored, because a muted channel should still remember its new level
    // even though the hardware is not to hear of it yet.
    const auto muted = appSpace.get<bool> (members::mixerMutes, at (*channel));

    if (! muted)
        return tl::unexpected (muted.error());

    // On the Two the Bluetooth pair has no hardware mixer column: its level is the device's
    // Bluetooth volume, taken from the first mix.
    if (twoPreamps && (*channel == bluetoothLeft || *channel == bluetoothRight))
    {
        // A stereo change arrives once per side and possibly once per mix. Taking just the left
        // side of mix 0 leaves one write to the shared volume; the other calls have already stored
        // their level and simply succeed.
        if (*channel == bluetoothLeft && mix.value == 0)
            (void) appSpace.set<int> (members::bluetoothVolume, orbisel::roundedDecibels (level), { 0 });

        return {};
    }

    // A muted channel keeps its hardware gain of 0. The level stored above is picked up by
    // setMixerMute when the channel is unmuted.
    if (! *muted)
    {
        const auto gain = level.getGain();
        device->setMixerGains (static_cast<unsigned> (*channel), static_cast<unsigned> (mix.value), &gain, 1);
    }

    return {};
}

Result<utils::Level> OrbiselTavikDeviceStrategy::getMixerLevel (MixId, ChannelId channelId)
{
    const auto channel = mixerChannelIndex (channelId);

    if (! channel)
        return tl::unexpected (channel.error());

    // Gives the stored level, whichever mix is asked for and even while the channel is muted.
    return orbisel::levelFromDecibels (readIntOrZero (members::mixerLevels, at (*channel)));
}

Result<void> OrbiselTavikDeviceStrategy::setMixerMute (MixId mix, ChannelId channelId, bool muted)
{
    const auto channel = mixerChannelIndex (channelId);

    if (! channel)
        return tl::unexpected (channel.error());

    (void) appSpace.set<bool> (members::mixerMutes, muted, at (*channel));
    (void) appSpace.saveToFlashDeferred();

    // Comes from the stored table, so unmuting restores the whole-decibel level and not the exact
    // gain last sent.
    const auto level = orbisel::levelFromDecibels (readIntOrZero (members::mixerLevels, at (*channel)));

    if (twoPreamps && (*channel == bluetoothLeft || *channel == bluetoothRight) && ! muted)
    {
        (void) appSpace.set<int> (members::bluetoothVolume, orbisel::roundedDecibels (level), { 0 });
        return {};
    }

    // Muting sends a gain of 0 but leaves the stored level alone, which is what makes the later
    // unmute possible.
    const auto gain = muted ? 0.0f : level.getGain();
    device->setMixerGains (static_cast<unsigned> (*channel), static_cast<unsigned> (mix.value), &gain, 1);
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::getMixerMute (MixId, ChannelId channelId)
{
    const auto channel = mixerChannelIndex (channelId);

    if (! channel)
        return tl::unexpected (channel.error());

    return appSpace.get<bool> (members::mixerMutes, at (*channel));
}

Result<std::vector<MeterLevel>> OrbiselTavikDeviceStrategy::getMeterLevels()
{
    // A resolution of 0 (its read failed) gives no scale: the meters read silence until a
    // valid one comes.
    if (meterScale == 0.0f)
    {
        // The count is read again together with the scale, as both were taken from the same device
        // at construction and both are needed to read the meters.
        meterCount = static_cast<std::uint16_t> (device->getPeakCount());
        meterScale = getMeterScale (device->getPeakResolution());
    }

    return readMeterLevels (*device, meterCount, meterScale, {}, {});
}

//==============================================================================
Result<void> OrbiselTavikDeviceStrategy::startAutoGainForChannel (int channel)
{
    if (auto checked = checkChannel (members::autogainInProgress, channel); ! checked)
        return checked;

    // Starting a run means setting the same flag that isAutoGainInProgressForChannel reads and
    // whose changes onValueChange announces.
    appSpace.setViaParameterBuffer (members::autogainInProgress, true, static_cast<std::uint32_t> (channel));
    return {};
}

Result<void> OrbiselTavikDeviceStrategy::cancelAutoGainForChannel (int channel)
{
    if (auto checked = checkChannel (members::autogainInProgress, channel); ! checked)
        return checked;

    // Clears the flag that the start call set; there is no separate cancel command.
    appSpace.setViaParameterBuffer (members::autogainInProgress, false, static_cast<std::uint32_t> (channel));
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::isAutoGainInProgressForChannel (int channel)
{
    if (auto checked = checkChannel (members::autogainInProgress, channel); ! checked)
        return tl::unexpected (checked.error());

    return appSpace.get<bool> (members::autogainInProgress, at (channel));
}

Result<AutoGainResult> OrbiselTavikDeviceStrategy::getAutoGainResultForChannel (int channel)
{
    if (auto checked = checkChannel (members::autogainExitStatus, channel); ! checked)
        return tl::unexpected (checked.error());

    // A status that cannot be read says nothing about the run: it must not pass for success.
    const auto status = appSpace.get<int> (members::autogainExitStatus, at (channel));

    if (! status)
        return tl::unexpected (status.error());

    // Two exit codes, 1 and 2, count as success and become 0. Any other, including 0, becomes 1.
    return (*status == 1 || *status == 2) ? AutoGainResult { 0 } : AutoGainResult { 1 };
}

// The sign is flipped for storage: a target of -18 dB is written as 18, and full scale, a gain of
// exactly 1, is allowed and written as 0.
Result<void> OrbiselTavikDeviceStrategy::setAutoGainTargetLevel (const utils::Level& level)
{
    // The device holds the target as decibels below full scale in one unsigned byte: a
    // positive target would be stored as 253 and read back as silence.
    if (level.getGain() > 1.0f)
        return makeError (Exception ("Auto-gain target level cannot be positive"));

    (void) appSpace.set<int> (members::hotTargetNegDbfs, -orbisel::roundedDecibels (level), { 0 });
    return {};
}

Result<utils::Level> OrbiselTavikDeviceStrategy::getAutoGainTargetLevel()
{
    // Undoes the stored sign: 18 reads back as -18 dB.
    return orbisel::levelFromDecibels (-readIntOrZero (members::hotTargetNegDbfs));
}

//==============================================================================
Result<void> OrbiselTavikDeviceStrategy::setPreampMuteForChannel (int channel, bool muted)
{
    if (auto checked = checkChannel (members::inputMutes, channel); ! checked)
        return checked;

    appSpace.setViaParameterBuffer (members::inputMutes, muted, static_cast<std::uint32_t> (channel));
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::getPreampMuteForChannel (int channel)
{
    if (auto checked = checkChannel (members::inputMutes, channel); ! checked)
        return tl::unexpected (checked.error());

    return appSpace.get<bool> (members::inputMutes, at (channel));
}

Result<void> OrbiselTavikDeviceStrategy::setPreampGainForChannel (int channel, const utils::Level& gain)
{
    if (auto checked = checkChannel (members::preampGainStage, channel); ! checked)
        return checked;

    // Rounded first and clamped after, so the device gets a whole number from 0 to 70: a request
    // for 80 dB is written as 70 and one for -5 dB as 0.
    const auto wholeDecibels = std::clamp (orbisel::roundedDecibels (gain), 0, maxPreampGainDb);

    // The buffer write needs the member's description, and checkChannel lets an absent member
    // pass, so the lookup has to be tested before it is dereferenced.
    if (const auto member = appSpace.findMember (members::preampGainStage))
        (void) appSpace.writeViaParameterBuffer (*member, wholeDecibels, at (channel));

    return {};
}

Result<utils::Level> OrbiselTavikDeviceStrategy::getPreampGainForChannel (int channel)
{
    if (auto checked = checkChannel (members::preampGainStage, channel); ! checked)
        return tl::unexpected (checked.error());

    return preampLevel (readIntOrZero (members::preampGainStage, at (channel)));
}

Result<void> OrbiselTavikDeviceStrategy::setDspForChannel (int channel, bool enabled)
{
    if (auto checked = checkChannel (members::inputDsp, channel); ! checked)
        return checked;

    appSpace.setViaParameterBuffer (members::inputDsp, enabled, static_cast<std::uint32_t> (channel));
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::getDspForChannel (int channel)
{
    if (auto checked = checkChannel (members::inputDsp, channel); ! checked)
        return tl::unexpected (checked.error());

    return appSpace.get<bool> (members::inputDsp, at (channel));
}

Result<void> OrbiselTavikDeviceStrategy::setDspPresetIndexForChannel (int channel, int presetIndex)
{
    if (auto checked = checkChannel (members::dspPreset, channel); ! checked)
        return checked;

    (void) appSpace.set<int> (members::dspPreset, presetIndex, at (channel));
    (void) appSpace.saveToFlashDeferred();
    return {};
}

Result<int> OrbiselTavikDeviceStrategy::getDspPresetIndexForChannel (int channel)
{
    if (auto checked = checkChannel (members::dspPreset, channel); ! checked)
        return tl::unexpected (checked.error());

    return appSpace.get<int> (members::dspPreset, at (channel));
}

//==============================================================================
Result<bool> OrbiselTavikDeviceStrategy::getFirmwareIsEncrypted()
{
    // Only the top bit of the mode value matters here: 0x83 counts as encrypted, 0x03 does not.
    return (readIntOrZero (members::bootAndJtagMode) & 0x80) != 0;
}

// When a firmware update asks for a factory reset, updateFirmwareSegment calls this between
// writing the image and restarting. An error returned here stops that restart, so the result is
// that of the erase.
Result<void> OrbiselTavikDeviceStrategy::restoreFactoryDefaults()
{
    // The settings segment holds the counter too; park it in the environment, which survives
    // the erase, and the next start carries it back.
    if (appSpace.findMember (members::powerCycleCounter))
    {
        // Going through unsigned keeps large counts readable as text: a word read as -1 is parked
        // as 4294967295, which leadingCounter can parse, while "-1" would come back as 0.
        const auto counter = static_cast<std::uint32_t> (readIntOrZero (members::powerCycleCounter));
        (void) tavik::writeEnvironmentValue (environmentDevice, powerCycleCounterKey, std::to_string (counter));
    }

    return tavik::FirmwareSegment::appSettings (device).erase();
}

std::optional<bool> OrbiselTavikDeviceStrategy::settingsErasedSinceParked()
{
    // Settled once, during construction. If that start found no parked counter, this still holds
    // its initial value.
    return erasedSinceParked;
}

// Second half of the parking done by restoreFactoryDefaults, run at each construction. The parked
// count is raised by one for the present start, so 42 becomes 43. The environment entry is removed
// last, after the save, so a start cut short before that still finds the count parked.
void OrbiselTavikDeviceStrategy::carryPowerCycleCounterOver()
{
    const auto saved = tavik::readEnvironmentValue (environmentDevice, powerCycleCounterKey);

    // Two cases end here: the environment could not be read, or it has no such entry. Neither
    // gives a count to restore, so the device's own counter is left alone.
    if (! saved || ! saved->has_value())
        return;

    // Read before it is overwritten: the only sign, once the device has started again, of
    // whether the erase that followed the parking reached it.
    const auto parked = leadingCounter (**saved);
    const auto found = appSpace.get<int> (members::powerCycleCounter, { 0 });
    // With 42 parked, a counter now reading 1 means the settings were erased, while 42 or more
    // means they were not. A counter that cannot be read gives false.
    erasedSinceParked = found.has_value() && static_cast<std::uint32_t> (*found) < parked;

    (void) appSpace.set<std::uint32_t> (members::powerCycleCounter, parked + 1u, { 0 });
    (void) appSpace.saveToFlash();
    (void) tavik::removeEnvironmentValue (environmentDevice, powerCycleCounterKey);
}

//==============================================================================
Result<void> OrbiselTavikDeviceStrategy::setPhantomPowerForChannel (int channel, bool enabled)
{
    // One bit per preamp in a single byte.
    if (channel < 0 || channel > 7)
        return makeError (std::out_of_range ("invalid bitset position"));

    // Phantom power is one byte for the whole device, so its own shape says nothing about
    // channels; the number of preamps is taken from the gain member instead.
    if (auto checked = checkChannel (members::preampGainStage, channel); ! checked)
        return checked;

    appSpace.setViaParameterBuffer (members::enablePhantomPower, enabled, static_cast<std::uint32_t> (channel));
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::getPhantomPowerForChannel (int channel)
{
    if (channel < 0 || channel > 7)
        return makeError (std::out_of_range ("invalid bitset position"));

    // Bit n belongs to channel n, so a byte of 0x02 means channel 1 is on. The range check above
    // keeps test() from throwing.
    const auto bits = std::bitset<8> (static_cast<unsigned long long> (readIntOrZero (members::enablePhantomPower) & 0xff));
    return bits.test (static_cast<std::size_t> (channel));
}

// Reads the byte, changes the given bits and writes it back, because main and headphone mutes
// share it. From 0x01, muting the headphones gives 0x07; unmuting the main output then gives 0x06.
void OrbiselTavikDeviceStrategy::writeOutputMuteBits (std::uint8_t bits, bool set)
{
    auto value = static_cast<std::uint8_t> (readIntOrZero (members::directMonitorMainOffset));
    value = set ? static_cast<std::uint8_t> (value | bits) : static_cast<std::uint8_t> (value & ~bits);
    (void) appSpace.set<std::uint8_t> (members::directMonitorMainOffset, value, { 0 });
}

Result<void> OrbiselTavikDeviceStrategy::setMainOutputMute (bool muted)
{
    writeOutputMuteBits (mainOutputMuteBit, muted);
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::getMainOutputMute()
{
    return (readIntOrZero (members::directMonitorMainOffset) & mainOutputMuteBit) != 0;
}

Result<void> OrbiselTavikDeviceStrategy::setHeadphoneMute (bool muted)
{
    writeOutputMuteBits (headphoneMuteBits, muted);
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::getHeadphoneMute()
{
    // Testing one of the two headphone bits is enough for what setHeadphoneMute writes, since it
    // sets or clears both together.
    return (readIntOrZero (members::directMonitorMainOffset) & 0x02) != 0;
}

// Uses saveToFlash, where the filter and mixer setters use the deferred save.
Result<void> OrbiselTavikDeviceStrategy::setMsdMode (bool enabled)
{
    (void) appSpace.set<bool> (members::enableMsd, enabled, { 0 });
    (void) appSpace.saveToFlash();
    return {};
}

Result<bool> OrbiselTavikDeviceStrategy::getMsdMode()
{
    return appSpace.get<bool> (members::enableMsd, { 0 });
}

//==============================================================================
std::optional<juce::var> OrbiselTavikDeviceStrategy::getMetadata()
{
    // Hands out what the constructor read, with no new device access. TavikDevice::request builds
    // an app space of its own from it for each command.
    return metadata;
}

void OrbiselTavikDeviceStrategy::onDeviceNotification (std::uint32_t bits)
{
    // The bits are passed on undecoded; TavikDevice forwards them only once the device is ready,
    // and the app space works out what they mean.
    appSpace.onDeviceNotification (bits);
}

// Copies the device's Bluetooth volume into both mixer entries, so getMixerLevel gives the right
// answer after the volume was changed on the device. Both members must exist, or a missing volume
// would be mirrored as 0.
void OrbiselTavikDeviceStrategy::mirrorBluetoothIntoMixer()
{
    // Only the Two has a Bluetooth pair; on the One mixer channels 4 and 5 are loopback.
    if (! twoPreamps || ! appSpace.findMember (members::bluetoothVolume) || ! appSpace.findMember (members::mixerLevels))
        return;

    const auto volume = readIntOrZero (members::bluetoothVolume);
    (void) appSpace.set<int> (members::mixerLevels, volume, at (bluetoothLeft));
    (void) appSpace.set<int> (members::mixerLevels, volume, at (bluetoothRight));
    (void) appSpace.saveToFlashDeferred();
}

// Translates a changed member into the matching listener event. Members without a branch are
// ignored, mixerLevels among them.
void OrbiselTavikDeviceStrategy::onValueChange (const tavik::appspace::Member& member, const ValueChange& change, const Indices& indices)
{
    const auto value = tavik::appspace::decode (change.current, change.type);
    // A member that is no array arrives without indices and is reported as channel 0.
    const auto channel = indices.empty() ? 0 : static_cast<int> (indices.front());
    const auto& name = member.name;

    if (name == members::inputDsp)
    {
        raise (&DeviceListener::dspChanged, channel, static_cast<bool> (value));
    }
    else if (name == members::inputMutes)
    {
        raise (&DeviceListener::preampMuteChanged, channel, static_cast<bool> (value));
    }
    else if (name == members::preampGainStage)
    {
        raise (&DeviceListener::preampGainChanged, channel, preampLevel (static_cast<int> (tavik::appspace::toInt64 (value))));
    }
    else if (name == members::autogainInProgress)
    {
        raise (&DeviceListener::autoGainInProgressChanged, channel, static_cast<bool> (value));
    }
    else if (name == members::enablePhantomPower)
    {
        // One byte covers all preamps, so a change does not say which channel flipped. Comparing
        // with the remembered bits does: going from 0x01 to 0x03 raises a single event, for
        // channel 1.
        const auto bits = static_cast<std::uint32_t> (tavik::appspace::toInt64 (value)) & 0xffu;

        for (int bit = 0; bit < 2; ++bit)
        {
            const auto mask = 1u << bit;

            if ((bits & mask) != (phantomBits & mask))
                raise (&DeviceListener::phantomPowerChanged, bit, (bits & mask) != 0);
        }

        // Updated only after the loop, which still needs the old bits for the second channel.
        phantomBits = bits;
    }
    else if (name == members::bluetoothVolume)
    {
        const auto decibels = static_cast<float> (static_cast<double> (value));
        // Announced as the left channel of mix 0, the same pair through which setMixerLevel writes
        // this volume; the right channel gets no event of its own.
        raise (&DeviceListener::mixerLevelChanged, MixId { 0 }, ChannelId { bluetoothLeft }, orbisel::levelFromDecibels (decibels));
        mirrorBluetoothIntoMixer();
    }
}
} // namespace ada
