/*
 * Checks that a change of the inner JUCE button reaches the onClick callback set on the
 * surrounding check-box. The callback sets a local flag, which is read after the inner button has
 * been toggled.
 */
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/ComponentIds.h>
#include <orbisel/widgets/Button.h>

ORBISEL_SCENARIO (clickingACheckBox, "Clicking a checkbox")
{
    GIVEN ("A checkbox with an onClick callback")
    {
        test::ComponentFixture<orbisel::CheckBox> fixture;
        auto& checkBox = fixture.component;

        bool onClickWasCalled = false;
        checkBox->onClick = [&onClickWasCalled] { onClickWasCalled = true; };

        AND_GIVEN ("The internal JUCE button")
        {
            auto* buttonChild = checkBox->findChildWithID (orbisel::componentIds::button);
            REQUIRE (buttonChild != nullptr);

            // The lookup returns a plain Component, and setToggleState belongs to juce::Button.
            // The cast gives null if the child is of another type, which the next check catches.
            auto* button = dynamic_cast<juce::Button*> (buttonChild);
            REQUIRE (button != nullptr);

            WHEN ("The button is clicked")
            {
                // A synchronous toggle sends the click notification before the call returns.
                button->setToggleState (true, juce::sendNotificationSync);

                THEN ("The onClick callback is called")
                {
                    REQUIRE (onClickWasCalled);
                }
            }
        }
    }
}
