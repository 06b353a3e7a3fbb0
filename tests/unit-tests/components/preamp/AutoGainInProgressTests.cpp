/*
 * Checks the titles of the auto gain progress view: the panel itself has none, while its cancel
 * button must have one. Both scenarios build the view through the same two helpers, one preparing
 * a model that already holds a stub device and the other constructing the view from the model that
 * the fixture passes on.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"
#include "test/StubDevices.h"

#include <orbisel/ComponentIds.h>
#include <orbisel/preamp/AutoGainInProgress.h>

namespace
{
// The progress view of the host preamp of a two-preamp device.
std::unique_ptr<orbisel::AutoGainInProgress> makeHostAutoGainInProgress (orbisel::Model model)
{
    return std::make_unique<orbisel::AutoGainInProgress> (model, orbisel::PreampRole::host);
}

// Builds a new model on each call and registers the device before returning it, so the view is
// constructed with the device already present.
orbisel::Model makeOrbiselTwoModel()
{
    orbisel::Model model;
    test::addDevice (model, test::makeStubOrbiselTwoSpecification());
    return model;
}
} // namespace

ORBISEL_SCENARIO (autoGainInProgressHasNoTitle, "An AutoGainInProgress panel should not have a title")
{
    GIVEN ("An AutoGainInProgress panel")
    {
        test::ComponentFixture<orbisel::AutoGainInProgress> fixture (makeOrbiselTwoModel(), makeHostAutoGainInProgress);
        auto& autoGainInProgress = fixture.component;

        THEN ("The panel doesn't have a title")
        {
            REQUIRE (! test::componentHasTitle (*autoGainInProgress));
        }
    }
}

ORBISEL_SCENARIO (autoGainInProgressChildrenHaveTitles, "AutoGainInProgress child components should have titles")
{
    GIVEN ("An AutoGainInProgress")
    {
        test::ComponentFixture<orbisel::AutoGainInProgress> fixture (makeOrbiselTwoModel(), makeHostAutoGainInProgress);
        auto& autoGainInProgress = fixture.component;

        THEN ("The auto gain cancel button should have a title")
        {
            // The button is looked up by ID among the panel's direct children, so moving it into a
            // nested component would make this lookup return null.
            auto* cancelButton = autoGainInProgress->findChildWithID (orbisel::componentIds::cancelButton);
            REQUIRE (cancelButton != nullptr);
            REQUIRE (test::componentHasTitle (*cancelButton));
        }
    }
}
