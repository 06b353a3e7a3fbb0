/*
 * Drives one audio interface by mapping typed calls onto a settings block in the device, laid out
 * by the product's metadata. The constructor turns the product id into metadata, and from that
 * come the app space, the two per-channel bit views and the channel lists. Setters check their
 * arguments and then write through the app space or the bit views; getters read back the same way.
 * Sample rate, meters and routes go straight to the device. Device notifications enter the app
 * space, return through onValueChange and leave as listener calls.
 */
#include "ada/strategies/tressel3/Tressel3rdGenTavikDeviceStrategy.h"

#include "ada/StrategyHelpers.h"
#include "ada/StrategyNames.h"
#include "ada/strategies/tressel3/Tressel3rdGenSchema.h"

#include <Pal/Device.h>
#include <tavik/FirmwareSegment.h>
#include <tavik/metadata/DeviceSpecification.h>

#include <algorithm>

namespace ada
{
namespace
{
    // The index for members that hold a single value; the halo colours, an array, pass their own
    // index instead.
    const tavik::appspace::Indices& scalar()
    {
        return tavik::AppSpace::defaultIndices;
    }

    InputType inputTypeFromBit (bool instrument) noexcept
    {
        return instrument ? InputType::Instrument : InputType::Line;
    }

    // Takes the wide type so that a value can be tested before it is narrowed or cast to the enum.
    // The range test relies on the modes from Off to Stereo being numbered without gaps.
    bool isDirectMonitor (std::int64_t value) noexcept
    {
        return value >= static_cast<std::int64_t> (DirectMonitor::Off) && value <= static_cast<std::int64_t> (DirectMonitor::Stereo);
    }
} // namespace

// The initialisers build on one another: metadata feeds the app space and the channel lists, and
// the app space feeds the bit views. Members are initialised in the order the class declares them,
// so that order must match these dependencies.
Tressel3rdGenTavikDeviceStrategy::Tressel3rdGenTavikDeviceStrategy (Pal::Device& platformDevice, TavikDevice* owner)
    : SingleProcessorDeviceStrategy (platformDevice, owner)
    , device (&platformDevice)
    , metadata (tressel3::getMetadataForProduct (platformDevice.getProductId()))
    , appSpace (tavik::makeAppSpace (device, metadata))
    , airBits (appSpace, members::enableAirInput)
    , instrumentBits (appSpace, members::enableInstInput)
    , inputs (tavik::metadata::readSources (metadata))
    , outputs (tavik::metadata::readDestinations (metadata))
{
    // Registered last, since onValueChange reads the channel list and the bit views.
    appSpace.addListener (this);
}

Tressel3rdGenTavikDeviceStrategy::~Tressel3rdGenTavikDeviceStrategy() = default;

// Counts the analogue sources only, so other kinds of input don't widen the range of valid
// channels.
int Tressel3rdGenTavikDeviceStrategy::getChannelCount() const
{
    return static_cast<int> (std::count_if (inputs.begin(), inputs.end(), [] (const Channel& c) { return c.type == ChannelType::Analogue; }));
}

// With two analogue inputs, channels 0 and 1 pass while -1 and 2 fail. With no inputs every
// channel is refused.
Result<void> Tressel3rdGenTavikDeviceStrategy::checkChannel (int channel) const
{
    if (channel < 0 || channel >= getChannelCount())
        return makeError (Exception ("Invalid channel index"));

    return {};
}

Result<void> Tressel3rdGenTavikDeviceStrategy::checkHalo (int halo) const
{
    // Without the member the app space's own error says why; with it, an index past the
    // halos would read as a dark halo that does not exist, or write nowhere.
    const auto member = appSpace.findMember (members::haloColours);

    if (! member.has_value())
        return {};

    // A missing or empty shape counts as one element, leaving only halo 0 valid. The schema's
    // shape of [3] allows 0 to 2.
    const auto count = member->arrayShape.has_value() && ! member->arrayShape->empty() ? (std::int64_t) member->arrayShape->front() : 1;

    if (halo < 0 || halo >= count)
        return makeError (Exception ("Invalid halo index"));

    return {};
}

Result<std::uint32_t> Tressel3rdGenTavikDeviceStrategy::getProductId()
{
    return device->getProductId();
}

Result<std::string> Tressel3rdGenTavikDeviceStrategy::getProductName()
{
    if (auto name = tavik::metadata::readProductName (metadata))
        return *name;

    return makeError (Exception ("Unknown product name"));
}

Result<std::string> Tressel3rdGenTavikDeviceStrategy::getSerialNumber()
{
    return device->getSerialNumber();
}

Result<std::string> Tressel3rdGenTavikDeviceStrategy::getFirmwareVersion()
{
    return std::to_string (device->getSystemInfoWord8());
}

Result<std::vector<Channel>> Tressel3rdGenTavikDeviceStrategy::getInputs()
{
    return inputs;
}

Result<std::vector<Channel>> Tressel3rdGenTavikDeviceStrategy::getOutputs()
{
    return outputs;
}

// Success means only that the request was passed on; the rate is not compared with the available
// ones here.
Result<void> Tressel3rdGenTavikDeviceStrategy::setSampleRate (utils::Hertz rate)
{
    // The device's notification tells whether it took the rate.
    device->setSampleRate (static_cast<unsigned> (rate.value));
    return {};
}

Result<utils::Hertz> Tressel3rdGenTavikDeviceStrategy::getSampleRate()
{
    const auto rate = device->getSampleRate();

    // A negative reading marks a failure, while zero is passed on as a rate.
    if (rate < 0)
        return makeError (Exception ("Invalid sample rate"));

    return utils::Hertz { rate };
}

Result<std::vector<utils::Hertz>> Tressel3rdGenTavikDeviceStrategy::getAvailableSampleRates()
{
    return tavik::metadata::readAvailableSampleRates (metadata);
}

Result<void> Tressel3rdGenTavikDeviceStrategy::setInputTypeForChannel (int channel, InputType type)
{
    if (auto valid = checkChannel (channel); ! valid)
        return valid;

    // One bit per input: line or instrument is all it can say.
    if (type != InputType::Line && type != InputType::Instrument)
        return makeError (Exception ("Invalid input type"));

    return instrumentBits.setBit (channel, type == InputType::Instrument);
}

Result<InputType> Tressel3rdGenTavikDeviceStrategy::getInputTypeForChannel (int channel)
{
    return checkChannel (channel)
        .and_then ([&] { return instrumentBits.getBit (channel); })
        .map (inputTypeFromBit);
}

// These are the two types that setInputTypeForChannel accepts, so the two must change together.
Result<std::vector<InputType>> Tressel3rdGenTavikDeviceStrategy::getAvailableInputTypesForChannel (int channel)
{
    return checkChannel (channel).map ([] { return std::vector<InputType> { InputType::Line, InputType::Instrument }; });
}

Result<void> Tressel3rdGenTavikDeviceStrategy::setAirForChannel (int channel, bool enabled)
{
    return checkChannel (channel).and_then ([&] { return airBits.setBit (channel, enabled); });
}

Result<bool> Tressel3rdGenTavikDeviceStrategy::getAirForChannel (int channel)
{
    return checkChannel (channel).and_then ([&] { return airBits.getBit (channel); });
}

Result<std::vector<MeterLevel>> Tressel3rdGenTavikDeviceStrategy::getMeterLevels()
{
    const auto count = device->getPeakCount();
    const auto scale = getMeterScale (device->getPeakResolution());
    return readMeterLevels (*device, count, scale, inputs, outputs);
}

Result<std::vector<Routing>> Tressel3rdGenTavikDeviceStrategy::getRoutings()
{
    std::vector<Routing> routings;

    // Source pins are looked up among the inputs and destination pins among the outputs. The
    // schema uses pin 128 in both lists, so the pin alone doesn't give the direction.
    for (const auto route : readRoutes (*device, 0))
        routings.push_back ({ findChannelByRouterPin (inputs, getRouteSourcePin (route)),
                              findChannelByRouterPin (outputs, getRouteDestinationPin (route)) });

    return routings;
}

// Erases the stored settings segment and nothing more: no setting is rewritten and no listener is
// called here.
Result<void> Tressel3rdGenTavikDeviceStrategy::restoreFactoryDefaults()
{
    return tavik::FirmwareSegment (device, segments::appSettings).erase();
}

Result<void> Tressel3rdGenTavikDeviceStrategy::setPhantomPowerForChannel (int, bool enabled)
{
    // One switch powers every input.
    return appSpace.set<std::uint8_t> (members::enablePhantomPower, enabled ? 1 : 0, scalar());
}

// The channel number plays no part, so both inputs report the same state. Any non-zero byte counts
// as on.
Result<bool> Tressel3rdGenTavikDeviceStrategy::getPhantomPowerForChannel (int)
{
    return appSpace.get<std::uint8_t> (members::enablePhantomPower, scalar()).map ([] (std::uint8_t value) { return value != 0; });
}

Result<void> Tressel3rdGenTavikDeviceStrategy::setMsdMode (bool enabled)
{
    return appSpace.set<bool> (members::enableMsd, enabled, scalar());
}

Result<bool> Tressel3rdGenTavikDeviceStrategy::getMsdMode()
{
    return appSpace.get<bool> (members::enableMsd, scalar());
}

Result<void> Tressel3rdGenTavikDeviceStrategy::setDirectMonitor (DirectMonitor directMonitor)
{
    const auto value = static_cast<std::int64_t> (directMonitor);

    // Checked before the cast to one byte, because 258 would otherwise be cut down to 2 and pass
    // as a valid mode.
    if (! isDirectMonitor (value))
        return makeError (Exception ("Invalid direct monitor mode"));

    return appSpace.set<std::uint8_t> (members::enableDirectMonitor, static_cast<std::uint8_t> (value), scalar());
}

Result<DirectMonitor> Tressel3rdGenTavikDeviceStrategy::getDirectMonitor()
{
    return appSpace.get<std::uint8_t> (members::enableDirectMonitor, scalar())
        .and_then ([] (std::uint8_t value) -> Result<DirectMonitor> {
            // The byte comes from the device, so it is checked before it becomes an enum value
            // that callers may switch on.
            if (! isDirectMonitor (value))
                return makeError (Exception ("Invalid direct monitor mode"));

            return static_cast<DirectMonitor> (value);
        });
}

Result<void> Tressel3rdGenTavikDeviceStrategy::setPhantomPowerPersist (bool persist)
{
    return appSpace.set<bool> (members::enablePhantomPersist, persist, scalar());
}

Result<bool> Tressel3rdGenTavikDeviceStrategy::getPhantomPowerPersist()
{
    return appSpace.get<bool> (members::enablePhantomPersist, scalar());
}

Result<void> Tressel3rdGenTavikDeviceStrategy::setGainHaloColour (int halo, GainHaloColour colour)
{
    // The index is made unsigned only after the check, as -1 would turn into 4294967295.
    return checkHalo (halo).and_then ([&] { return appSpace.set<std::uint8_t> (members::haloColours,
                                                                               tressel3::haloColourToByte (colour),
                                                                               { static_cast<std::uint32_t> (halo) }); });
}

Result<GainHaloColour> Tressel3rdGenTavikDeviceStrategy::getGainHaloColour (int halo)
{
    return checkHalo (halo)
        .and_then ([&] { return appSpace.get<std::uint8_t> (members::haloColours, { static_cast<std::uint32_t> (halo) }); })
        .map (tressel3::haloColourFromByte);
}

// The optional is always filled, but for a product without a description it holds a void var.
std::optional<juce::var> Tressel3rdGenTavikDeviceStrategy::getMetadata()
{
    return metadata;
}

// In the schema phantom power, air and instrument share the client bit 8388608, so the bit alone
// can't say which one changed; onValueChange goes by member name.
void Tressel3rdGenTavikDeviceStrategy::onDeviceNotification (std::uint32_t bits)
{
    appSpace.onDeviceNotification (bits);
}

// Without peaks there is nothing to poll, so no rate is given.
std::optional<double> Tressel3rdGenTavikDeviceStrategy::getMeterRate()
{
    if (device->getPeakCount() != 0)
        return 30.0;

    return std::nullopt;
}

// Turns a changed member into listener calls. Members without a branch, such as the halo colours,
// raise nothing.
void Tressel3rdGenTavikDeviceStrategy::onValueChange (const tavik::appspace::Member& member, const ValueChange& change, const tavik::appspace::Indices&)
{
    const auto channels = getChannelCount();

    if (member.name == members::enablePhantomPower)
    {
        const bool enabled = tavik::appspace::decode (change.current, change.type);

        // One switch serves all inputs, so each channel gets its own call with the same state.
        for (int channel = 0; channel < channels; ++channel)
            raise (&DeviceListener::phantomPowerChanged, channel, enabled);
    }
    else if (member.name == members::enableAirInput)
    {
        // The change concerns the member as a whole, so every channel is reported, including those
        // whose bit stayed the same. A channel whose bit can't be read is skipped.
        for (int channel = 0; channel < channels; ++channel)
            if (const auto bit = airBits.getBit (channel))
                raise (&DeviceListener::airChanged, channel, *bit);
    }
    else if (member.name == members::enableInstInput)
    {
        for (int channel = 0; channel < channels; ++channel)
            if (const auto bit = instrumentBits.getBit (channel))
                raise (&DeviceListener::inputTypeChanged, channel, inputTypeFromBit (*bit));
    }
    else if (member.name == members::enableDirectMonitor)
    {
        // Reading through the getter applies its range check, so an unknown mode raises no call.
        if (const auto mode = getDirectMonitor())
            raise (&DeviceListener::directMonitorChanged, *mode);
    }
}
} // namespace ada
