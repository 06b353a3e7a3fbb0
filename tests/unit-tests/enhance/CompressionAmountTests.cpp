/*
 * Checks that a percentage survives the trip into a CompressionAmount and back unchanged, with
 * exact equality and no tolerance.
 */
#include "test/Scenario.h"

#include <orbisel/EnhancePresets.h>
#include <utils/Bounded.h>

ORBISEL_SCENARIO (convertingCompressionAmounts, "Compression Amounts can be converted between percentages and parameters")
{
    GIVEN ("A Percentage value")
    {
        const auto percentage = utils::Percentage::create (90.0f);
        // create returns an optional, so this has to hold before the value is dereferenced below;
        // a failed REQUIRE ends the pass here.
        REQUIRE (percentage.has_value());

        WHEN ("The percentage is converted to a compression amount")
        {
            const orbisel::enhance::CompressionAmount amount { *percentage };

            AND_WHEN ("The compression amount is converted back to a percentage")
            {
                const auto convertedPercentage = amount.getValue();

                THEN ("The converted percentage matches the original")
                {
                    REQUIRE (convertedPercentage == percentage);
                }
            }
        }
    }
}
