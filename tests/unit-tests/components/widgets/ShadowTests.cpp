/*
 * Checks that outer and inner shadows are hidden from accessibility clients. A shadow is built
 * around a followed component and joins whichever parent that component is added to, so the test
 * adds only the followed component and then finds the shadow by its child index.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/widgets/ShadowComponent.h>

ORBISEL_SCENARIO (shadowsAreNotAccessible, "Shadows should not be accessible")
{
    GIVEN ("An outer shadow component")
    {
        juce::Component followedComponent;
        orbisel::OuterShadowComponent shadow { followedComponent };
        test::ComponentFixture<juce::Component> fixture;
        auto& dummyParent = fixture.component;

        // The shadow joins the new parent directly behind the followed component.
        dummyParent->addChildComponent (followedComponent);

        THEN ("The shadow is not accessible")
        {
            // JUCE orders children from back to front, so the outer shadow is at index 0 and the
            // followed component at index 1. The count confirms that the shadow has joined before
            // it is dereferenced.
            REQUIRE (dummyParent->getNumChildComponents() == 2);
            REQUIRE (! test::componentIsAccessible (*dummyParent->getChildComponent (0)));
        }
    }

    GIVEN ("An inner shadow component")
    {
        juce::Component followedComponent;
        orbisel::InnerShadowComponent shadow { followedComponent };
        test::ComponentFixture<juce::Component> fixture;
        auto& dummyParent = fixture.component;

        // The shadow joins the new parent directly in front of the followed component.
        dummyParent->addChildComponent (followedComponent);

        THEN ("The shadow is not accessible")
        {
            // The order is reversed here: the followed component is at index 0 and the inner
            // shadow at index 1.
            REQUIRE (dummyParent->getNumChildComponents() == 2);
            REQUIRE (! test::componentIsAccessible (*dummyParent->getChildComponent (1)));
        }
    }
}
