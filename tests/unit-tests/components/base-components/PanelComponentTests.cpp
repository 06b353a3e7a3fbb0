/*
 * Checks which parts of a panel are exposed to accessibility clients: the header button is, while
 * the title label is not, with or without title text. Each scenario builds a stub panel in a
 * fixture, finds the child by its component ID and hands it to the accessibility helper. The null
 * check before each dereference ends the test at once if the child is missing.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"
#include "test/StubComponents.h"

#include <orbisel/ComponentIds.h>

ORBISEL_SCENARIO (panelHeaderButtonIsAccessible, "A panel component's header button should be accessible")
{
    GIVEN ("A stub panel")
    {
        test::ComponentFixture<test::StubPanel> fixture;
        auto& panel = fixture.component;

        THEN ("The panel's header button is accessible")
        {
            auto* button = panel->findChildWithID (orbisel::componentIds::headerButton);
            REQUIRE (button != nullptr);
            REQUIRE (test::componentIsAccessible (*button));
        }
    }
}

ORBISEL_SCENARIO (panelTitleLabelIsNotAccessible, "A panel component's title label should not be accessible")
{
    GIVEN ("A stub panel")
    {
        test::ComponentFixture<test::StubPanel> fixture;
        auto& panel = fixture.component;

        THEN ("The panel's title label is not accessible")
        {
            auto* title = panel->findChildWithID (orbisel::componentIds::titleLabel);
            REQUIRE (title != nullptr);
            REQUIRE (! test::componentIsAccessible (*title));
        }

        WHEN ("The panel's title text is set to 'ABC'")
        {
            // Repeats the check for a label that has text to show, since the section above tests
            // it before this test sets a title.
            panel->setTitle ("ABC");

            THEN ("The panel's title label is not accessible")
            {
                auto* title = panel->findChildWithID (orbisel::componentIds::titleLabel);
                REQUIRE (title != nullptr);
                REQUIRE (! test::componentIsAccessible (*title));
            }
        }
    }
}
