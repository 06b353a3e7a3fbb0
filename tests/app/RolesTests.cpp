/*
 * Pins down the lookup tables behind the role types, the device types and the auto-gain targets.
 * Conversions from an index, a name or a level return an optional that is empty when nothing
 * matches, while asking an out-of-table value for its name or level throws std::out_of_range. The
 * tests go through the tables in both directions, so an entry that is wrong in one direction shows
 * up as a failed round trip.
 */
#include "ModelTestSupport.h"

#include <orbisel/AutoGainTarget.h>
#include <orbisel/DeviceRecords.h>
#include <orbisel/Model.h>
#include <orbisel/Roles.h>

#include <catch2/catch.hpp>

#include <cmath>

using namespace orbisel;

TEST_CASE ("Role indices are checked against each role type's table")
{
    // One index with the answer expected from each of the three role types.
    struct Row
    {
        int index;
        bool preamp;
        bool mixer;
        bool target;
    };

    // The rows sit on the edges of the tables: preamps accept 0 and 1, targets 0 to 2, mixer
    // channels 0 to 6. Index 2 is therefore a mixer channel and a target but no preamp, and -1 and
    // 7 belong to none.
    const auto row = GENERATE (Row { -1, false, false, false },
                               Row { 0, true, true, true },
                               Row { 1, true, true, true },
                               Row { 2, false, true, true },
                               Row { 3, false, true, false },
                               Row { 6, false, true, false },
                               Row { 7, false, false, false });

    INFO ("index " << row.index);
    CHECK (PreampRole::fromIndex (row.index).has_value() == row.preamp);
    CHECK (MixerChannelRole::fromIndex (row.index).has_value() == row.mixer);
    CHECK (autoGain::Target::fromIndex (row.index).has_value() == row.target);

    // Only rows that expect a mixer role get here, because dereferencing an empty optional is
    // undefined.
    if (row.mixer)
        CHECK (static_cast<int> (*MixerChannelRole::fromIndex (row.index)) == row.index);
}

TEST_CASE ("Role names are exact and round trip")
{
    CHECK (MixerChannelRole::fromName ("Loopback 1") == MixerChannelRole::loopback1);
    CHECK (PreampRole::fromName ("Guest") == PreampRole::guest);

    // Near misses in case or spacing, plus the empty string. "Show mix" differs from the real
    // "Show Mix" by one letter's case, so a lookup that ignored case would fail here.
    for (const auto* name : { "guest", "GUEST", "loopback 1", "Loopback1", "", "Show mix" })
    {
        INFO (name);
        CHECK_FALSE (PreampRole::fromName (name).has_value());
        CHECK_FALSE (MixerChannelRole::fromName (name).has_value());
    }

    // Index to role to name and back; two roles sharing a name could not both survive this.
    for (int i = 0; i < MixerChannelRole::getCount(); ++i)
    {
        const auto role = *MixerChannelRole::fromIndex (i);
        CHECK (MixerChannelRole::fromName (role.getName()) == role);
    }

    for (int i = 0; i < PreampRole::getCount(); ++i)
    {
        const auto role = *PreampRole::fromIndex (i);
        CHECK (PreampRole::fromName (role.getName()) == role);
    }

    CHECK (MixerChannelRole { MixerChannelRole::showMix }.getName() == "Show Mix");
    // The cast forges a value beyond the preamp table, which fromIndex() would have turned away.
    CHECK_THROWS_AS (PreampRole { static_cast<PreampRole::RoleVariant> (5) }.getName(), std::out_of_range);
}

TEST_CASE ("Only the loopbacks and Bluetooth are stereo; a preamp maps to its own mixer channel")
{
    for (int i = 0; i < MixerChannelRole::getCount(); ++i)
    {
        const auto role = *MixerChannelRole::fromIndex (i);
        const bool stereo = role == MixerChannelRole::loopback1 || role == MixerChannelRole::loopback2
                            || role == MixerChannelRole::bluetooth;
        INFO (role.getName());
        // Comparing with the negation tests both ways: a stereo channel reported as mono fails,
        // and so does the reverse.
        CHECK (isMonoChannel (role) == ! stereo);
    }

    CHECK (toMixerChannelRole (PreampRole::host) == MixerChannelRole::host);
    CHECK (toMixerChannelRole (PreampRole::guest) == MixerChannelRole::guest);
}

TEST_CASE ("Device type follows the product id")
{
    using deviceConstants::DeviceType;
    CHECK (deviceTypeFromProductId (0x8216) == DeviceType::orbiselOne);
    CHECK (deviceTypeFromProductId (0x8217) == DeviceType::orbiselTwo);
    // Ids other than 0x8217 tried here, 0 included, fall back to orbiselOne instead of being
    // reported as unknown.
    CHECK (deviceTypeFromProductId (0) == DeviceType::orbiselOne);
    CHECK (deviceTypeFromProductId (0x8210) == DeviceType::orbiselOne);
}

TEST_CASE ("Auto-gain targets: levels, names and lookup by level")
{
    using autoGain::Target;

    // A target with the level and the name its table entry must give.
    struct Row
    {
        Target target;
        float decibels;
        const char* name;
    };

    const auto row = GENERATE (Row { Target::defaultTarget, -18.0f, "Default" },
                               Row { Target::stream, -12.0f, "Stream" },
                               Row { Target::camera, -9.0f, "Camera" });

    INFO (row.name);
    CHECK (row.target.getName() == row.name);
    CHECK (row.target.getLevel().getDecibels() == row.decibels);
    CHECK (Target::fromLevel (row.target.getLevel()) == row.target);

    // As the model stores it: decibels, read back as a gain.
    const auto stored = Model::fromStoredDecibels (Model::toStoredDecibels (row.target.getLevel()));
    // Converting to decibels and back can alter the last bits of the gain, so the lookup has to
    // accept a small difference. At -18 dB the gain is about 0.1259, and 0.1269 is already too far
    // off.
    CHECK (Target::fromLevel (stored) == row.target);

    // 0.001 away is further than the lookup tolerates.
    CHECK_FALSE (Target::fromLevel (utils::Level { row.target.getLevel().getGain() + 0.001f }).has_value());
}

TEST_CASE ("A target outside the table has no level")
{
    // The valid variants are 0 to 2, so 3 is the first value past the end.
    CHECK_THROWS_AS (autoGain::Target { static_cast<autoGain::Target::Variant> (3) }.getLevel(), std::out_of_range);
    // A gain of 1.0 is 0 dB, well above the loudest target at -9 dB.
    CHECK_FALSE (autoGain::Target::fromLevel (utils::Level { 1.0f }).has_value());
}
