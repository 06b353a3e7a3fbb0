/*
 * Reads the "device-specification" part of the metadata into channels, mixes, clocks, sample rates
 * and input controls, and answers lookups on the results. Source and destination entries become
 * channels first; mixes are then built by matching the names of their left and right sources
 * against the mixer channels and the raw source entries. Channels of unknown type and mixes that
 * cannot be matched are dropped, and ids are given only to those that remain. Name lookups are
 * exact and return the first match.
 */
#include "tavik/metadata/DeviceSpecification.h"

#include "tavik/appspace/Schema.h"

#include <algorithm>

namespace tavik::metadata
{
namespace
{
    const juce::var& specification (const juce::var& metadata)
    {
        // Returns a reference into the metadata, so it is valid only while that metadata is alive
        // and unchanged. Without a specification it refers to a void var, on which further lookups
        // yield nothing.
        return metadata["device-specification"];
    }

    juce::Array<juce::var> listOf (const juce::var& value)
    {
        if (const auto* list = value.getArray())
            return *list;

        // A missing or wrongly typed list reads as empty, which lets the readers below loop
        // without checking first.
        return {};
    }

    // Present means present: a "sources" of the wrong kind does not fall back.
    juce::Array<juce::var> entriesWithFallback (const juce::var& metadata, const char* key, const char* fallback)
    {
        const auto& spec = specification (metadata);

        if (spec.hasProperty (key))
            return listOf (spec[key]);

        return listOf (spec[fallback]);
    }

    std::string textOf (const juce::var& value)
    {
        return value.isVoid() ? std::string() : value.toString().toStdString();
    }

    int intOf (const juce::var& value)
    {
        // The 64-bit value is narrowed without a range check, so this suits small numbers such as
        // indices.
        return (int) appspace::toInt64 (value);
    }

    std::string numberFromName (const std::string& name)
    {
        const auto firstDigit = std::find_if (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; });
        return { firstDigit, name.end() };
    }
} // namespace

std::vector<ada::Mix> DeviceSpecification::getMixes() const
{
    std::vector<ada::Mix> result;
    result.reserve (mixes.size());

    // Only the id, name and two sources carry over; the mixer output indices stay in the
    // description.
    for (const auto& mix : mixes)
        result.push_back ({ ada::MixId { mix.id }, mix.name, mix.leftSource, mix.rightSource });

    return result;
}

std::optional<ControlReference> DeviceSpecification::findControl (const std::string& name, int channel) const
{
    // Fails the same way for an unknown channel and for a known channel without a control of that
    // name.
    if (const auto controls = inputControls.find (channel); controls != inputControls.end())
        if (const auto control = controls->second.find (name); control != controls->second.end())
            return control->second;

    return std::nullopt;
}

std::optional<std::string> DeviceSpecification::findControlName (const ControlReference& reference) const
{
    // Searches backwards from the reference to a name. Where several names in one channel share
    // the reference, the alphabetically first is returned, because the controls are kept in a
    // sorted map.
    for (const auto& [channel, controls] : inputControls)
        for (const auto& [name, control] : controls)
            if (control == reference)
                return name;

    return std::nullopt;
}

std::vector<int> DeviceSpecification::findChannelsWithControl (const ControlReference& reference) const
{
    std::vector<int> channels;

    // A channel is listed once even if several of its controls match the reference.
    for (const auto& [channel, controls] : inputControls)
        if (std::any_of (controls.begin(), controls.end(), [&] (const auto& entry) { return entry.second == reference; }))
            channels.push_back (channel);

    return channels;
}

InputControlTable readInputControls (const juce::var& metadata, const std::vector<ada::Channel>& inputs)
{
    const auto entries = getSourceEntries (metadata);
    InputControlTable table;

    for (size_t k = 0; k < inputs.size() && (int) k < entries.size(); ++k)
    {
        std::map<std::string, ControlReference> controls;

        const auto entry = entries[(int) k];

        // A channel whose entry has no "controls" object still gets a row in the table, just an
        // empty one.
        if (auto* described = entry["controls"].getDynamicObject())
            for (const auto& property : described->getProperties())
                controls.emplace (property.name.toString().toStdString(),
                                  ControlReference { textOf (property.value["member"]), intOf (property.value["index"]) });

        table.emplace (inputs[k].id.getIndex().value_or (0), std::move (controls));
    }

    return table;
}

std::optional<std::string> readProductName (const juce::var& metadata)
{
    const auto& name = specification (metadata)["product-name"];

    // Only real text counts as a product name; a number or other value is treated as absent
    // instead of being converted.
    if (! name.isString())
        return std::nullopt;

    return name.toString().toStdString();
}

std::vector<utils::Hertz> readAvailableSampleRates (const juce::var& metadata)
{
    std::vector<utils::Hertz> rates;

    for (const auto& entry : listOf (specification (metadata)["available-sample-rates"]))
    {
        const auto rate = appspace::toInt64 (entry);

        // A negative rate means nothing; it is left out rather than guessed at.
        if (rate >= 0 && rate <= std::numeric_limits<int>::max())
            rates.push_back (utils::Hertz { (int) rate });
    }

    return rates;
}

std::vector<ada::Clock> readClocks (const juce::var& metadata)
{
    std::vector<ada::Clock> clocks;

    // No clock is dropped: a missing id reads as 0 and a missing name as empty text.
    for (const auto& entry : listOf (specification (metadata)["clocks"]))
        clocks.push_back ({ (ada::Clock::Id) appspace::toInt64 (entry["id"]), textOf (entry["name"]), std::nullopt });

    return clocks;
}

juce::Array<juce::var> getSourceEntries (const juce::var& metadata)
{
    return entriesWithFallback (metadata, "sources", "physical-inputs");
}

juce::Array<juce::var> getDestinationEntries (const juce::var& metadata)
{
    return entriesWithFallback (metadata, "destinations", "physical-outputs");
}

std::optional<ada::ChannelType> channelTypeFromName (const juce::String& name)
{
    static const std::pair<const char*, ada::ChannelType> types[] = {
        { "analogue", ada::ChannelType::Analogue },
        { "headphones", ada::ChannelType::Headphones },
        { "adat", ada::ChannelType::Adat },
        { "spdif", ada::ChannelType::Spdif },
        { "host", ada::ChannelType::Host },
        { "mixer", ada::ChannelType::Mixer },
        { "dsp", ada::ChannelType::Dsp },
    };

    // The comparison is exact and case-sensitive, and a name outside the table gives no type,
    // which makes readChannel reject the entry.
    for (const auto& [text, type] : types)
        if (name == text)
            return type;

    return std::nullopt;
}

std::optional<ada::Channel> readChannel (const juce::var& entry, int index)
{
    const auto type = channelTypeFromName (entry["type"].isVoid() ? juce::String() : entry["type"].toString());

    // The type is the only required property. A missing router pin becomes 0 and a missing name
    // becomes empty, which leaves the number empty as well.
    if (! type)
        return std::nullopt;

    ada::Channel channel;
    // The id is the index handed in by the caller, not anything read from the entry, so it depends
    // on the order of the list.
    channel.id = ada::ChannelId { index };
    channel.type = *type;
    channel.routerPin = (std::uint16_t) appspace::toInt64 (entry["router-pin"]);
    channel.name = textOf (entry["name"]);
    channel.number = numberFromName (channel.name);
    return channel;
}

std::vector<ada::Channel> readChannels (const juce::Array<juce::var>& entries)
{
    std::vector<ada::Channel> channels;
    int index = 0;

    for (const auto& entry : entries)
        if (auto channel = readChannel (entry, index))
        {
            channels.push_back (std::move (*channel));
            // The index advances only for accepted entries, which keeps the ids consecutive: of
            // three entries with an unknown type in the middle, the first gets 0 and the third
            // gets 1.
            ++index;
        }

    return channels;
}

std::vector<ada::Channel> readSources (const juce::var& metadata)
{
    return readChannels (getSourceEntries (metadata));
}

std::vector<ada::Channel> readDestinations (const juce::var& metadata)
{
    return readChannels (getDestinationEntries (metadata));
}

std::optional<juce::var> findSourceEntryByName (const juce::var& metadata, const juce::String& name)
{
    for (const auto& entry : getSourceEntries (metadata))
        if (entry["name"].toString() == name)
            return entry;

    return std::nullopt;
}

ada::Result<std::pair<int, int>> readMixerOutputIndices (const juce::var& metadata, const juce::String& leftName, const juce::String& rightName)
{
    const auto left = findSourceEntryByName (metadata, leftName);
    const auto right = findSourceEntryByName (metadata, rightName);

    if (! left || ! right)
        return ada::makeError (ada::Exception ("no source channels found matching names"));

    // An entry without "mixer-output-index" is not an error; its index reads as 0.
    return std::pair { intOf ((*left)["mixer-output-index"]), intOf ((*right)["mixer-output-index"]) };
}

ada::Result<MixDescription> readMix (const juce::var& metadata, int nextId, const juce::var& entry, const std::vector<ada::Channel>& mixerChannels)
{
    // Tested explicitly, since reading a missing property gives a void value and would surface
    // later as a misleading name mismatch.
    if (! entry.hasProperty ("mixer-source-left") || ! entry.hasProperty ("mixer-source-right"))
        return ada::makeError (ada::Exception ("missing mixer-source-* properties"));

    const auto name = textOf (entry["name"]);
    const auto leftName = entry["mixer-source-left"].toString();
    const auto rightName = entry["mixer-source-right"].toString();

    // The names are looked up twice: here among the parsed channels to get their ids, and below
    // among the raw entries to get the output indices, which ada::Channel is not given.
    const auto left = findChannelByName (mixerChannels, leftName.toStdString());
    const auto right = findChannelByName (mixerChannels, rightName.toStdString());

    if (! left || ! right)
        return ada::makeError (ada::Exception ("no source channels found matching names"));

    const auto outputs = readMixerOutputIndices (metadata, leftName, rightName);

    if (! outputs)
        return tl::unexpected (outputs.error());

    return MixDescription { nextId, name, left->id, right->id, outputs->first, outputs->second };
}

std::vector<MixDescription> readMixes (const juce::var& metadata)
{
    std::vector<ada::Channel> mixerChannels;

    // The temporary list lives until the loop ends, so moving channels out of it is fine. The ids
    // were assigned over all sources and are kept, so the first mixer channel need not have id 0.
    for (auto& channel : readSources (metadata))
        if (channel.type == ada::ChannelType::Mixer)
            mixerChannels.push_back (std::move (channel));

    std::vector<MixDescription> mixes;

    for (const auto& entry : listOf (specification (metadata)["mixes"]))
        if (auto mix = readMix (metadata, (int) mixes.size(), entry, mixerChannels))
            mixes.push_back (std::move (*mix));

    return mixes;
}

std::optional<ada::Channel> findChannelByName (const std::vector<ada::Channel>& channels, const std::string& name)
{
    for (const auto& channel : channels)
        if (channel.name == name)
            return channel;

    return std::nullopt;
}

std::optional<ada::Mix> findMixByName (const std::vector<ada::Mix>& mixes, const std::string& name)
{
    for (const auto& mix : mixes)
        if (mix.name == name)
            return mix;

    return std::nullopt;
}

std::optional<ada::Mix> findDirectMonitorMix (const std::vector<ada::Mix>& mixes)
{
    // The mix is recognised by this exact name alone, so a device that labels it differently has
    // no direct monitor mix here.
    return findMixByName (mixes, "Direct Monitor");
}

std::optional<ada::Mix> findLoopbackMix (const std::vector<ada::Mix>& mixes)
{
    return findMixByName (mixes, "Loopback");
}

std::optional<std::pair<ada::ChannelId, ada::ChannelId>> findUsbChannelPair (const std::vector<ada::Channel>& channels)
{
    const auto first = findChannelByName (channels, "USB 1");
    const auto second = findChannelByName (channels, "USB 2");

    // Both channels are needed; finding just one counts as finding no pair.
    if (! first || ! second)
        return std::nullopt;

    return std::pair { first->id, second->id };
}
} // namespace tavik::metadata
