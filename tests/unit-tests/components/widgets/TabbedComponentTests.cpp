#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/base-components/TabbedComponent.h>

ORBISEL_SCENARIO (tabBarChildrenAreNotAccessible, "A tabbed component's button bar's children should not be accessible")
{
    GIVEN ("A tabbed component")
    {
        test::ComponentFixture<orbisel::TabbedComponent> fixture;
        auto& tabbedComponent = fixture.component;

        THEN ("The component's button bar's children are not accessible")
        {
            // A new bar holds one child, the backdrop behind the front tab: without it the loop
            // below would check nothing.
            REQUIRE (tabbedComponent->getTabbedButtonBar().getNumChildComponents() == 1);
            for (auto* child : tabbedComponent->getTabbedButtonBar().getChildren())
                REQUIRE_FALSE (test::componentIsAccessible (*child));
        }
    }
}
