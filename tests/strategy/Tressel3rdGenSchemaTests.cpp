/*
 * Checks the built-in description of the 3rd-generation app space without a device. The document
 * from getMetadataForProduct goes through the app-space Schema for member offsets and through the
 * metadata readers for channels, sample rates and input controls. The conversion between halo
 * colours and bytes is tested apart from it. Catch2 runs a case again for each generated row, so a
 * failure concerns one member, id or colour.
 */
#include "ada/strategies/tressel3/Tressel3rdGenSchema.h"

#include "tavik/appspace/Schema.h"
#include "tavik/metadata/DeviceSpecification.h"

#include <catch2/catch.hpp>

namespace
{
using namespace ada::tressel3;

// One row of the expected layout. The range is half open, so the size is end minus begin:
// cueMixerCoefficients runs from 10 to 22, which is 12 bytes for 6 elements, or 2 bytes each. No
// shape means a single value.
struct ExpectedMember
{
    const char* name;
    std::uint64_t begin;
    std::uint64_t end;
    std::optional<tavik::appspace::Shape> shape;
    std::uint32_t notifyDevice;
    std::uint32_t notifyClient;
};
} // namespace

TEST_CASE ("The built-in 3rd-generation schema lays out the 29-byte app space")
{
    const auto metadata = getMetadataForProduct (describedProductId);
    REQUIRE (metadata.isObject());

    const tavik::appspace::Schema schema (metadata);
    CHECK (schema.problems.empty());
    // The rows below are looked up by name, so a surplus member would go unnoticed without this
    // count.
    CHECK (schema.members.size() == 15);

    const auto expected = GENERATE (values<ExpectedMember> ({
        { "streamingModeSynchronous", 0, 1, std::nullopt, 0, 0 },
        { "webStreamingModeOn", 1, 2, std::nullopt, 0, 0 },
        { "accessiblityColour", 2, 3, std::nullopt, 0, 0 },
        { "enableUSBLoopback", 3, 4, std::nullopt, 0, 0 },
        { "enableMSD", 4, 5, std::nullopt, 0, 0 },
        { "enablePhantomPersist", 5, 6, std::nullopt, 0, 0 },
        { "enablePhantomPower", 6, 7, std::nullopt, 3, inputSwitchesNotifyBit },
        { "enableDirectMonitor", 7, 8, std::nullopt, 4, directMonitorNotifyBit },
        { "enableInstInput", 8, 9, std::nullopt, 7, inputSwitchesNotifyBit },
        { "enableAirInput", 9, 10, std::nullopt, 8, inputSwitchesNotifyBit },
        { "cueMixerCoefficients", 10, 22, tavik::appspace::Shape { 6 }, 0, 0 },
        { "enableDirectLEDMode", 22, 23, std::nullopt, 0, 0 },
        { "directLEDChannel", 23, 25, tavik::appspace::Shape { 2 }, 0, 0 },
        { "directLEDDevice", 25, 26, std::nullopt, 0, 0 },
        { "haloColours", 26, 29, tavik::appspace::Shape { 3 }, 0, 0 },
    }));

    CAPTURE (expected.name);
    const auto member = schema.findMember (expected.name);
    // Stops the row here if the name is missing, because the checks below dereference the
    // optional.
    REQUIRE (member.has_value());
    CHECK (member->range.begin == expected.begin);
    CHECK (member->range.end == expected.end);
    CHECK (member->arrayShape == expected.shape);
    CHECK (member->notifyDevice == expected.notifyDevice);
    CHECK (member->notifyClient == expected.notifyClient);
    CHECK_FALSE (member->setViaParameterBuffer);
    CHECK_FALSE (member->valueRange.has_value());
    CHECK_FALSE (member->accessPolicy.has_value());
}

TEST_CASE ("The built-in 3rd-generation schema describes two analogue inputs and outputs")
{
    const auto metadata = getMetadataForProduct (describedProductId);
    using ada::Channel;
    using ada::ChannelId;
    using ada::ChannelType;

    const std::vector<Channel> expected {
        { ChannelId { 0 }, ChannelType::Analogue, 128, "Analogue 1", "1" },
        { ChannelId { 1 }, ChannelType::Analogue, 129, "Analogue 2", "2" },
    };

    // One list serves both directions, so inputs and outputs must agree in id, type, name and
    // order.
    CHECK (tavik::metadata::readSources (metadata) == expected);
    CHECK (tavik::metadata::readDestinations (metadata) == expected);
    CHECK (tavik::metadata::readProductName (metadata) == std::string (describedProductName));
    CHECK (tavik::metadata::readAvailableSampleRates (metadata)
           == std::vector<utils::Hertz> { { 44100 }, { 48000 }, { 88200 }, { 96000 }, { 176400 }, { 192000 } });
    CHECK (tavik::metadata::readClocks (metadata).empty());

    // The three switches of each input are members the strategy addresses bit by bit.
    const auto controls = tavik::metadata::readInputControls (metadata, expected);
    // Both inputs name the same three members; the member name alone does not tell the channels
    // apart.
    for (int channel : { 0, 1 })
    {
        CHECK (controls.at (channel).at ("air").member == "enableAirInput");
        CHECK (controls.at (channel).at ("phantom-power").member == "enablePhantomPower");
        CHECK (controls.at (channel).at ("instrument").member == "enableInstInput");
    }
}

TEST_CASE ("The other 3rd-generation ids have no schema")
{
    // The end of a Catch2 range is excluded, so the + 1 brings in lastProductId itself, while the
    // start leaves out firstProductId.
    const auto productId = GENERATE (range (firstProductId + 1, lastProductId + 1));
    CAPTURE (productId);
    CHECK (getMetadataForProduct (productId).isVoid());
}

TEST_CASE ("A halo colour packs into bits 0 to 2")
{
    using ada::GainHaloColour;

    // The first component is worth 1, the second 2 and the third 4, so { true, false, true } gives
    // 1 + 4 = 5. Setting the five upper bits as well makes that 0xFD, which must still decode to
    // the same colour.
    const auto [colour, byte] = GENERATE (table<GainHaloColour, std::uint8_t> ({
        { { false, false, false }, 0 },
        { { true, false, false }, 1 },
        { { false, true, false }, 2 },
        { { false, false, true }, 4 },
        { { true, false, true }, 5 },
        { { true, true, true }, 7 },
    }));

    CHECK (haloColourToByte (colour) == byte);
    CHECK (haloColourFromByte (byte) == colour);
    // Bits above the three components are not the colour's.
    CHECK (haloColourFromByte (static_cast<std::uint8_t> (byte | 0xF8)) == colour);
}
