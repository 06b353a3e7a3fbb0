#include "test/ComponentFixture.h"
#include "test/Scenario.h"

#include <orbisel/base-components/Lightbox.h>

// The assertions below are kept as written, spaces before empty argument lists included: the
// report quotes each one's source text.

ORBISEL_SCENARIO (lightboxesShowWhileHighlighting, "Lightboxes should make themselves visible when they have something to highlight")
{
    GIVEN ("A lightbox")
    {
        test::ComponentFixture<orbisel::Lightbox> fixture;
        auto& lightbox = fixture.component;

        THEN ("The lightbox is not visible")
        {
            // clang-format off
            REQUIRE (! lightbox->isVisible ());
            // clang-format on
        }

        WHEN ("A component is added to the lightbox")
        {
            test::ComponentFixture<juce::Component> componentFixture;
            lightbox->addComponent (componentFixture.component.get());

            THEN ("The lightbox is visible")
            {
                // clang-format off
                REQUIRE (lightbox->isVisible ());
                // clang-format on
            }

            AND_WHEN ("The component is removed from the lightbox")
            {
                lightbox->removeComponent();

                THEN ("The lightbox is not visible")
                {
                    // clang-format off
                    REQUIRE (! lightbox->isVisible ());
                    // clang-format on
                }
            }
        }
    }
}
