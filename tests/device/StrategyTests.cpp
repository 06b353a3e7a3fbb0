/*
 * Tests strategy selection by product id, the answers of a strategy for an unknown model, segment
 * listing, and the helpers that split route words, scale meter words and place levels on channels.
 * The cases call the code directly against a fake platform device, with no mounted device or
 * worker involved. The fake counts calls and keeps their arguments, so a test can check how the
 * platform was asked as well as what came back.
 */
#include "FakePalDevice.h"

#include "ada/SingleProcessorDeviceStrategy.h"
#include "ada/StrategyHelpers.h"
#include "ada/TavikDeviceStrategyFactory.h"

#include <catch2/catch.hpp>

namespace
{
// Stops the test if the result holds a value, because there is then no error to read.
std::string errorText (const ada::Result<std::string>& result)
{
    REQUIRE_FALSE (result.has_value());
    return result.error().what();
}
} // namespace

// The rows sit on both sides of each boundary: 0x820F is still Generic and 0x8210 is not, 0x8215
// and 0x8216 fall in different families, and 0x821E is Generic again. Moving a range end by one
// breaks a row.
TEST_CASE ("The factory chooses the strategy family by product id", "[strategy]")
{
    using ada::StrategyKind;

    const auto [productId, kind] = GENERATE (table<std::uint32_t, StrategyKind> ({
        { 0x820F, StrategyKind::Generic },
        { 0x8210, StrategyKind::Tressel3rdGen },
        { 0x8215, StrategyKind::Tressel3rdGen },
        { 0x8216, StrategyKind::Orbisel },
        { 0x8217, StrategyKind::Orbisel },
        { 0x8218, StrategyKind::Tressel4thGen },
        { 0x821A, StrategyKind::Tressel4thGen },
        { 0x821B, StrategyKind::Tressel4thGenMultiProcessor },
        { 0x821D, StrategyKind::Tressel4thGenMultiProcessor },
        { 0x821E, StrategyKind::Generic },
        { 0, StrategyKind::Generic },
        { 0xFFFFFFFF, StrategyKind::Generic },
    }));

    CAPTURE (productId);
    CHECK (ada::getStrategyKind (productId) == kind);
}

TEST_CASE ("An unknown model gets a strategy that implements nothing", "[strategy]")
{
    const auto productId = GENERATE (0x820Fu, 0x821Eu, 0u);

    testing::FakePalDevice device;
    device.productId = productId;

    // A null owner is allowed; the strategy hands it back unchanged from getOwner.
    auto strategy = ada::DefaultTavikDeviceStrategyFactory {}.create (device, nullptr);

    REQUIRE (strategy != nullptr);
    // Choosing the strategy costs a single read of the product id.
    CHECK (device.productIdReads == 1);
    // The error's text is the name of the method that was called, which tells the caller what is
    // not implemented.
    CHECK (errorText (strategy->getProductName()) == "getProductName");
    CHECK (strategy->getProductName().error().holds<ada::NotImplemented>());
    CHECK_FALSE (strategy->getMetadata().has_value());
    CHECK_FALSE (strategy->getMeterRate().has_value());
    CHECK (strategy->getOwner() == nullptr);
}

TEST_CASE ("Firmware segments are the device's memory segments in order", "[strategy]")
{
    testing::FakePalDevice device;
    ada::SingleProcessorDeviceStrategy strategy (device, nullptr);

    SECTION ("segments present")
    {
        device.segmentNames = { "App_Env", "App_Settings", "App_Upgrade" };

        const auto segments = strategy.getFirmwareSegments();

        REQUIRE (segments.has_value());
        CHECK (*segments == std::vector<ada::FirmwareSegment> { { "App_Env" }, { "App_Settings" }, { "App_Upgrade" } });
    }

    // Having no segments is a success with an empty list, not an error.
    SECTION ("a device without segments answers an empty list")
    {
        const auto segments = strategy.getFirmwareSegments();

        REQUIRE (segments.has_value());
        CHECK (segments->empty());
    }
}

// The source pin is bits 12 to 23 and the destination pin bits 0 to 11, so 0x00123045 gives 0x123
// and 0x045. The top byte is ignored: 0xFF123045 has the same source pin.
TEST_CASE ("Route words split into source and destination pins", "[strategy]")
{
    CHECK (ada::getRouteSourcePin (0x00123045u) == 0x123);
    CHECK (ada::getRouteDestinationPin (0x00123045u) == 0x045);
    CHECK (ada::getRouteSourcePin (0xFF123045u) == 0x123);

    testing::FakePalDevice device;
    device.routesByKind[2] = { 0x00001002, 0x00003004 };

    CHECK (ada::readRoutes (device, 2) == std::vector<std::uint32_t> { 0x00001002, 0x00003004 });
    // A kind with no routes reads as an empty list.
    CHECK (ada::readRoutes (device, 1).empty());
}

// The scale is one over the largest word of the given bit count: 8 bits give 1/255, so a word of
// 255 becomes a gain of 1. Only the low byte of the argument counts, so 0x108 acts as 8 and 0x100
// as 0.
TEST_CASE ("The meter scale makes a full-scale word unity gain", "[strategy]")
{
    CHECK (ada::getMeterScale (8) == Approx (1.0 / 255.0).epsilon (1e-7));
    CHECK (ada::getMeterScale (0x108) == ada::getMeterScale (8));
    CHECK (ada::getMeterScale (24) == Approx (1.0 / 16777215.0).epsilon (1e-7));

    // No resolution (a failed read): no scale, so the meters read silence, never infinity.
    CHECK (ada::getMeterScale (0) == 0.0f);
    CHECK (ada::getMeterScale (0x100) == 0.0f);
}

TEST_CASE ("Meter levels are placed on the channels of the route at the same position", "[strategy]")
{
    auto channel = [] (int index, std::uint16_t pin) {
        ada::Channel c;
        c.id = ada::ChannelId { index };
        c.routerPin = pin;
        return c;
    };

    // Two sources share pin 0x123 to show that the first one wins.
    const std::vector<ada::Channel> sources = { channel (0, 0x100), channel (1, 0x123), channel (2, 0x123) };
    // One off the route's destination pin 0x045, so the destination stays unset while the source
    // is still found.
    const std::vector<ada::Channel> destinations = { channel (0, 0x046) };

    testing::FakePalDevice device;
    // Scaled by 1/255 these become 1, 0 and 0.2.
    device.peaks = { 255, 0, 51 };
    // The only route is at position 0, so it belongs to meter 0. Meters 1 and 2 still get levels,
    // but no channels.
    device.routesByKind[0] = { 0x00123045 };

    const auto levels = ada::readMeterLevels (device, 3, ada::getMeterScale (8), sources, destinations);

    REQUIRE (levels.size() == 3);
    CHECK (levels[0].source == ada::ChannelId { 1 }); // the first channel on the pin
    CHECK_FALSE (levels[0].destination.isValid());
    CHECK (levels[0].level.getGain() == Approx (1.0f));
    CHECK (levels[1].level.getGain() == 0.0f);
    CHECK (levels[2].level.getGain() == Approx (0.2f));

    for (std::size_t i = 1; i < levels.size(); ++i)
    {
        CHECK_FALSE (levels[i].source.isValid());
        CHECK_FALSE (levels[i].destination.isValid());
    }

    CHECK (device.lastPeakRead == std::vector<unsigned> { 0, 3, 1 });
    // The routes are fetched once for the whole read, not once per meter.
    CHECK (device.routeReads == 1);
}

TEST_CASE ("Routes beyond the last meter are ignored and the count keeps its low 16 bits", "[strategy]")
{
    ada::Channel source;
    source.id = ada::ChannelId { 0 };
    source.routerPin = 0x100;
    // One channel is enough to make the read fetch routes; with none on either side it skips them,
    // as the next test shows.
    const std::vector<ada::Channel> sources { source };

    testing::FakePalDevice device;
    device.routesByKind[0] = { 0x00001002, 0x00003004, 0x00005006 };

    CHECK (ada::readMeterLevels (device, 2, 1.0f, sources, {}).size() == 2);
    // 70000 - 65536 = 4464.
    CHECK (ada::readMeterLevels (device, 70000, 1.0f, sources, {}).size() == 4464);
    CHECK (ada::readMeterLevels (device, 0, 1.0f, sources, {}).empty());
    // One route read per call, the call for zero meters included.
    CHECK (device.routeReads == 3);
}

TEST_CASE ("With no channels to place the meters on, a meter read asks only for the peaks", "[strategy]")
{
    testing::FakePalDevice device;
    device.routesByKind[0] = { 0x00001002, 0x00003004, 0x00005006 };
    device.peaks = { 7, 8, 9, 10 };

    const auto levels = ada::readMeterLevels (device, 4, 1.0f, {}, {});

    REQUIRE (levels.size() == 4);
    // With a scale of 1 the peak word is the gain itself, so the fourth word, 10, comes through as
    // it is.
    CHECK (levels[3].level.getGain() == 10.0f);
    CHECK_FALSE (levels[0].source.isValid());
    CHECK_FALSE (levels[0].destination.isValid());
    // The fake does have routes, so a count of zero shows that they were not asked for.
    CHECK (device.routeReads == 0);
}
