/*
 * Checks that the version string produced by the build from the firmware images reaches the
 * application non-empty; its format and value are not tested, so new images need no change here.
 */
#include "test/Scenario.h"

#include <orbisel/ModelConstants.h>

ORBISEL_SCENARIO (generatingTheFirmwareVersion, "The firmware version is generated from the firmware images when the application is built")
{
    GIVEN ("The firmware images built into the application")
    {
        WHEN ("The application reads the firmware version the build generated from them")
        {
            THEN ("The version string is not empty")
            {
                REQUIRE (orbisel::firmwareConstant::embeddedFirmwareVersion.isNotEmpty());
            }
        }
    }
}
