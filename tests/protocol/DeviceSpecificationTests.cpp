/*
 * Checks how a device's JSON description is turned into channels, mixes, clocks, sample rates and
 * control tables. The cases feed either a complete sample document or a small fragment wrapped
 * under the device-specification key to the reading functions, and compare whole results, so order
 * and numbering count as well as content. Channels are read first, because mixes and input
 * controls are resolved against them. Much of the rest pins down what happens to missing keys,
 * wrong JSON types and unknown names: entries are left out or results come back empty, and nothing
 * throws.
 */
#include "TestDocuments.h"

#include "tavik/metadata/DeviceSpecification.h"

#include <catch2/catch.hpp>

namespace
{
using namespace tavik::metadata;
using ada::ChannelId;
using ada::ChannelType;

// The fragment is pasted in as text, so it can be any JSON value: passing 5 gives a specification
// that is a number and not an object.
juce::var withSpecification (const juce::String& specificationJson)
{
    return testing::json (R"({ "device-specification": )" + specificationJson + " }");
}

// Keeps order and duplicates, for checks where the ids, types and pins don't matter.
std::vector<std::string> names (const std::vector<ada::Channel>& channels)
{
    std::vector<std::string> result;
    for (const auto& channel : channels)
        result.push_back (channel.name);
    return result;
}
} // namespace

TEST_CASE ("The sample document reads whole")
{
    const auto metadata = testing::sampleMetadata();

    CHECK (readProductName (metadata) == "Orbisel Two");
    CHECK (readAvailableSampleRates (metadata) == std::vector<utils::Hertz> { { 44100 }, { 48000 }, { 96000 } });
    // A clock id comes from the document and is not a position: the second clock has id 3.
    CHECK (readClocks (metadata) == std::vector<ada::Clock> { { 0, "Internal", std::nullopt }, { 3, "S/PDIF", std::nullopt } });

    const auto sources = readSources (metadata);
    REQUIRE (sources.size() == 6);
    CHECK (sources[0] == ada::Channel { ChannelId { 0 }, ChannelType::Analogue, 128, "Analogue 1", "1" });
    CHECK (sources[5] == ada::Channel { ChannelId { 5 }, ChannelType::Mixer, 769, "Mixer 2", "2" });
    CHECK (names (readDestinations (metadata)) == std::vector<std::string> { "Analogue 1", "Headphones 1" });

    const auto mixes = readMixes (metadata);
    // The last two numbers are mixer output indices, separate from the channel ids 4 and 5 before
    // them.
    CHECK (mixes == std::vector<MixDescription> { { 0, "Direct Monitor", ChannelId { 4 }, ChannelId { 5 }, 0, 1 } });

    // Only the mixes are filled in, which is enough for getMixes; it gives the plain mixes without
    // the output indices.
    DeviceSpecification specification;
    specification.mixes = mixes;
    CHECK (findDirectMonitorMix (specification.getMixes()) == ada::Mix { ada::MixId { 0 }, "Direct Monitor", ChannelId { 4 }, ChannelId { 5 } });
    CHECK_FALSE (findLoopbackMix (specification.getMixes()).has_value());

    // The pair is made of channel ids, here 2 and 3, not of the numbers in the names USB 1 and USB
    // 2.
    CHECK (findUsbChannelPair (sources) == std::pair { ChannelId { 2 }, ChannelId { 3 } });
    CHECK (findChannelByName (sources, "USB 2")->routerPin == 1537);
}

TEST_CASE ("Channel lists: unknown types, numbers, pins and the fallback keys")
{
    // The test runs once for each row. In the first, Line has an unknown type and Talkback has
    // none, so both are dropped before ids are given out: USB 1 gets id 1, not 2. Its pin 65537 is
    // 65536 + 1 and reads as 1, what is left in the low 16 bits. A missing pin reads as 0, and a
    // missing name doesn't drop an entry. The number is the numeric tail of the name, so "Mixer 1
    // - 2" gives "1 - 2" and "S/PDIF L" gives none. A null sources key still counts as present and
    // blocks the fallback to physical-inputs.
    const auto [specification, expected] = GENERATE (table<juce::String, std::vector<ada::Channel>> ({
        { R"({ "sources": [ { "name": "Analogue 1", "type": "analogue", "router-pin": 128 },
                            { "name": "Line", "type": "line" },
                            { "name": "USB 1", "type": "host", "router-pin": 65537 },
                            { "name": "Mixer 1 - 2", "type": "mixer" },
                            { "name": "Talkback" },
                            { "type": "dsp" } ] })",
          { { ChannelId { 0 }, ChannelType::Analogue, 128, "Analogue 1", "1" },
            { ChannelId { 1 }, ChannelType::Host, 1, "USB 1", "1" },
            { ChannelId { 2 }, ChannelType::Mixer, 0, "Mixer 1 - 2", "1 - 2" },
            { ChannelId { 3 }, ChannelType::Dsp, 0, "", "" } } },
        { R"({ "physical-inputs": [ { "name": "S/PDIF L", "type": "spdif" }, { "name": "ADAT 3", "type": "adat" } ] })",
          { { ChannelId { 0 }, ChannelType::Spdif, 0, "S/PDIF L", "" }, { ChannelId { 1 }, ChannelType::Adat, 0, "ADAT 3", "3" } } },
        { R"({ "sources": null, "physical-inputs": [ { "name": "Analogue 1", "type": "analogue" } ] })", {} },
        { R"({ "sources": [ "Analogue", 5, { "type": "ANALOGUE" } ] })", {} },
        { "5", {} },
    }));

    // Prints the failing row's fragment, as the rows share one check.
    CAPTURE (specification);
    CHECK (readSources (withSpecification (specification)) == expected);
}

TEST_CASE ("Destinations fall back to physical outputs only when absent")
{
    CHECK (names (readDestinations (withSpecification (R"({ "physical-outputs": [ { "name": "Headphones 1", "type": "headphones" } ] })")))
           == std::vector<std::string> { "Headphones 1" });
    // An empty object under destinations is no list, but the key is there, so the physical outputs
    // are not consulted.
    CHECK (readDestinations (withSpecification (R"({ "destinations": {}, "physical-outputs": [ { "name": "Out", "type": "analogue" } ] })")).empty());
}

TEST_CASE ("Mixes whose sources cannot be found are left out without using an id")
{
    // Each rejected mix fails for its own reason: Host mix names a source that isn't a mixer
    // channel, Half has no right side, and Missing names an absent channel. The other two are
    // kept.
    const auto metadata = withSpecification (R"({
        "sources": [
            { "name": "USB 1", "type": "host", "mixer-output-index": 9 },
            { "name": "Mixer 1", "type": "mixer", "mixer-output-index": 4 },
            { "name": "Mixer 2", "type": "mixer", "mixer-output-index": 5 },
            { "name": "Mixer 3", "type": "mixer" } ],
        "mixes": [
            { "name": "Host mix", "mixer-source-left": "USB 1", "mixer-source-right": "Mixer 2" },
            { "name": "Half", "mixer-source-left": "Mixer 1" },
            { "name": "Loopback", "mixer-source-left": "Mixer 1", "mixer-source-right": "Mixer 2" },
            { "name": "Missing", "mixer-source-left": "Mixer 9", "mixer-source-right": "Mixer 2" },
            { "mixer-source-left": "Mixer 3", "mixer-source-right": "Mixer 3" } ] })");

    // Ids count the kept mixes, so the third and fifth entries become 0 and 1. Channel ids come
    // from the place in sources (Mixer 1 is 1, Mixer 2 is 2), while 4 and 5 are their
    // mixer-output-index values. Mixer 3 has no index and reads as 0 on both sides, and a missing
    // mix name becomes an empty one.
    CHECK (readMixes (metadata)
           == std::vector<MixDescription> { { 0, "Loopback", ChannelId { 1 }, ChannelId { 2 }, 4, 5 },
                                            { 1, "", ChannelId { 3 }, ChannelId { 3 }, 0, 0 } });

    // Built by hand to call readMix directly, since readMixes drops failed entries and would hide
    // the error text. Neither Mixer 9 nor Mixer 2 is in this list.
    const auto mixers = std::vector<ada::Channel> { { ChannelId { 1 }, ChannelType::Mixer, 0, "Mixer 1", "1" } };
    const auto half = readMix (metadata, 0, metadata["device-specification"]["mixes"][1], mixers);
    REQUIRE_FALSE (half);
    CHECK (std::string (half.error().what()) == "missing mixer-source-* properties");

    const auto missing = readMix (metadata, 0, metadata["device-specification"]["mixes"][3], mixers);
    REQUIRE_FALSE (missing);
    CHECK (std::string (missing.error().what()) == "no source channels found matching names");

    // This lookup works on source entries of any type: it finds index 9 for USB 1, although a mix
    // may not use that channel. One unknown name is enough to give no result.
    CHECK (readMixerOutputIndices (metadata, "USB 1", "Mixer 2") == std::pair { 9, 5 });
    CHECK_FALSE (readMixerOutputIndices (metadata, "USB 1", "Nowhere"));
}

TEST_CASE ("Missing or malformed keys give empty results")
{
    // From nothing at all, through a specification of the wrong type, to keys that exist but hold
    // the wrong type. The values are converted to juce::String so that the rows share one type.
    const auto metadata = GENERATE (as<juce::String> {},
                                    "{}",
                                    R"({ "device-specification": 7 })",
                                    R"({ "device-specification": { "product-name": 42, "available-sample-rates": "48000", "clocks": {}, "mixes": null } })");

    CAPTURE (metadata);
    const auto document = juce::JSON::parse (metadata);

    // An absent product name is distinct from an empty one, so 42 must give no value and not the
    // text "42".
    CHECK_FALSE (readProductName (document).has_value());
    CHECK (readAvailableSampleRates (document).empty());
    CHECK (readClocks (document).empty());
    CHECK (readSources (document).empty());
    CHECK (readDestinations (document).empty());
    CHECK (readMixes (document).empty());
    CHECK_FALSE (findSourceEntryByName (document, "USB 1").has_value());
}

TEST_CASE ("Sample rates and clocks keep document order; negative rates are left out")
{
    const auto metadata = withSpecification (R"({ "available-sample-rates": [96000, -1, 44100.7, "48000"],
                                                  "clocks": [ { "id": 5 }, { "name": "ADAT" } ] })");

    // 44100.7 is cut to 44100 and not rounded up to 44101, and the string "48000" is converted.
    // The rates are not sorted.
    CHECK (readAvailableSampleRates (metadata) == std::vector<utils::Hertz> { { 96000 }, { 44100 }, { 48000 } });
    // A clock with a missing part is kept, with an empty name or id 0 in its place.
    CHECK (readClocks (metadata) == std::vector<ada::Clock> { { 5, "", std::nullopt }, { 0, "ADAT", std::nullopt } });
}

TEST_CASE ("Lookups by name are exact")
{
    const std::vector<ada::Channel> channels { { ChannelId { 0 }, ChannelType::Host, 0, "USB 1", "1" },
                                               { ChannelId { 1 }, ChannelType::Host, 0, "usb 2", "2" },
                                               { ChannelId { 2 }, ChannelType::Host, 0, "USB 2", "2" },
                                               { ChannelId { 3 }, ChannelType::Host, 0, "USB 2", "2" } };

    // The entry "usb 2" is passed over because case counts, and of the two channels named "USB 2"
    // the first, id 2, wins.
    CHECK (findUsbChannelPair (channels) == std::pair { ChannelId { 0 }, ChannelId { 2 } });
    // With just "USB 1" and "usb 2" half the pair is missing, and no partial pair is returned.
    CHECK_FALSE (findUsbChannelPair ({ channels[0], channels[1] }).has_value());
    CHECK_FALSE (findChannelByName (channels, "usb 1").has_value());

    CHECK (channelTypeFromName ("headphones") == ChannelType::Headphones);
    CHECK_FALSE (channelTypeFromName ("Headphones").has_value());
    CHECK_FALSE (channelTypeFromName ("").has_value());
}

TEST_CASE ("The input control table pairs source entries with inputs by position")
{
    // Both analogue inputs point at airMode 0, so one control is shared by two channels. The
    // phantom-power entry has no index, and the controls of USB 1 are not an object.
    const auto metadata = withSpecification (R"({ "sources": [
        { "name": "Analogue 1", "type": "analogue",
          "controls": { "preamp-gain": { "member": "preampGainStage", "index": 0 },
                        "phantom-power": { "member": "enablePhantomPower" },
                        "air": { "member": "airMode", "index": 0 } } },
        { "name": "Analogue 2", "type": "analogue",
          "controls": { "preamp-gain": { "member": "preampGainStage", "index": 1 },
                        "air": { "member": "airMode", "index": 0 } } },
        { "name": "USB 1", "type": "host", "controls": 5 } ] })");

    DeviceSpecification specification;
    specification.inputs = readSources (metadata);
    // The inputs must be filled in first, as the table is built against them.
    specification.inputControls = readInputControls (metadata, specification.inputs);

    REQUIRE (specification.inputControls.size() == 3);
    // USB 1 keeps an empty entry, so the table stays in step with the inputs.
    CHECK (specification.inputControls.at (2).empty());

    CHECK (specification.findControl ("preamp-gain", 1) == ControlReference { "preampGainStage", 1 });
    // The missing index is read as 0.
    CHECK (specification.findControl ("phantom-power", 0) == ControlReference { "enablePhantomPower", 0 });
    CHECK_FALSE (specification.findControl ("phantom-power", 1).has_value());
    // Position 7 lies beyond the three inputs and gives no value instead of throwing.
    CHECK_FALSE (specification.findControl ("preamp-gain", 7).has_value());

    // The reverse lookup needs member and index to match: airMode 0 is found and airMode 1 is not.
    CHECK (specification.findControlName ({ "preampGainStage", 1 }) == "preamp-gain");
    CHECK (specification.findControlName ({ "airMode", 0 }) == "air");
    CHECK_FALSE (specification.findControlName ({ "airMode", 1 }).has_value());

    // Returns the positions of both inputs that share the control, in input order.
    CHECK (specification.findChannelsWithControl ({ "airMode", 0 }) == std::vector<int> { 0, 1 });
    CHECK (specification.findChannelsWithControl ({ "nothing", 0 }).empty());
}
