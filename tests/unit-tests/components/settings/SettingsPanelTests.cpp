/*
 * Checks that the settings panel as a whole is accessible to clients, building it through a
 * factory that passes the fixture's model to the panel's constructor.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/settings/SettingsPanel.h>

ORBISEL_SCENARIO (settingsPanelIsAccessible, "The settings panel should be accessible")
{
    GIVEN ("A settings panel")
    {
        test::ComponentFixture<orbisel::SettingsPanel> fixture ([] (orbisel::Model model) {
            return std::make_unique<orbisel::SettingsPanel> (model);
        });
        auto& settingsPanel = fixture.component;

        THEN ("The panel is accessible")
        {
            REQUIRE (test::componentIsAccessible (*settingsPanel));
        }
    }
}
