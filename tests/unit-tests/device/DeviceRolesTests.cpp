/*
 * Checks the conversions between preamp or mixer channel roles and their indices and names. The
 * fromIndex and fromName lookups return an optional, which is empty when nothing matches, and a
 * role converts back through a cast to int or getName. For both role types, a valid value is taken
 * there and back, and an invalid one must give no role.
 */
#include "test/Scenario.h"

#include <orbisel/Roles.h>

ORBISEL_SCENARIO (enumeratingPreamps, "Enumerating preamps")
{
    GIVEN ("A valid preamp index")
    {
        const int preampIndex = 0;

        WHEN ("A preamp role is requested for the given index")
        {
            // Traced through: index 0 gives the host role, and casting that role to int gives 0
            // again.
            const auto role = orbisel::PreampRole::fromIndex (preampIndex);

            THEN ("A valid role was received")
            {
                REQUIRE (role.has_value());
                // The expected role is built directly from its enumerator, so the check doesn't
                // compare the lookup with itself.
                REQUIRE (*role == orbisel::PreampRole { orbisel::PreampRole::RoleVariant::host });
            }

            AND_WHEN ("The role is converted back to an index")
            {
                // Checked again because the THEN section above isn't entered in the run that
                // reaches this point, and dereferencing an empty optional is undefined behaviour.
                REQUIRE (role.has_value());
                const auto index = static_cast<int> (*role);

                THEN ("The converted index matches the original")
                {
                    REQUIRE (index == preampIndex);
                }
            }
        }
    }

    GIVEN ("An invalid preamp index")
    {
        WHEN ("A preamp role is requested for the given index")
        {
            // An index far beyond the preamps must give an empty optional, not a role clamped to
            // the nearest valid one.
            const auto role = orbisel::PreampRole::fromIndex (118118);

            THEN ("No role was received")
            {
                REQUIRE (! role.has_value());
            }
        }
    }

    GIVEN ("A valid preamp name")
    {
        // Names are matched as spelled here, with the capital letter; the lower-case form is
        // rejected further down.
        const juce::String preampName { "Guest" };

        WHEN ("A preamp role is requested for the given name")
        {
            const auto role = orbisel::PreampRole::fromName (preampName);

            THEN ("A valid role was received")
            {
                REQUIRE (role.has_value());
                REQUIRE (*role == orbisel::PreampRole { orbisel::PreampRole::RoleVariant::guest });
            }

            AND_WHEN ("The role is converted back to its name")
            {
                REQUIRE (role.has_value());
                // Traced through: "Guest" gives the guest role, whose getName returns "Guest"
                // again.
                const auto name = role->getName();

                THEN ("The converted name matches the original")
                {
                    REQUIRE (name == preampName);
                }
            }
        }
    }

    GIVEN ("An invalid preamp name")
    {
        WHEN ("A preamp role is requested for the given name")
        {
            // Differs from "Guest" only in letter case.
            const auto role = orbisel::PreampRole::fromName ("guest");

            THEN ("No role was received")
            {
                REQUIRE (! role.has_value());
            }
        }
    }
}

// Repeats the preamp checks for mixer channels, which have their own set of indices and names.
ORBISEL_SCENARIO (enumeratingMixerChannels, "Enumerating mixer channels")
{
    GIVEN ("A valid mixer channel index")
    {
        // Index 6 stands for the showMix channel. Inserting or reordering channels before it would
        // change the index and fail this section.
        const int channelIndex = 6;

        WHEN ("A mixer channel role is requested for the given index")
        {
            const auto role = orbisel::MixerChannelRole::fromIndex (channelIndex);

            THEN ("A valid role was received")
            {
                REQUIRE (role.has_value());
                REQUIRE (*role == orbisel::MixerChannelRole { orbisel::MixerChannelRole::RoleVariant::showMix });
            }

            AND_WHEN ("The role is converted back to an index")
            {
                REQUIRE (role.has_value());
                const auto index = static_cast<int> (*role);

                THEN ("The converted index matches the original")
                {
                    REQUIRE (index == channelIndex);
                }
            }
        }
    }

    GIVEN ("An invalid mixer channel index")
    {
        WHEN ("A mixer channel role is requested for the given index")
        {
            // Out of range for the mixer channels, so the lookup has to report that there is no
            // such role.
            const auto role = orbisel::MixerChannelRole::fromIndex (2048);

            THEN ("No role was received")
            {
                REQUIRE (! role.has_value());
            }
        }
    }

    GIVEN ("A valid mixer channel name")
    {
        // The lookup uses the name with its space, "Loopback 1", and not the spelling of the
        // enumerator, loopback1.
        const juce::String channelName { "Loopback 1" };

        WHEN ("A mixer channel role is requested for the given name")
        {
            const auto role = orbisel::MixerChannelRole::fromName (channelName);

            THEN ("A valid role was received")
            {
                REQUIRE (role.has_value());
                REQUIRE (*role == orbisel::MixerChannelRole { orbisel::MixerChannelRole::RoleVariant::loopback1 });
            }

            AND_WHEN ("The role is converted back to its name")
            {
                // Guards the arrow access below, which is undefined on an empty optional.
                REQUIRE (role.has_value());
                const auto name = role->getName();

                THEN ("The converted name matches the original")
                {
                    REQUIRE (name == channelName);
                }
            }
        }
    }

    GIVEN ("An invalid mixer channel name")
    {
        WHEN ("A mixer channel role is requested for the given name")
        {
            // A name that belongs to no channel gives an empty optional, so callers have to test
            // the result before using it.
            const auto role = orbisel::MixerChannelRole::fromName ("Llangattock");

            THEN ("No role was received")
            {
                REQUIRE (! role.has_value());
            }
        }
    }
}
