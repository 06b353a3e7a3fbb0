/*
 * Checks how the main window footer and its logo appear to accessibility clients. The footer is
 * accessible but carries no title of its own, while the logo inside it must be both accessible and
 * titled. Each scenario builds its own footer in a fixture, so none depends on another having run
 * first.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/ComponentIds.h>
#include <orbisel/main-window/MainWindow.h>

ORBISEL_SCENARIO (footerIsAccessible, "The main window footer should be accessible")
{
    GIVEN ("A footer component")
    {
        test::ComponentFixture<orbisel::MainWindowFooter> fixture;
        auto& footer = fixture.component;

        THEN ("The component is accessible")
        {
            REQUIRE (test::componentIsAccessible (*footer));
        }
    }
}

ORBISEL_SCENARIO (footerHasNoTitle, "The main window footer should not have a title")
{
    GIVEN ("A footer component")
    {
        test::ComponentFixture<orbisel::MainWindowFooter> fixture;
        auto& footer = fixture.component;

        THEN ("The component does not have a title")
        {
            REQUIRE (! test::componentHasTitle (*footer));
        }
    }
}

ORBISEL_SCENARIO (footerChildrenAccessibility, "The main window footer's children should have the correct level of accessibility")
{
    GIVEN ("A footer component")
    {
        test::ComponentFixture<orbisel::MainWindowFooter> fixture;
        auto& footer = fixture.component;

        THEN ("The footer's logo should be accessible")
        {
            // In JUCE, findChildWithID searches direct children and not deeper levels, so the logo
            // has to sit directly in the footer to be found here.
            auto* logo = footer->findChildWithID (orbisel::componentIds::logo);
            REQUIRE (logo != nullptr);
            REQUIRE (test::componentIsAccessible (*logo));
        }
    }
}

ORBISEL_SCENARIO (footerChildrenHaveTitles, "The main window footer's accessible children should have titles")
{
    GIVEN ("A footer component")
    {
        test::ComponentFixture<orbisel::MainWindowFooter> fixture;
        auto& footer = fixture.component;

        THEN ("The footer's logo should have a title")
        {
            auto* logo = footer->findChildWithID (orbisel::componentIds::logo);
            // A failed REQUIRE ends the test, which keeps the dereference below from running on a
            // null logo.
            REQUIRE (logo != nullptr);
            REQUIRE (test::componentHasTitle (*logo));
        }
    }
}
