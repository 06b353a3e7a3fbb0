#pragma once

#include <ada/DeviceTypes.h>
#include <ada/Result.h>
#include <juce_core/juce_core.h>
#include <utils/Hertz.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Readers of the "device-specification" object of the metadata: product name, sample rates,
// clocks, sources, destinations and mixes. A missing or malformed key gives an empty result.
namespace tavik::metadata
{
/** A mix and the mixer outputs that carry its two sides. */
struct MixDescription
{
    int id = 0;
    std::string name;
    ada::ChannelId leftSource;
    ada::ChannelId rightSource;
    int leftOutputIndex = 0;
    int rightOutputIndex = 0;

    friend bool operator== (const MixDescription&, const MixDescription&) = default;
};

/** The app-space member behind one control of an input, and the element that is the input's. */
struct ControlReference
{
    std::string member;
    int index = 0;

    friend bool operator== (const ControlReference&, const ControlReference&) = default;
};

/** Input channel number -> control name -> member. */
using InputControlTable = std::map<int, std::map<std::string, ControlReference>>;

struct DeviceSpecification
{
    std::optional<std::string> productName;
    std::vector<ada::Channel> inputs;
    std::vector<ada::Channel> outputs;
    std::vector<MixDescription> mixes;
    InputControlTable inputControls;
    std::vector<utils::Hertz> sampleRates;

    std::vector<ada::Mix> getMixes() const;

    /** The control of that name on the input with that channel number. */
    std::optional<ControlReference> findControl (const std::string& name, int channel) const;

    /** The name of the first control, by channel number then name, that is the reference. */
    std::optional<std::string> findControlName (const ControlReference& reference) const;

    /** The channel numbers, ascending, with a control that is the reference. */
    std::vector<int> findChannelsWithControl (const ControlReference& reference) const;
};

/** Pairs each source entry with the input at the same position and reads its "controls":
    name -> { "member", "index" }. The first entry of a name, and of a channel, wins. */
InputControlTable readInputControls (const juce::var& metadata, const std::vector<ada::Channel>& inputs);

std::optional<std::string> readProductName (const juce::var& metadata);
std::vector<utils::Hertz> readAvailableSampleRates (const juce::var& metadata);
std::vector<ada::Clock> readClocks (const juce::var& metadata);

/** "sources", else "physical-inputs" when "sources" is absent. */
juce::Array<juce::var> getSourceEntries (const juce::var& metadata);
/** "destinations", else "physical-outputs" when "destinations" is absent. */
juce::Array<juce::var> getDestinationEntries (const juce::var& metadata);

std::vector<ada::Channel> readSources (const juce::var& metadata);
std::vector<ada::Channel> readDestinations (const juce::var& metadata);
std::vector<ada::Channel> readChannels (const juce::Array<juce::var>& entries);

/** The channel an entry describes, with the given index; none for an unknown type. */
std::optional<ada::Channel> readChannel (const juce::var& entry, int index);
std::optional<ada::ChannelType> channelTypeFromName (const juce::String& name);

std::vector<MixDescription> readMixes (const juce::var& metadata);
ada::Result<MixDescription> readMix (const juce::var& metadata, int nextId, const juce::var& entry, const std::vector<ada::Channel>& mixerChannels);

std::optional<juce::var> findSourceEntryByName (const juce::var& metadata, const juce::String& name);
ada::Result<std::pair<int, int>> readMixerOutputIndices (const juce::var& metadata, const juce::String& leftName, const juce::String& rightName);

std::optional<ada::Channel> findChannelByName (const std::vector<ada::Channel>& channels, const std::string& name);
std::optional<ada::Mix> findMixByName (const std::vector<ada::Mix>& mixes, const std::string& name);
std::optional<ada::Mix> findDirectMonitorMix (const std::vector<ada::Mix>& mixes);
std::optional<ada::Mix> findLoopbackMix (const std::vector<ada::Mix>& mixes);

/** The ids of "USB 1" and "USB 2", in that order, when both are there. */
std::optional<std::pair<ada::ChannelId, ada::ChannelId>> findUsbChannelPair (const std::vector<ada::Channel>& channels);
} // namespace tavik::metadata
