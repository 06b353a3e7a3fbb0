/*
 * Checks that the settings panel's visibility can be flipped in the model and read back, with no
 * device attached.
 */
#include "test/MockModelListener.h"
#include "test/Scenario.h"

ORBISEL_SCENARIO (changingTheSettings, "A user wants to change the settings of their application")
{
    GIVEN ("A orbisel::Model")
    {
        MockModelListener listener;
        orbisel::Model model;
        model.addListener (&listener);

        WHEN ("The visibility of the settings panel is changed in the model")
        {
            // Inverted from the current value, so the check cannot pass on the initial state.
            const auto isVisible = ! model.isSettingsPanelVisible();
            model.setSettingsPanelVisible (isVisible);

            THEN ("The model should contain the correct visibility")
            {
                REQUIRE (model.isSettingsPanelVisible() == isVisible);
            }
        }
    }
}
