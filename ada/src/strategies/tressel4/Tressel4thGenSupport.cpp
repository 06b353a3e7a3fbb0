/*
 * Translates between the raw forms the device stores and the types the strategy hands out: version
 * texts, switch values, route words, whole decibels and status numbers, along with tables of what
 * each product offers. The functions keep no state of their own, and the two clock readers are the
 * ones that query a device. Input that cannot be read or matched ends as an empty result, a
 * default or an error value, so callers must be ready for those.
 */
#include "ada/strategies/tressel4/Tressel4thGenSupport.h"

#include "ada/StrategyHelpers.h"

#include <Pal/Device.h>
#include <tavik/metadata/DeviceSpecification.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ada
{
namespace
{
    /** A run of decimal digits that fits 16 bits; anything else reads as 0. */
    std::uint16_t parseVersionPart (const std::string& text)
    {
        // Five digits at most keeps std::stoul from overflowing; a value such as 70000 still gets
        // through and is turned into 0 by the range test.
        if (text.empty() || text.size() > 5 || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            return 0;

        const auto value = std::stoul (text);
        return value <= std::numeric_limits<std::uint16_t>::max() ? static_cast<std::uint16_t> (value) : std::uint16_t { 0 };
    }
} // namespace

// Cuts the text at its dots and numbers the parts from 0, skipping each 'v': "v1.12.3" gives 1, 12
// and 3. A part with other characters counts as 0, so "1.2.3-rc" ends in 0. The last part has no
// dot after it, so it is closed by the NUL or by the end of the text.
FirmwareVersion parseFirmwareVersion (const std::string& text)
{
    FirmwareVersion version;
    version.segment.name = "ESP32";

    std::string pending;
    int part = 0;

    const auto endPart = [&] {
        version[part++] = parseVersionPart (pending);
        pending.clear();
    };

    for (const auto c : text)
    {
        if (c == 'v')
            continue;

        if (c == '\0')
        {
            endPart();
            return version;
        }

        if (c == '.')
            endPart();
        else
            pending += c;
    }

    endPart();
    return version;
}

FirmwareVersion firmwareVersionFromVar (const juce::var& value)
{
    // The text is held as an array of character codes. Without such an array the result is a
    // default version, which lacks the ESP32 segment name set by the parser.
    const auto* characters = value.isObject() ? value.getProperty ("firmwareVersion", {}).getArray() : nullptr;

    if (characters == nullptr)
        return {};

    std::string text;

    for (const auto& character : *characters)
        text += static_cast<char> (static_cast<int> (character));

    return parseFirmwareVersion (text);
}

std::vector<Clock> readClocks (const juce::var& metadata, Pal::Device& device)
{
    auto clocks = tavik::metadata::readClocks (metadata);
    const auto source = device.getClockSource();

    // The device is asked for the lock state of its current source alone, so the other clocks keep
    // what the metadata reader gave them.
    const auto current = std::find_if (clocks.begin(), clocks.end(), [source] (const Clock& clock) { return clock.id == source; });

    if (current != clocks.end())
        current->locked = device.isClockLocked();

    return clocks;
}

std::optional<Clock> readClockSource (const juce::var& metadata, Pal::Device& device)
{
    const auto clocks = readClocks (metadata, device);
    const auto source = device.getClockSource();

    const auto current = std::find_if (clocks.begin(), clocks.end(), [source] (const Clock& clock) { return clock.id == source; });

    if (current == clocks.end())
        return std::nullopt;

    return *current;
}

namespace tressel4
{
    juce::var ToggleCodec::encode (PreampControlToggle toggle) const
    {
        const auto on = toggle == PreampControlToggle::on;

        if (kind == Kind::boolean)
            return on;

        // Writes 2 for on and 3 for off, while decode also takes 1 as on; other numbers, 0
        // included, read as off.
        return on ? 2 : 3;
    }

    PreampControlToggle ToggleCodec::decode (const juce::var& value) const
    {
        if (kind == Kind::boolean)
            return static_cast<bool> (value) ? PreampControlToggle::on : PreampControlToggle::off;

        const auto stored = static_cast<int> (value);
        return stored == 1 || stored == 2 ? PreampControlToggle::on : PreampControlToggle::off;
    }

    ToggleCodec ToggleCodec::forFirmware (const std::string& firmwareText)
    {
        const auto version = parseApplicationFirmwareVersion (firmwareText);

        // Firmware from 2079.0 on, and any we cannot read, stores the switches as an
        // enumeration; only known older builds use booleans.
        if (! version || std::make_pair ((*version)[0], (*version)[1]) >= std::make_pair (std::uint16_t { 2079 }, std::uint16_t { 0 }))
            return { Kind::enumerated };

        return { Kind::boolean };
    }

    Result<FirmwareVersion> parseApplicationFirmwareVersion (const std::string& text)
    {
        // Starts with one empty token so that back() is valid before the first dot. "2079.12"
        // gives the two tokens required, while "2079" and "1.2.3" fail.
        std::vector<std::string> tokens (1);

        for (const auto c : text)
        {
            if (c == '.')
                tokens.emplace_back();
            else
                tokens.back() += c;
        }

        if (tokens.size() != 2)
            return makeError (Exception ("invalid firmware version"));

        FirmwareVersion version;
        version.segment.name = "App_Upgrade";
        version[0] = static_cast<std::uint16_t> (juce::String (tokens[0]).getIntValue());
        version[1] = static_cast<std::uint16_t> (juce::String (tokens[1]).getIntValue());
        return version;
    }

    std::optional<Routing> routingFromRouteWord (std::uint32_t word, const std::vector<Channel>& inputs, const std::vector<Channel>& outputs)
    {
        // Both pins must belong to listed channels; words for anything else are left out of the
        // routings shown to callers.
        const auto destination = findChannelByRouterPin (outputs, getRouteDestinationPin (word));
        const auto source = findChannelByRouterPin (inputs, getRouteSourcePin (word));

        if (! destination.isValid() || ! source.isValid())
            return std::nullopt;

        return Routing { source, destination };
    }

    std::optional<std::uint32_t> routeWordFromRouting (const Routing& routing, const std::vector<Channel>& inputs, const std::vector<Channel>& outputs)
    {
        const auto byId = [] (const std::vector<Channel>& channels, ChannelId id) -> const Channel* {
            const auto found = std::find_if (channels.begin(), channels.end(), [id] (const Channel& c) { return c.id == id; });
            return found != channels.end() ? &*found : nullptr;
        };

        const auto* destination = routing.destination.isValid() ? byId (outputs, routing.destination) : nullptr;

        if (destination == nullptr)
            return std::nullopt;

        // A route without a source keeps its destination pin with the source bits at zero, which
        // is how clearRoutings empties an output.
        if (! routing.source.isValid())
            return static_cast<std::uint32_t> (destination->routerPin & 0xfffu);

        const auto* source = byId (inputs, routing.source);

        if (source == nullptr)
            return std::nullopt;

        // The destination pin sits in the low 12 bits and the source pin in the 12 above: source
        // 0x080 and destination 0x401 give 0x80401. The masks keep a pin from spilling out of its
        // own field.
        return ((static_cast<std::uint32_t> (source->routerPin) << 12) & 0xffffffu) | (destination->routerPin & 0xfffu);
    }

    std::vector<std::uint32_t> mergeRouteWords (std::vector<std::uint32_t> table, const std::vector<std::uint32_t>& words)
    {
        // The table keeps its size. A word takes over the entry with its destination, else the
        // first with destination 0, else it is dropped: { 0x80401, 0 } merged with 0x81401 and
        // 0x82402 becomes { 0x81401, 0x82402 }. Of two words for one destination the later one
        // stays.
        for (const auto word : words)
        {
            const auto destination = getRouteDestinationPin (word);
            auto slot = std::find_if (table.begin(), table.end(), [destination] (std::uint32_t entry) { return getRouteDestinationPin (entry) == destination; });

            if (slot == table.end())
                slot = std::find_if (table.begin(), table.end(), [] (std::uint32_t entry) { return getRouteDestinationPin (entry) == 0; });

            if (slot != table.end())
                *slot = word;
        }

        return table;
    }

    // These are candidates by product; findLinks drops those whose channels it cannot find by
    // name. USB and mixer pairs share texts such as "1-2", so that text alone does not identify a
    // pair.
    std::vector<LinkCandidate> getInputLinkCandidates (std::uint32_t productId)
    {
        static constexpr LinkCandidate usb12 { "1-2", "USB 1 - 2", "USB 1", "USB 2" };
        static constexpr LinkCandidate usb34 { "3-4", "USB 3 - 4", "USB 3", "USB 4" };
        static constexpr LinkCandidate usb56 { "5-6", "USB 5 - 6", "USB 5", "USB 6" };
        static constexpr LinkCandidate mixer12 { "1-2", "Mixer 1 - 2", "Mixer 1", "Mixer 2" };
        static constexpr LinkCandidate mixer34 { "3-4", "Mixer 3 - 4", "Mixer 3", "Mixer 4" };
        static constexpr LinkCandidate mixer56 { "5-6", "Mixer 5 - 6", "Mixer 5", "Mixer 6" };

        switch (productId)
        {
            case 0x8218:
                return { usb12, mixer12, mixer34, mixer56 };
            case 0x8219:
                return { usb12, mixer12, mixer34 };
            case 0x821a:
                return { usb12, usb34, usb56, mixer12, mixer34, mixer56 };
            default:
                return {};
        }
    }

    std::vector<LinkCandidate> getOutputLinkCandidates (std::uint32_t productId)
    {
        static constexpr LinkCandidate monitors12 { "1-2", "Outputs 1 - 2", "Monitor 1", "Monitor 2" };
        static constexpr LinkCandidate monitors34 { "3-4", "Outputs 3 - 4", "Monitor 3", "Monitor 4" };
        static constexpr LinkCandidate headphones { "HP", "Headphones", "Headphone L", "Headphone R" };
        static constexpr LinkCandidate loopback { "LB", "Loopback", "Loopback 1", "Loopback 2" };

        switch (productId)
        {
            case 0x8218:
            case 0x8219:
                return { monitors12, loopback };
            case 0x821a:
                return { monitors12, monitors34, headphones, loopback };
            default:
                return {};
        }
    }

    std::vector<ChannelLink> findLinks (const std::vector<LinkCandidate>& candidates, const std::vector<Channel>& channels)
    {
        std::vector<ChannelLink> links;

        for (const auto& candidate : candidates)
        {
            const auto left = tavik::metadata::findChannelByName (channels, candidate.left);
            const auto right = tavik::metadata::findChannelByName (channels, candidate.right);

            // A pair needs both of its channels, so a device listing Headphone L without Headphone
            // R gets no headphone link. The order of the candidates is kept.
            if (left && right)
                links.push_back ({ left->id, right->id, candidate.name, candidate.shortName });
        }

        return links;
    }

    utils::Level levelFromStoredDecibels (int decibels)
    {
        return utils::Level { utils::Decibels { static_cast<double> (decibels) } };
    }

    int storedDecibelsFromLevel (const utils::Level& level)
    {
        const auto gain = static_cast<double> (level.getGain());

        if (! (gain > 0.0))
            return -128;

        // Levels are single precision: settle the last digits first, so that a level made
        // from 35.5 dB stores 36 rather than whatever side of .5 the float landed on.
        const auto decibels = std::round (20.0 * std::log10 (gain) * 1.0e4) / 1.0e4;

        if (! (decibels > -128.0))
            return -128;

        // Halves go away from zero, 35.5 to 36 and -6.5 to -7, unlike the ties to even of
        // outputVolumeFromLevel. The cap keeps an infinite gain from overflowing the int.
        return static_cast<int> (std::min (std::round (decibels), static_cast<double> (std::numeric_limits<int>::max())));
    }

    GainRange getPreampGainRange (bool instrumentWithTrsPlug)
    {
        return { levelFromStoredDecibels (instrumentWithTrsPlug ? 7 : 0), levelFromStoredDecibels (70) };
    }

    utils::Level clampToRange (const utils::Level& level, const GainRange& range)
    {
        // std::clamp needs an upper bound that is not below the lower one; a range given as 7 to 0
        // dB collapses to 7, whatever the level.
        const auto max = std::max (range.min, range.max);
        return std::clamp (level, range.min, max);
    }

    AutoGainResult autoGainResultFromStatus (int status) noexcept
    {
        // Statuses 2 and 6 keep results of their own so that callers can tell them apart; the rest
        // outside 0 and 1 merge into Failed.
        switch (status)
        {
            case 0:
            case 1:
                return AutoGainResult::Succeeded;
            case 2:
                return AutoGainResult::FailedStatus2;
            case 6:
                return AutoGainResult::FailedStatus6;
            default:
                return AutoGainResult::Failed;
        }
    }

    std::vector<InputType> getFixedInputTypes (std::optional<ChannelType> channelType, std::uint32_t productId)
    {
        // An absent channel type compares unequal to Analogue, so unknown channels leave here too.
        // A list of one lets getInputTypeForChannel answer for a channel without an instrument
        // switch.
        if (channelType != ChannelType::Analogue)
            return {};

        if (productId == 0x8218)
            return { InputType::Microphone };

        if (productId == 0x821a)
            return { InputType::Line };

        return {};
    }
} // namespace tressel4
} // namespace ada
