#include "test/ComponentFixture.h"
#include "test/Scenario.h"
#include "test/StubDevices.h"

#include <orbisel/main-window/MainWindowHeader.h>

ORBISEL_SCENARIO (constructingAMainWindowHeader, "Constructing a main window header")
{
    GIVEN ("A model with a device, whose headphones are not muted")
    {
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselOneSpecification());
        model.setHeadphonesMuted (false);

        WHEN ("A header is constructed")
        {
            // The header hears the known specification at once and refreshes its mute buttons.
            test::ComponentFixture<orbisel::MainWindowHeader> fixture (model, [] (orbisel::Model headerModel) {
                return std::make_unique<orbisel::MainWindowHeader> (headerModel);
            });

            THEN ("The headphones are still not muted")
            {
                // The report quotes the expression as written.
                // clang-format off
                REQUIRE_FALSE (model.headphonesMuted ());
                // clang-format on
            }
        }
    }
}
