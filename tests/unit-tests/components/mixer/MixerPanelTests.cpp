/*
 * Checks that a mixer panel has a title for accessibility clients as soon as it is built.
 */
#include "test/Accessibility.h"
#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/mixer/MixPanel.h>

namespace
{
// Adds nothing and declares no constructor, so the title checked below has to come from MixPanel
// itself.
class ConcreteMixer : public orbisel::MixPanel
{
};
} // namespace

ORBISEL_SCENARIO (mixerPanelHasATitle, "The mixer panel should have an accessible title")
{
    GIVEN ("A mixer panel")
    {
        test::ComponentFixture<ConcreteMixer> fixture;
        auto& panel = fixture.component;

        THEN ("The panel has a title")
        {
            REQUIRE (test::componentHasTitle (*panel));
        }
    }
}
