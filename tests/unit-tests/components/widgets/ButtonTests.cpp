/*
 * Checks what accessibility clients see of the button widgets. A button is an outer component
 * wrapping an inner JUCE button: the outer one reports the ignored role, the inner one is
 * accessible, and the label and icon are hidden. Further sections build specific kinds of button
 * and compare the role that the inner button reports.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/ComponentIds.h>
#include <orbisel/widgets/Button.h>

namespace
{
// Adds nothing to the base class, so the sections that use it test what Button itself provides,
// apart from any specific kind of button.
class ConcreteButton : public orbisel::Button
{
};

// Returns a pointer the caller doesn't own, or null if no direct child has the ID. Callers
// therefore check the result with REQUIRE before dereferencing it.
juce::Component* findInnerButton (orbisel::Button& button)
{
    return button.findChildWithID (orbisel::componentIds::button);
}
} // namespace

ORBISEL_SCENARIO (accessibilityOfButtons, "Accessibility of Orbisel's buttons")
{
    GIVEN ("A button")
    {
        test::ComponentFixture<ConcreteButton> fixture;
        auto& button = fixture.component;

        THEN ("The button is ignored by accessibility clients")
        {
            // In JUCE an ignored component is skipped while its children can still be exposed.
            // Making the wrapper inaccessible with setAccessible (false) would hide the inner
            // button as well.
            REQUIRE (test::getComponentAccessibilityRole (*button) == juce::AccessibilityRole::ignored);
        }

        THEN ("The button's internal wrapped button is accessible")
        {
            auto* innerButton = findInnerButton (*button);
            REQUIRE (innerButton != nullptr);
            REQUIRE (test::componentIsAccessible (*innerButton));
        }

        WHEN ("The button has some text content")
        {
            // The label is tested with text set, when it has content that a client could otherwise
            // read out separately from the inner button.
            button->setText ("Some text for the button to show.");

            THEN ("The button's label is not accessible")
            {
                auto* label = button->findChildWithID (orbisel::componentIds::label);
                REQUIRE (label != nullptr);
                REQUIRE_FALSE (test::componentIsAccessible (*label));
            }
        }

        WHEN ("The button has an icon")
        {
            // The icon is a parsed SVG element: a circle of radius 5 centred on (5, 5), which
            // spans 0 to 10 on both axes.
            button->setIcon (juce::parseXML (R"(
                <svg xmlns="http://www.w3.org/2000/svg">
                    <circle cx="5" cy="5" r="5"/>
                </svg>
            )"));

            THEN ("The button's icon is not accessible")
            {
                auto* icon = button->findChildWithID (orbisel::componentIds::icon);
                REQUIRE (icon != nullptr);
                REQUIRE_FALSE (test::componentIsAccessible (*icon));
            }
        }
    }

    GIVEN ("A toggle button")
    {
        test::ComponentFixture<orbisel::ToggleButton> fixture;
        auto& button = fixture.component;

        THEN ("The button's internal button reports to accessibility clients as a toggle-button")
        {
            auto* innerButton = findInnerButton (*button);
            REQUIRE (innerButton != nullptr);
            // The role is read from the inner button, as the wrapper isn't what clients interact
            // with.
            REQUIRE (test::getComponentAccessibilityRole (*innerButton) == juce::AccessibilityRole::toggleButton);
        }
    }

    GIVEN ("A push button")
    {
        test::ComponentFixture<orbisel::PushButton> fixture;
        auto& button = fixture.component;

        THEN ("The button's internal button reports to accessibility clients as a button")
        {
            auto* innerButton = findInnerButton (*button);
            REQUIRE (innerButton != nullptr);
            REQUIRE (test::getComponentAccessibilityRole (*innerButton) == juce::AccessibilityRole::button);
        }
    }

    GIVEN ("A hyperlink")
    {
        test::ComponentFixture<orbisel::HyperlinkButton> fixture;
        auto& button = fixture.component;

        THEN ("The button's internal button reports to accessibility clients as a button")
        {
            auto* innerButton = findInnerButton (*button);
            REQUIRE (innerButton != nullptr);
            REQUIRE (test::getComponentAccessibilityRole (*innerButton) == juce::AccessibilityRole::hyperlink);
        }
    }

    GIVEN ("A check-box")
    {
        // A check-box is expected to report the same role as a toggle button, not a role of its
        // own.
        test::ComponentFixture<orbisel::CheckBox> fixture;
        auto& button = fixture.component;

        THEN ("The button's internal button reports to accessibility clients as a toggle-button")
        {
            auto* innerButton = findInnerButton (*button);
            REQUIRE (innerButton != nullptr);
            REQUIRE (test::getComponentAccessibilityRole (*innerButton) == juce::AccessibilityRole::toggleButton);
        }
    }
}
