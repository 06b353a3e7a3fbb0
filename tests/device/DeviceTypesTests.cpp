/*
 * Checks the small value types of the device interface: how they are made, which values they
 * refuse and what they hold by default. Each test builds its values directly, with no device or
 * worker, so a failure here points at the type itself.
 */
#include "ada/DeviceTypes.h"
#include "ada/Exceptions.h"

#include <catch2/catch.hpp>

#include <limits>

TEST_CASE ("A channel's number is its name from the first digit", "[types]")
{
    struct Case
    {
        const char* name;
        const char* number;
    };

    // Everything from the first digit to the end is kept, so "Mixer 1 - 2" gives "1 - 2" and
    // "S/PDIF L3x" keeps its trailing letter. A name without a digit gives an empty string.
    const Case cases[] = { { "USB 1", "1" }, { "Analogue 12", "12" }, { "Mixer 1 - 2", "1 - 2" }, { "Headphones", "" }, { "", "" }, { "S/PDIF L3x", "3x" } };

    for (const auto& c : cases)
        CHECK (ada::channelNumberFromName (c.name) == c.number);
}

TEST_CASE ("Channel ids name a channel only when they hold an index", "[types]")
{
    CHECK_FALSE (ada::ChannelId().isValid());
    CHECK (ada::ChannelId (0).isValid());
    CHECK (ada::ChannelId (3).getIndex() == 3);
    // Index 0 is a real channel and must stay distinct from the id that names none.
    CHECK (ada::ChannelId (0) != ada::ChannelId());
    CHECK (ada::ChannelId (1) < ada::ChannelId (2));
    CHECK (sizeof (ada::ChannelId) <= 8);
    CHECK (ada::MixId { 2 } == ada::MixId { 2 });
}

TEST_CASE ("Pan positions exist from -1 to 1 only", "[types]")
{
    // Comparisons with NaN are false, so a range check written as "below -1 or above 1" would let
    // it through.
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (float value : { -1.0f, 1.0f, 0.0f, 0.25f })
    {
        const auto pan = ada::PanPosition::create (value);
        REQUIRE (pan.has_value());
        CHECK (pan->getValue() == value);
    }

    for (float value : { -1.0001f, 1.0001f, nan, std::numeric_limits<float>::infinity() })
        CHECK_FALSE (ada::PanPosition::create (value).has_value());

    CHECK (ada::PanPosition().getValue() == 0.0f);
}

TEST_CASE ("Firmware version parts are addressed by index 0 to 3 only", "[types]")
{
    ada::FirmwareVersion version { ada::FirmwareSegment { "ESP32" }, { 1, 2, 3, 4 } };

    // as_const picks the reading overload; the assignment to version[3] below goes through the
    // writable one. Both have to check the index.
    for (int i = 0; i < 4; ++i)
        CHECK (std::as_const (version)[i] == i + 1);

    version[3] = 40;
    CHECK (version.toString() == "1.2.3.40");

    for (int index : { -1, 4 })
    {
        CHECK_THROWS_MATCHES (std::as_const (version)[index], ada::Exception, Catch::Matchers::Message ("Invalid firmware segment access"));
        CHECK_THROWS_AS (version[index], ada::Exception);
    }
}

TEST_CASE ("Default records hold their documented values", "[types]")
{
    // A ratio of 1 does not compress and a make-up gain of 1 does not change the level, so the
    // defaults are neutral even though enable starts as true.
    const ada::DynamicsParameters dynamics;
    CHECK (dynamics.role == 0);
    CHECK (dynamics.enable);
    CHECK (dynamics.ratio == 1.0f);
    CHECK (dynamics.attack.count() == 0);
    CHECK (dynamics.release.count() == 0);
    CHECK (dynamics.threshold.getGain() == 1.0f);
    CHECK (dynamics.width.getGain() == 1.0f);
    CHECK (dynamics.makeUpGain.getGain() == 1.0f);

    // the variant index is part of the device format
    CHECK (ada::filters::Filter { ada::filters::Peaking {} }.index() == 0);
    CHECK (ada::filters::Filter { ada::filters::HighPass {} }.index() == 1);
    CHECK (ada::filters::Filter { ada::filters::HighShelf {} }.index() == 2);

    CHECK (ada::HardwareControlEvent { ada::ContinuousRotaryKnobAngleChanged {} }.index() == 2);
    CHECK (ada::BoundedRotaryKnobPositionChanged {}.maximum == 4095);
}
