/*
 * Checks the auto gain target as a value with three faces: a level, a name and an integer index.
 * It starts from the default, assigns the other two variants, then goes the opposite way, from an
 * index or a level back to a target. Both lookups return an optional, which is empty when nothing
 * matches.
 */
#include "test/Scenario.h"

#include <orbisel/AutoGainTarget.h>

using namespace utils::literals;
using orbisel::autoGain::Target;

ORBISEL_SCENARIO (choosingTheAutoGainTarget, "Auto Gain Target")
{
    GIVEN ("The default Auto Gain Target")
    {
        // Catch2 runs the scenario again for each innermost section, so every check starts with a
        // newly built default target and no assignment carries over into another branch.
        Target target;

        THEN ("The corresponding level is correct")
        {
            REQUIRE (target.getLevel() == -18_dB);
        }

        THEN ("The target's name is correct")
        {
            REQUIRE (target.getName() == "Default");
        }

        THEN ("Converting the target to an int gives the correct index")
        {
            REQUIRE (static_cast<int> (target) == 0);
        }

        WHEN ("The target is changed to Stream")
        {
            // Assigning a variant changes level, name and index together: here -18 dB, "Default"
            // and 0 become -12 dB, "Stream" and 1.
            target = Target::Variant::stream;

            THEN ("The corresponding level is correct")
            {
                REQUIRE (target.getLevel() == -12_dB);
            }

            THEN ("The target's name is correct")
            {
                REQUIRE (target.getName() == "Stream");
            }

            THEN ("Converting the target to an int gives the correct index")
            {
                REQUIRE (static_cast<int> (target) == 1);
            }
        }

        WHEN ("The target is changed to Camera")
        {
            target = Target::Variant::camera;

            THEN ("The corresponding level is correct")
            {
                REQUIRE (target.getLevel() == -9_dB);
            }

            THEN ("The target's name is correct")
            {
                REQUIRE (target.getName() == "Camera");
            }

            THEN ("Converting the target to an int gives the correct index")
            {
                REQUIRE (static_cast<int> (target) == 2);
            }
        }
    }

    GIVEN ("A valid index of one of the options")
    {
        WHEN ("We try to construct a target from the index")
        {
            const auto target = Target::fromIndex (1);

            THEN ("The target has the correct value")
            {
                // Checked before the dereference below, because reading an empty optional is
                // undefined behaviour.
                REQUIRE (target.has_value());
                REQUIRE (*target == orbisel::autoGain::Target::Variant::stream);
            }
        }
    }

    GIVEN ("An invalid index")
    {
        WHEN ("We try to construct a target from the index")
        {
            // The indices run from 0 to 2, so 3 is the first one past the end.
            const auto target = Target::fromIndex (3);

            THEN ("The target has no value")
            {
                REQUIRE (! target.has_value());
            }
        }
    }

    GIVEN ("A valid level for one of the options")
    {
        const auto level = utils::Level::fromDecibels (-9_dB, utils::Decibels { -128.0 });

        WHEN ("We try to construct a target from the index")
        {
            // The reverse of getLevel: -9 dB is the level of the camera variant, so that is the
            // target found.
            const auto target = Target::fromLevel (level);

            THEN ("The target has the correct value")
            {
                REQUIRE (target.has_value());
                REQUIRE (*target == orbisel::autoGain::Target::Variant::camera);
            }
        }
    }

    GIVEN ("An invalid level")
    {
        // -21 dB lies below all three levels (-18, -12 and -9), and the lookup is expected to give
        // nothing rather than fall back to the nearest, -18.
        const auto level = utils::Level::fromDecibels (-21_dB, utils::Decibels { -128.0 });

        WHEN ("We try to construct a target from the index")
        {
            const auto target = Target::fromLevel (level);

            THEN ("The target has no value")
            {
                REQUIRE (! target.has_value());
            }
        }
    }
}
