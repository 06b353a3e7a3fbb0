/*
 * Checks that the label inside a tab button is hidden from accessibility clients. A tab button
 * needs a bar to belong to, so a first fixture builds a JUCE bar and a second builds the button
 * from it.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/base-components/TabbedComponent.h>

ORBISEL_SCENARIO (tabButtonChildrenAreNotAccessible, "A tab button's children should not be accessible")
{
    GIVEN ("A tab button")
    {
        test::ComponentFixture<juce::TabbedButtonBar> barFixture ([] (orbisel::Model) {
            return std::make_unique<juce::TabbedButtonBar> (juce::TabbedButtonBar::TabsAtTop);
        });

        // The button is given the bar by reference, so barFixture has to be declared first: it is
        // then ready when the button is built and is destroyed after it.
        test::ComponentFixture<orbisel::TabButton> fixture ([&barFixture] (orbisel::Model) {
            return std::make_unique<orbisel::TabButton> ("Test Tab Button", *barFixture.component);
        });
        auto& tabButton = fixture.component;

        THEN ("None of the button's children are accessible")
        {
            // The button's one child is its label: without it the loop below would check nothing.
            REQUIRE (tabButton->getNumChildComponents() == 1);
            for (auto* child : tabButton->getChildren())
                REQUIRE_FALSE (test::componentIsAccessible (*child));
        }
    }
}
