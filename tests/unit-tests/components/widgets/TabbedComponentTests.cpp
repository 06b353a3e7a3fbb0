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
            for (auto* child : tabbedComponent->getTabbedButtonBar().getChildren())
                REQUIRE_FALSE (test::componentIsAccessible (*child));
        }
    }
}
