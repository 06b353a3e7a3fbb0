/*
 * Checks that the analytics consent component is accessible but has no title. The two THEN
 * sections run separately, each with a newly built component.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/settings/AnalyticsConsentComponent.h>

ORBISEL_SCENARIO (analyticsConsentComponentIsAccessible, "The analytics consent component should be accessible")
{
    GIVEN ("An analytics consent component")
    {
        // The component is constructed from the analytics part of the model, so the factory
        // extracts that from the model the fixture passes in.
        test::ComponentFixture<orbisel::AnalyticsConsentComponent> fixture ([] (orbisel::Model model) {
            return std::make_unique<orbisel::AnalyticsConsentComponent> (model.getAnalyticsModel());
        });
        auto& analyticsConsent = fixture.component;

        THEN ("The component is accessible")
        {
            REQUIRE (test::componentIsAccessible (*analyticsConsent));
        }

        THEN ("The component doesn't have a title")
        {
            REQUIRE (! test::componentHasTitle (*analyticsConsent));
        }
    }
}
