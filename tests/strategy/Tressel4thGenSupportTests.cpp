/*
 * Checks the conversions between values as the device stores them and the application's own types:
 * switch encodings, firmware versions, route words, stereo links, gains, automatic-gain statuses
 * and sample rates. No device takes part; literal values go into free functions and the results
 * are compared. Tests with a GENERATE table run once from the top for each row, so locals and
 * plain checks in them are repeated per row. Channels are built by one shared helper, and their
 * list order decides the ids the link checks expect.
 */
#include "ada/strategies/tressel4/Tressel4thGenSupport.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <tuple>

using namespace ada;
using namespace ada::tressel4;

namespace
{
// The last field is derived from the name by channelNumberFromName, so a test picks a channel's
// number through its name. Tests that look channels up by name pass 0 for the pin.
Channel channel (int id, std::uint16_t pin, const std::string& name, ChannelType type = ChannelType::Analogue)
{
    return Channel { ChannelId { id }, type, pin, name, channelNumberFromName (name) };
}

// The std::string return makes == against a literal compare characters, whatever what() hands
// back.
std::string messageOf (const Error& error)
{
    return error.what();
}
} // namespace

// The first number decides: 2078.99 is still boolean and 2079.0 is already enumerated. A text that
// doesn't split into exactly two numbers falls back to enumerated, so "2079" gets that encoding as
// unreadable and not because of its value.
TEST_CASE ("The switch encoding follows the firmware version", "[tressel4]")
{
    using Kind = ToggleCodec::Kind;

    const auto [text, kind] = GENERATE (table<std::string, Kind> ({
        { "2078.99", Kind::boolean },
        { "0.0", Kind::boolean },
        { "2079.0", Kind::enumerated },
        { "3000.1", Kind::enumerated },
        { "2079", Kind::enumerated },  // one part: unreadable
        { "1.2.3", Kind::enumerated }, // three parts: unreadable
        { "", Kind::enumerated },
    }));

    // Without the captured text a failed row couldn't be told from its neighbours, since the check
    // prints just the two kinds.
    CAPTURE (text);
    CHECK (ToggleCodec::forFirmware (text).kind == kind);
}

TEST_CASE ("Switch values encode and decode in both encodings", "[tressel4]")
{
    const ToggleCodec enumerated { ToggleCodec::Kind::enumerated };
    const ToggleCodec boolean { ToggleCodec::Kind::boolean };

    // On is written as 2 and off as 3. A value outside the enumeration, such as 7, is written as
    // off, so a bad cast can't switch anything on.
    CHECK (enumerated.encode (PreampControlToggle::on) == juce::var (2));
    CHECK (enumerated.encode (PreampControlToggle::off) == juce::var (3));
    CHECK (enumerated.encode (static_cast<PreampControlToggle> (7)) == juce::var (3));

    // Decoding accepts more than encoding writes: 0 and 1 are read as off and on beside the 2 and
    // 3 that encode produces, and -1 falls back to off.
    const auto [stored, decoded] = GENERATE (table<int, PreampControlToggle> ({
        { 0, PreampControlToggle::off },
        { 1, PreampControlToggle::on },
        { 2, PreampControlToggle::on },
        { 3, PreampControlToggle::off },
        { -1, PreampControlToggle::off },
    }));
    CHECK (enumerated.decode (stored) == decoded);

    // This encoding stores a real boolean in the var and not a number.
    CHECK (boolean.encode (PreampControlToggle::on) == juce::var (true));
    CHECK (boolean.encode (PreampControlToggle::off) == juce::var (false));
    CHECK (boolean.decode (true) == PreampControlToggle::on);
    CHECK (boolean.decode (false) == PreampControlToggle::off);
}

TEST_CASE ("Application firmware texts have exactly two numbers", "[tressel4]")
{
    const auto version = parseApplicationFirmwareVersion ("2081.12");
    // REQUIRE stops the test here on a failed parse, because the next lines dereference the
    // result.
    REQUIRE (version);
    CHECK (version->segment.name == "App_Upgrade");
    // The two numbers fill the front of a four-part array and the rest stays zero: "2081.12"
    // becomes { 2081, 12, 0, 0 }.
    CHECK (version->parts == std::array<std::uint16_t, 4> { 2081, 12, 0, 0 });

    // One number is too few and three are too many; both give the same message.
    for (const auto* text : { "2081", "1.2.3" })
    {
        const auto unreadable = parseApplicationFirmwareVersion (text);
        // The result must be known to hold an error before error() is read from it.
        REQUIRE_FALSE (unreadable);
        CHECK (messageOf (unreadable.error()) == "invalid firmware version");
    }
}

TEST_CASE ("Coprocessor firmware texts", "[tressel4]")
{
    using Parts = std::array<std::uint16_t, 4>;

    // A leading "v" is skipped and absent parts are zero. A part that can't be read, or exceeds
    // 65535, becomes zero without shifting those after it: "1.x.3" gives { 1, 0, 3, 0 }. The
    // strings with a NUL pass their length explicitly, because construction from a plain literal
    // would stop at the NUL and the row would no longer test it.
    const auto [text, parts] = GENERATE (table<std::string, Parts> ({
        { "v4.2", { 4, 2, 0, 0 } },
        { std::string ("v1.2.3\0", 7), { 1, 2, 3, 0 } },
        { std::string ("1.2\0.7", 6), { 1, 2, 0, 0 } }, // a NUL ends the text
        { "1.2.3.4", { 1, 2, 3, 4 } },
        { "1.x.3", { 1, 0, 3, 0 } },
        { "1.70000.3", { 1, 0, 3, 0 } }, // beyond 16 bits
        { "65535", { 65535, 0, 0, 0 } },
        { "", { 0, 0, 0, 0 } },
    }));

    CAPTURE (text);
    const auto version = parseFirmwareVersion (text);
    CHECK (version.segment.name == "ESP32");
    CHECK (version.parts == parts);

    // A fifth part has no place in the array, and this parser throws for it, whereas the
    // application parser reports bad text through its result.
    CHECK_THROWS_WITH (parseFirmwareVersion ("1.2.3.4.5"), "Invalid firmware segment access");
}

TEST_CASE ("The coprocessor's version record holds its text as character codes", "[tressel4]")
{
    // The raw pointer has no owner until juce::var (record) takes a reference below. That
    // temporary var releases the object at the end of its statement, so record must not be used
    // after it.
    auto* record = new juce::DynamicObject();
    // The zero ends the text, so the '9' behind it is not read and the version is 1.2.3.
    record->setProperty ("firmwareVersion", juce::Array<juce::var> { 'v', '1', '.', '2', '.', '3', 0, '9' });

    const auto version = firmwareVersionFromVar (juce::var (record));
    CHECK (version.segment.name == "ESP32");
    CHECK (version.parts == std::array<std::uint16_t, 4> { 1, 2, 3, 0 });

    // A void value, a number and an object whose property is not an array all give an empty
    // segment name. That tells "no record" from an empty text, which parses to zeros under the
    // name "ESP32".
    for (const auto& notARecord : { juce::var(), juce::var (5), juce::JSON::parse (R"({"firmwareVersion": 3})") })
    {
        const auto none = firmwareVersionFromVar (notARecord);
        CHECK (none.segment.name.empty());
        CHECK (none.parts == std::array<std::uint16_t, 4> {});
    }
}

TEST_CASE ("Route words and routings convert both ways", "[tressel4]")
{
    // Pins fit in three hexadecimal digits, which lets a route word carry two of them. Each id
    // equals the channel's position in its list.
    const std::vector<Channel> inputs { channel (0, 0x012, "Analogue 1"), channel (1, 0x600, "USB 1", ChannelType::Host) };
    const std::vector<Channel> outputs { channel (0, 0x345, "Monitor 1"), channel (1, 0x080, "Monitor 2") };

    SECTION ("words to routings")
    {
        // The low 12 bits are the output pin and the next 12 the input pin: 0x12345 splits into
        // 0x012, "Analogue 1", and 0x345, "Monitor 1".
        CHECK (routingFromRouteWord (0x12345, inputs, outputs) == Routing { ChannelId { 0 }, ChannelId { 0 } });
        CHECK (routingFromRouteWord (0xff600080, inputs, outputs) == Routing { ChannelId { 1 }, ChannelId { 1 } }); // top byte ignored
        CHECK_FALSE (routingFromRouteWord (0x77345, inputs, outputs));                                              // no input on that pin
        CHECK_FALSE (routingFromRouteWord (0x12999, inputs, outputs));                                              // no output on that pin
        CHECK_FALSE (routingFromRouteWord (0x00345, inputs, outputs));                                              // cleared
    }

    SECTION ("routings to words")
    {
        // The pins are joined the other way round: 0x012 shifted left by 12 bits plus 0x345 gives
        // 0x12345. The top byte comes out as zero, so a word read with 0xff there isn't restored
        // bit for bit.
        CHECK (routeWordFromRouting ({ ChannelId { 0 }, ChannelId { 0 } }, inputs, outputs) == 0x12345u);
        CHECK (routeWordFromRouting ({ ChannelId { 1 }, ChannelId { 1 } }, inputs, outputs) == 0x600080u);
        CHECK (routeWordFromRouting ({ ChannelId {}, ChannelId { 0 } }, inputs, outputs) == 0x345u); // cleared
        // An id that is set but not in the list gives no word. It must not be mistaken for an
        // empty source id, which clears the destination.
        CHECK_FALSE (routeWordFromRouting ({ ChannelId { 5 }, ChannelId { 0 } }, inputs, outputs));
        CHECK_FALSE (routeWordFromRouting ({ ChannelId { 0 }, ChannelId { 5 } }, inputs, outputs));
        // A word needs an output pin to say what it clears, so without a destination there is
        // none.
        CHECK_FALSE (routeWordFromRouting ({ ChannelId {}, ChannelId {} }, inputs, outputs));
    }
}

// Entries are matched by their low 12 bits, the output pin, and a zero word marks a free slot. The
// list keeps its length, so a word that finds neither its destination nor a free slot is dropped.
TEST_CASE ("New route words replace their destination's entry, else take a free one", "[tressel4]")
{
    using Words = std::vector<std::uint32_t>;

    // In the fourth row 0x345 has the destination of 0x12345 and replaces it, which leaves that
    // output cleared but its slot taken. 0x600080 then finds no entry for 0x080 and goes into the
    // zero slot.
    const auto [current, words, merged] = GENERATE (table<Words, Words, Words> ({
        { { 0x12345, 0x0, 0x600080 }, { 0x77345 }, { 0x77345, 0x0, 0x600080 } }, // replace
        { { 0x12345, 0x0, 0x0 }, { 0x600080 }, { 0x12345, 0x600080, 0x0 } },     // first free slot
        { { 0x12345, 0x600080 }, { 0x13111 }, { 0x12345, 0x600080 } },           // full: dropped
        { { 0x12345, 0x0 }, { 0x345, 0x600080 }, { 0x345, 0x600080 } },          // a cleared word, then a new one
        { {}, { 0x12345 }, {} },
    }));

    CHECK (mergeRouteWords (current, words) == merged);
}

TEST_CASE ("Each model offers its own stereo pairs among the channels it has", "[tressel4]")
{
    std::vector<Channel> inputs;
    // Ids count up from 0 in this order, so "USB 1" is 1 and "Mixer 5" is 10. The checks on whole
    // links at the end depend on it.
    for (const auto* name : { "Analogue 1", "USB 1", "USB 2", "USB 3", "USB 4", "USB 5", "Mixer 1", "Mixer 2", "Mixer 3", "Mixer 4", "Mixer 5", "Mixer 6" })
        inputs.push_back (channel (static_cast<int> (inputs.size()), 0, name));

    std::vector<Channel> outputs;
    for (const auto* name : { "Monitor 1", "Monitor 2", "Monitor 3", "Monitor 4", "Headphone L", "Headphone R", "Loopback 1", "Loopback 2" })
        outputs.push_back (channel (static_cast<int> (outputs.size()), 0, name));

    // Keeps the order of the links, so the rows check their sequence as well as their names.
    const auto namesOf = [] (const std::vector<ChannelLink>& links) {
        std::vector<std::string> names;
        for (const auto& link : links)
            names.push_back (link.name);
        return names;
    };

    using Names = std::vector<std::string>;
    // A pair needs both the model's offer and the two channels. 0x8219 gives no "Mixer 5 - 6"
    // although both channels are in the list, and the last two ids give no pairs at all.
    const auto [productId, inputLinks, outputLinks] = GENERATE (table<std::uint32_t, Names, Names> ({
        { 0x8218, { "USB 1 - 2", "Mixer 1 - 2", "Mixer 3 - 4", "Mixer 5 - 6" }, { "Outputs 1 - 2", "Loopback" } },
        { 0x8219, { "USB 1 - 2", "Mixer 1 - 2", "Mixer 3 - 4" }, { "Outputs 1 - 2", "Loopback" } },
        // No "USB 6", so no "USB 5 - 6".
        { 0x821a, { "USB 1 - 2", "USB 3 - 4", "Mixer 1 - 2", "Mixer 3 - 4", "Mixer 5 - 6" }, { "Outputs 1 - 2", "Outputs 3 - 4", "Headphones", "Loopback" } },
        { 0x821b, {}, {} },
        { 0x8216, {}, {} },
    }));

    CAPTURE (productId);
    CHECK (namesOf (findLinks (getInputLinkCandidates (productId), inputs)) == inputLinks);
    CHECK (namesOf (findLinks (getOutputLinkCandidates (productId), outputs)) == outputLinks);

    const auto links = findLinks (getInputLinkCandidates (0x8218), inputs);
    // Beyond the name, a link carries the ids of its two channels, left then right, and a short
    // label made of the numbers.
    CHECK (links.front() == ChannelLink { ChannelId { 1 }, ChannelId { 2 }, "USB 1 - 2", "1-2" });
    CHECK (links.back() == ChannelLink { ChannelId { 10 }, ChannelId { 11 }, "Mixer 5 - 6", "5-6" });
}

TEST_CASE ("Gains convert between levels and stored whole decibels", "[tressel4]")
{
    // Decibels become an amplitude factor through 10^(dB / 20), so 35 dB is 10^1.75, about 56.2.
    CHECK (levelFromStoredDecibels (35).getGain() == Approx (std::pow (10.0, 1.75)));
    CHECK (levelFromStoredDecibels (0).getGain() == 1.0f);
    // -128 stands for silence and is not converted by the formula, which would leave a small
    // positive gain. -127 is the lowest value that is still converted.
    CHECK (levelFromStoredDecibels (-128).getGain() == 0.0f);
    CHECK (levelFromStoredDecibels (-127).getGain() > 0.0f);

    // Halves round away from zero: 35.5 becomes 36 and -35.5 becomes -36. Whatever falls below the
    // range is held at -128, so -200 can't wrap around in a small integer.
    const auto [decibels, stored] = GENERATE (table<double, int> ({
        { 35.5, 36 },
        { -35.5, -36 },
        { 35.4, 35 },
        { -18.4, -18 },
        { 0.0, 0 },
        { 70.0, 70 },
        { -127.6, -128 },
        { -200.0, -128 },
    }));

    CAPTURE (decibels);
    CHECK (storedDecibelsFromLevel (utils::Level { utils::Decibels { decibels } }) == stored);

    // Zero, negative and NaN gains have no usable logarithm and are stored as silence.
    CHECK (storedDecibelsFromLevel (utils::Level { 0.0f }) == -128);
    CHECK (storedDecibelsFromLevel (utils::Level { -1.0f }) == -128);
    CHECK (storedDecibelsFromLevel (utils::Level { std::nanf ("") }) == -128);
}

TEST_CASE ("Preamp gain ranges and clamping", "[tressel4]")
{
    // The argument tells whether the instrument input is on. It raises the minimum from 0 to 7 dB
    // and leaves the maximum at 70 dB.
    const auto standard = getPreampGainRange (false);
    const auto instrument = getPreampGainRange (true);

    CHECK (storedDecibelsFromLevel (standard.min) == 0);
    CHECK (storedDecibelsFromLevel (standard.max) == 70);
    CHECK (storedDecibelsFromLevel (instrument.min) == 7);
    CHECK (storedDecibelsFromLevel (instrument.max) == 70);

    // Clamps first and rounds second, the order that the -0.5 dB check below looks at.
    const auto clampedDb = [] (double db, const GainRange& range) { return storedDecibelsFromLevel (clampToRange (utils::Level { utils::Decibels { db } }, range)); };

    CHECK (clampedDb (80.0, standard) == 70);
    CHECK (clampedDb (-10.0, standard) == 0);
    CHECK (clampedDb (-0.5, standard) == 0); // clamped as a level before rounding
    CHECK (clampedDb (3.0, instrument) == 7);
    CHECK (clampedDb (35.5, instrument) == 36);

    // With the limits swapped the minimum wins: 5.0 gives 2.0 and not 1.0. std::clamp would have
    // undefined behaviour for such a range.
    const GainRange inverted { utils::Level { 2.0f }, utils::Level { 1.0f } };
    CHECK (clampToRange (utils::Level { 5.0f }, inverted) == utils::Level { 2.0f });
}

TEST_CASE ("Automatic-gain statuses map onto results", "[tressel4]")
{
    // Both 0 and 1 count as success, and 2 and 6 keep results of their own. Other values, negative
    // ones included, share the general failure.
    const auto [status, result] = GENERATE (table<int, AutoGainResult> ({
        { 0, AutoGainResult::Succeeded },
        { 1, AutoGainResult::Succeeded },
        { 2, AutoGainResult::FailedStatus2 },
        { 6, AutoGainResult::FailedStatus6 },
        { 5, AutoGainResult::Failed },
        { 3, AutoGainResult::Failed },
        { -1, AutoGainResult::Failed },
    }));

    CHECK (autoGainResultFromStatus (status) == result);
}

TEST_CASE ("Fixed input types of inputs without an instrument switch", "[tressel4]")
{
    using Types = std::vector<InputType>;

    // The answer depends on type and model together: the same analogue type is a microphone on one
    // model, a line input on another and has no fixed type on 0x8219. A channel without a known
    // type gives an empty list.
    const auto [type, productId, types] = GENERATE (table<std::optional<ChannelType>, std::uint32_t, Types> ({
        { ChannelType::Analogue, 0x8218, { InputType::Microphone } },
        { ChannelType::Analogue, 0x821a, { InputType::Line } },
        { ChannelType::Analogue, 0x8219, {} },
        { ChannelType::Host, 0x8218, {} },
        { std::nullopt, 0x8218, {} },
    }));

    CHECK (getFixedInputTypes (type, productId) == types);
}

TEST_CASE ("Rates above 176399 Hz, read as the device's unsigned word, count as quad rate", "[tressel4]")
{
    CHECK (isQuadRate (192000));
    CHECK (isQuadRate (176400));
    // Read as a signed number this word would be -1 and fall below the threshold.
    CHECK (isQuadRate (0xFFFFFFFFu));
    CHECK_FALSE (isQuadRate (176399));
    CHECK_FALSE (isQuadRate (48000));
    CHECK_FALSE (isQuadRate (0)); // a failed read
}
