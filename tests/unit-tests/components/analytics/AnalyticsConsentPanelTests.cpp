/*
 * Builds the panel from the analytics model of the model its fixture hands over, then checks that
 * it has no title; the fixture must stay alive as long as the panel reference is used.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/analytics/AnalyticsConsentPanel.h>

ORBISEL_SCENARIO (analyticsConsentPanelHasNoTitle, "An analytics consent panel should not have a title")
{
    GIVEN ("An analytics consent panel")
    {
        test::ComponentFixture<orbisel::AnalyticsConsentPanel> fixture ([] (orbisel::Model model) {
            return std::make_unique<orbisel::AnalyticsConsentPanel> (model.getAnalyticsModel());
        });
        auto& analyticsConsentPanel = fixture.component;

        THEN ("The panel doesn't have a title")
        {
            REQUIRE (! test::componentHasTitle (*analyticsConsentPanel));
        }
    }
}
