/*
 * Checks which routes getMixerLevels yields for a channel role on the two mixer layouts, in what
 * order and at what level. A layout, a role and a level go through getCheckedMixerLevels, and the
 * THEN sections compare the result by position, so the order of the entries is part of what is
 * tested. Mono roles feed their one channel to several mixes 3 dB down, while stereo roles
 * alternate two neighbouring channels and keep the level as given. Each THEN runs in its own pass
 * from the top of the scenario, so layout and levels are rebuilt for it.
 */
#include "test/CheckedVector.h"
#include "test/Scenario.h"

#include <orbisel/OrbiselDevice.h>

namespace
{
using orbisel::MixerChannelRole;
using MixerLevels = test::CheckedVector<orbisel::MixerLevel>;

// The floor used wherever this file turns decibels into a Level. It lies well below the quietest
// level under test, -69 dB for the external input of the Orbisel Two, so no tested value is near
// it. threeDecibelsBelow needs this same -128 to land on the exact float.
const utils::Decibels silenceFloor { -128.0 };

// The product id is all that makeMixerLayout needs, so the routing can be tested without a model
// or a connected device. The same holds for the Orbisel Two helper below.
orbisel::MixerLayout createOrbiselOneMixerLayout()
{
    return orbisel::makeMixerLayout (orbisel::deviceConstants::orbiselOneProductId);
}

orbisel::MixerLayout createOrbiselTwoMixerLayout()
{
    return orbisel::makeMixerLayout (orbisel::deviceConstants::orbiselTwoProductId);
}

// Wraps the result of getMixerLevels in a CheckedVector, so the indexing in the sections below
// goes through that type. This matters because the size check sits in a THEN of its own: a section
// that reads mixerLevels[5] has not first tested in its own pass that there are six entries.
MixerLevels getCheckedMixerLevels (const orbisel::MixerLayout& layout, MixerChannelRole role, utils::Level level)
{
    return MixerLevels { orbisel::getMixerLevels (layout, role, level) };
}

/** What each route of a mono source carries: the level 3 dB down, reached through the level's
    own decibel reading (single precision, floor -128), so the two are the very same float. */
utils::Level threeDecibelsBelow (utils::Level level)
{
    // The loops compare with == and no tolerance, so the expected value has to take the same steps
    // in the same precision. Scaling the level by a rounded factor such as 0.708 would come close,
    // but could differ in the last bits and fail.
    return utils::Level::fromDecibels (utils::Decibels { level.getDecibels() - 3.0f }, silenceFloor);
}
} // namespace

ORBISEL_SCENARIO (gettingMixerLevels, "Getting mixer levels to set on a device")
{
    GIVEN ("A Orbisel One mixer layout")
    {
        const auto layout = createOrbiselOneMixerLayout();

        WHEN ("We get the host mixer levels")
        {
            // Read as an amplitude gain, 0.5 is about -6.02 dB, so each route should carry about
            // -9.02 dB, a gain near 0.354.
            const utils::Level level { 0.5f };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::host }, level);

            THEN ("There should be 6 mixer levels")
            {
                REQUIRE (mixerLevels.size() == 6);
            }

            THEN ("Each mixer level should have a channel index of 0")
            {
                // The host is a mono source on channel 0, so the channel stays the same while the
                // mix changes. CAPTURE adds the index to a failure message; without it a failed
                // REQUIRE would not tell which entry was wrong.
                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == 0);
                }
            }

            THEN ("Each mixer level should have a level 3dB lower than the one given")
            {
                const auto expectedMixerLevel = threeDecibelsBelow (level);

                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].level == expectedMixerLevel);
                }
            }

            // For the host, the entry at position i goes to mix i, so the six entries cover mixes
            // 0 to 5. With one section per position, a wrong entry does not keep the other
            // positions from being checked.
            THEN ("The first mixer level should have a mix index of 0")
            {
                REQUIRE (mixerLevels[0].route.mix == 0);
            }

            THEN ("The second mixer level should have a mix index of 1")
            {
                REQUIRE (mixerLevels[1].route.mix == 1);
            }

            THEN ("The third mixer level should have a mix index of 2")
            {
                REQUIRE (mixerLevels[2].route.mix == 2);
            }

            THEN ("The fourth mixer level should have a mix index of 3")
            {
                REQUIRE (mixerLevels[3].route.mix == 3);
            }

            THEN ("The fifth mixer level should have a mix index of 4")
            {
                REQUIRE (mixerLevels[4].route.mix == 4);
            }

            THEN ("The sixth mixer level should have a mix index of 5")
            {
                REQUIRE (mixerLevels[5].route.mix == 5);
            }
        }

        // On this layout the aux role is mono: its single channel 1 follows the host's channel 0,
        // and its level drops by 3 dB. On the Orbisel Two the same role is stereo and keeps its
        // level, so the expectations cannot be shared between the two layouts.
        WHEN ("We get the external mixer levels")
        {
            const utils::Level level { 0.8f };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::aux }, level);

            THEN ("There should be 4 mixer levels")
            {
                REQUIRE (mixerLevels.size() == 4);
            }

            THEN ("Each mixer level should have a channel index of 1")
            {
                for (std::size_t i = 0; i < 4; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == 1);
                }
            }

            THEN ("Each mixer level should have a level 3dB lower than the one given")
            {
                // As an amplitude gain, 0.8 is about -1.94 dB, which makes the expected level
                // about -4.94 dB, or a gain near 0.566.
                const auto expectedMixerLevel = threeDecibelsBelow (level);

                for (std::size_t i = 0; i < 4; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].level == expectedMixerLevel);
                }
            }

            THEN ("The first mixer level should have a mix index of 0")
            {
                REQUIRE (mixerLevels[0].route.mix == 0);
            }

            THEN ("The second mixer level should have a mix index of 1")
            {
                REQUIRE (mixerLevels[1].route.mix == 1);
            }
        }

        WHEN ("We get the loopback1 mixer levels")
        {
            // The level starts out in decibels here and is turned into a Level for the call, so
            // the result can be compared with the original decibel value. At -5.3 it is far above
            // the floor.
            const utils::Decibels loopbackOneMixerLevel { -5.3 };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::loopback1 }, utils::Level::fromDecibels (loopbackOneMixerLevel, silenceFloor));

            THEN ("There should be 4 mixer levels")
            {
                REQUIRE (mixerLevels.size() == 4);
            }

            THEN ("The channel indices should be correct for stereo routing")
            {
                // A stereo source has one channel per side, and the entries alternate between
                // them. Together with the mix indices below, channel 2 goes to mixes 0 and 2 and
                // channel 3 to mixes 1 and 3, so each side stays on mixes of the same parity.
                const int channelIndices[] { 2, 3, 2, 3 };

                for (std::size_t i = 0; i < 4; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == channelIndices[i]);
                }
            }

            THEN ("Each mixer level should have the same level as the one given")
            {
                for (std::size_t i = 0; i < 4; ++i)
                {
                    CAPTURE (i);
                    // This compares a Level with a Decibels value, unlike the host check, which
                    // compares two Levels. It therefore also depends on -5.3 surviving the
                    // conversion between the two types. There is no 3 dB drop, as each side of a
                    // stereo source has its own channel.
                    REQUIRE (mixerLevels[i].level == loopbackOneMixerLevel);
                }
            }

            THEN ("The first mixer level should have a mix index of 0")
            {
                REQUIRE (mixerLevels[0].route.mix == 0);
            }

            THEN ("The second mixer level should have a mix index of 1")
            {
                REQUIRE (mixerLevels[1].route.mix == 1);
            }

            THEN ("The third mixer level should have a mix index of 2")
            {
                REQUIRE (mixerLevels[2].route.mix == 2);
            }

            THEN ("The fourth mixer level should have a mix index of 3")
            {
                REQUIRE (mixerLevels[3].route.mix == 3);
            }
        }

        WHEN ("We get the loopback2 mixer levels")
        {
            const utils::Decibels loopbackTwoMixerLevel { -3.5 };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::loopback2 }, utils::Level::fromDecibels (loopbackTwoMixerLevel, silenceFloor));

            THEN ("There should be 6 mixer levels")
            {
                REQUIRE (mixerLevels.size() == 6);
            }

            THEN ("The channel indices should be correct for stereo routing")
            {
                // Loopback2 uses the channel pair right after the 2 and 3 of loopback1. In full,
                // the channels of this layout are 0 for host, 1 for aux, 2 and 3 for loopback1,
                // and 4 and 5 for loopback2.
                const int channelIndices[] { 4, 5, 4, 5 };

                for (std::size_t i = 0; i < 4; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == channelIndices[i]);
                }
            }

            THEN ("Each mixer level should have the same level as the one given")
            {
                for (std::size_t i = 0; i < 4; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].level == loopbackTwoMixerLevel);
                }
            }

            THEN ("The first mixer mixer level should have a mix index of 0")
            {
                REQUIRE (mixerLevels[0].route.mix == 0);
            }

            THEN ("The second mixer mixer level should have a mix index of 1")
            {
                REQUIRE (mixerLevels[1].route.mix == 1);
            }

            THEN ("The third mixer mixer level should have a mix index of 2")
            {
                REQUIRE (mixerLevels[2].route.mix == 2);
            }

            THEN ("The fourth mixer mixer level should have a mix index of 3")
            {
                REQUIRE (mixerLevels[3].route.mix == 3);
            }
        }
    }

    // This layout has two mono roles, host on channel 0 and guest on channel 1, followed by four
    // stereo pairs: aux on 2 and 3, Bluetooth on 4 and 5, loopback1 on 6 and 7, and loopback2 on 8
    // and 9. Moving one role to another channel would shift the expectations of those after it.
    GIVEN ("A Orbisel Two mixer layout")
    {
        const auto layout = createOrbiselTwoMixerLayout();

        WHEN ("We get the host mixer levels")
        {
            const utils::Level level { 0.3f };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::host }, level);

            THEN ("There should be 8 mixer levels")
            {
                REQUIRE (mixerLevels.size() == 8);
            }

            THEN ("Each mixer level should have a channel index of 0")
            {
                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == 0);
                }
            }

            THEN ("Each mixer level should have a level 3dB lower than the one given")
            {
                // As an amplitude gain, 0.3 is about -10.46 dB, so the expected level is about
                // -13.46 dB, or a gain near 0.212.
                const auto expectedMixerLevel = threeDecibelsBelow (level);

                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].level == expectedMixerLevel);
                }
            }

            THEN ("The mixer levels should have the correct mix indices")
            {
                // The host reaches all eight mixes with no gaps, so the position doubles as the
                // mix index. The cast turns the unsigned loop index into an int, the type the
                // index tables in this file use as well.
                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.mix == static_cast<int> (i));
                }
            }
        }

        // The guest follows the same rules as the host, with one mono channel, eight mixes in
        // order and a 3 dB drop; just the channel differs. For 0.42, about -7.54 dB, the routes
        // should carry about -10.54 dB.
        WHEN ("We get the guest mixer levels")
        {
            const utils::Level level { 0.42f };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::guest }, level);

            THEN ("There should be 8 levels")
            {
                REQUIRE (mixerLevels.size() == 8);
            }

            THEN ("Each mixer level should have a channel index of 1")
            {
                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == 1);
                }
            }

            THEN ("Each mixer level should have a level 3dB lower than the one given")
            {
                const auto expectedMixerLevel = threeDecibelsBelow (level);

                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].level == expectedMixerLevel);
                }
            }

            THEN ("The mixer levels should have the correct mix indices")
            {
                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.mix == static_cast<int> (i));
                }
            }
        }

        WHEN ("We get the external mixer levels")
        {
            // A very quiet level that is still 59 dB above the floor, so it has to come back as
            // -69 dB and not as silence.
            const utils::Decibels externalMixerLevel { -69.0 };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::aux }, utils::Level::fromDecibels (externalMixerLevel, silenceFloor));

            THEN ("There should be 6 levels")
            {
                REQUIRE (mixerLevels.size() == 6);
            }

            THEN ("The channel indices should be correct for stereo routing")
            {
                // Three left and right pairs, one for each pair of mixes in the table of mix
                // indices below. Both tables are read by the same position, so they have to be
                // changed together.
                const int channelIndices[] { 2, 3, 2, 3, 2, 3 };

                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == channelIndices[i]);
                }
            }

            THEN ("Each mixer level should have the same level than the one given")
            {
                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].level == externalMixerLevel);
                }
            }

            THEN ("The mixer levels should have the correct mix indices")
            {
                // Mixes 2 and 3 are left out: they get no route from the aux role. Position and
                // mix index part ways after the first pair, so entry 2 sends channel 2 to mix 4
                // and entry 3 sends channel 3 to mix 5.
                const int mixIndices[] { 0, 1, 4, 5, 6, 7 };

                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.mix == mixIndices[i]);
                }
            }
        }

        WHEN ("The Bluetooth mixer levels are generated")
        {
            const utils::Level bluetoothMixerLevel { 0.9f };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::bluetooth }, bluetoothMixerLevel);

            THEN ("There should be 6 levels")
            {
                REQUIRE (mixerLevels.size() == 6);
            }

            THEN ("The channel indices should be correct for stereo routing")
            {
                const int channelIndices[] { 4, 5, 4, 5, 4, 5 };

                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == channelIndices[i]);
                }
            }

            THEN ("Each mixer level should have the same level than the one given")
            {
                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    // Bluetooth is stereo, so 0.9 has to come back unchanged. Both sides are
                    // Levels here, and no decibel conversion is involved in the comparison.
                    REQUIRE (mixerLevels[i].level == bluetoothMixerLevel);
                }
            }

            THEN ("The mix indices should be 0,1,2,3,6,7")
            {
                // The gap is at mixes 4 and 5 for this role. Entry 3 still sends channel 5 to mix
                // 3, but entry 4 jumps ahead and sends channel 4 to mix 6.
                const int mixIndices[] { 0, 1, 2, 3, 6, 7 };

                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.mix == mixIndices[i]);
                }
            }
        }

        WHEN ("The Loopback1 mixer levels are generated")
        {
            const utils::Level loopbackOneMixerLevel { 0.1337f };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::loopback1 }, loopbackOneMixerLevel);

            THEN ("There should be 6 levels")
            {
                REQUIRE (mixerLevels.size() == 6);
            }

            THEN ("The channel indices should be correct for stereo routing")
            {
                const int channelIndices[] { 6, 7, 6, 7, 6, 7 };

                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == channelIndices[i]);
                }
            }

            THEN ("Each mixer level should have the same level we started with")
            {
                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].level == loopbackOneMixerLevel);
                }
            }

            // Loopback1 leaves out the last pair, mixes 6 and 7. As the gap is at the end, the
            // position still equals the mix index: entry 5 sends channel 7 to mix 5.
            THEN ("The mix indices should be 0,1,2,3,4,5")
            {
                for (std::size_t i = 0; i < 6; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.mix == static_cast<int> (i));
                }
            }
        }

        WHEN ("The Loopback2 mixer levels are generated")
        {
            const utils::Level loopbackTwoMixerLevel { 0.1337f };
            const auto mixerLevels = getCheckedMixerLevels (layout, MixerChannelRole { MixerChannelRole::loopback2 }, loopbackTwoMixerLevel);

            THEN ("There should be 8 levels")
            {
                REQUIRE (mixerLevels.size() == 8);
            }

            THEN ("The channel indices should be correct for stereo routing")
            {
                // Loopback2 is the one stereo role here that reaches all eight mixes, hence four
                // pairs instead of three. The last entry, at position 7, sends channel 9 to mix 7.
                const int channelIndices[] { 8, 9, 8, 9, 8, 9, 8, 9 };

                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.channel == channelIndices[i]);
                }
            }

            THEN ("Each mixer level should have the same level than the one given")
            {
                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].level == loopbackTwoMixerLevel);
                }
            }

            THEN ("The mix indices should be 0,1,2,3,4,5,6,7")
            {
                for (std::size_t i = 0; i < 8; ++i)
                {
                    CAPTURE (i);
                    REQUIRE (mixerLevels[i].route.mix == static_cast<int> (i));
                }
            }
        }
    }
}
