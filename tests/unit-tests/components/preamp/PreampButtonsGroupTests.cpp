/*
 * Checks that a preamp button group is accessible to clients yet has no title of its own. A stub
 * device is added to the model first, then the fixture builds the group for the host preamp from
 * that model.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"
#include "test/StubDevices.h"

#include <orbisel/preamp/PreampButtonGroup.h>

ORBISEL_SCENARIO (preampButtonGroupAccessibility, "Preamp button group accessibility")
{
    GIVEN ("A preamp button group accessibility handler")
    {
        orbisel::Model deviceModel;
        test::addDevice (deviceModel, test::makeStubOrbiselOneSpecification());

        // The group's constructor needs a preamp role besides the model, so a factory supplies it.
        test::ComponentFixture<orbisel::PreampButtonGroup> fixture (deviceModel, [] (orbisel::Model model) {
            return std::make_unique<orbisel::PreampButtonGroup> (model, orbisel::PreampRole::host);
        });
        auto& group = fixture.component;

        THEN ("The button group is accessible")
        {
            REQUIRE (test::componentIsAccessible (*group));
        }

        THEN ("The button group has no title")
        {
            REQUIRE (! test::componentHasTitle (*group));
        }
    }
}
