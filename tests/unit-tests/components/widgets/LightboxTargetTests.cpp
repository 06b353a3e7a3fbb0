/*
 * Exercises lightbox targets, which move their component into a lightbox and later back to where
 * it came from. Each scenario puts a lightbox and the components under one top-level component,
 * then calls addToLightbox and removeFromLightbox on the targets and reads the component's parent
 * or position. The scenarios cover the change of parent, the conversion between coordinate
 * systems, and the waiting of a second target while the lightbox is taken.
 */
#include "test/ComponentFixture.h"
#include "test/Scenario.h"
#include "test/StubComponents.h"

#include <orbisel/base-components/Lightbox.h>

// The assertions below are kept as written, spaces before empty argument lists included: the
// report quotes each one's source text.

ORBISEL_SCENARIO (lightboxTargetsAddAndRemove, "Lightbox targets should add and remove their component to and from a lightbox")
{
    GIVEN ("A lightbox target for a component with a lightbox somewhere in its hierarchy")
    {
        // The fixtures own the components, as a JUCE parent doesn't own its children. Locals are
        // destroyed in reverse order, so the top-level component declared first goes last, after
        // its children have detached themselves.
        test::ComponentFixture<juce::Component> topLevelFixture;
        test::ComponentFixture<orbisel::Lightbox> lightboxFixture;
        test::ComponentFixture<test::ComponentWithLightboxTarget> componentFixture;
        auto& topLevelComponent = topLevelFixture.component;
        auto& lightbox = lightboxFixture.component;
        auto& component = componentFixture.component;

        // The lightbox and the component become siblings. The target is never handed the lightbox
        // by this test; their shared top-level component is what connects them.
        topLevelComponent->addChildComponent (*lightbox);
        topLevelComponent->addChildComponent (*component);

        WHEN ("The lightbox target is asked to add its component to the lightbox")
        {
            // A JUCE component has one parent at a time, so joining the lightbox also takes the
            // component out of the top-level component.
            component->lightboxTarget.addToLightbox();

            THEN ("The component's parent is now the lightbox")
            {
                // clang-format off
                REQUIRE (component->getParentComponent () == lightbox.get ());
                // clang-format on
            }

            AND_WHEN ("the lightbox target is asked to remove its component from the lightbox")
            {
                // The test doesn't name a parent to return to: the target has to restore the one
                // the component had before addToLightbox.
                component->lightboxTarget.removeFromLightbox();

                THEN ("The component's parent is now its original parent")
                {
                    // clang-format off
                    REQUIRE (component->getParentComponent () == topLevelComponent.get ());
                    // clang-format on
                }
            }
        }
    }
}

ORBISEL_SCENARIO (lightboxTargetsKeepPositions, "Lightbox targets should position their component correctly when they add them to a lightbox")
{
    GIVEN ("A lightbox target for a component with a lightbox somewhere in its hierarchy")
    {
        test::ComponentFixture<juce::Component> topLevelFixture;
        test::ComponentFixture<orbisel::Lightbox> lightboxFixture;
        // An extra level between the top-level component and the target's component, so that
        // coordinates in the parent differ from those in the lightbox.
        test::ComponentFixture<juce::Component> parentFixture;
        test::ComponentFixture<test::ComponentWithLightboxTarget> componentFixture;
        auto& topLevelComponent = topLevelFixture.component;
        auto& lightbox = lightboxFixture.component;
        auto& parent = parentFixture.component;
        auto& component = componentFixture.component;

        topLevelComponent->addChildComponent (*lightbox);
        topLevelComponent->addChildComponent (*parent);
        parent->addChildComponent (*component);

        WHEN ("The components are laid out")
        {
            topLevelComponent->setSize (100, 100);
            // The lightbox covers the whole top-level component from (0, 0), so a position in the
            // lightbox equals the position in the top-level component.
            lightbox->setBounds (topLevelComponent->getLocalBounds());
            // The parent's offset of (10, 10) is what the target has to add when the component
            // enters the lightbox and leave out again when it returns.
            parent->setBounds (10, 10, 80, 80);
            component->setBounds (10, 10, 60, 60);

            AND_WHEN ("The component is added to the lightbox")
            {
                component->lightboxTarget.addToLightbox();

                // getPosition is relative to the current parent, now the lightbox. The component
                // was at (10, 10) in a parent that is itself at (10, 10), which makes (20, 20).
                THEN ("The component has the same position relative to the top-level component")
                {
                    // clang-format off
                    REQUIRE (component->getPosition () == juce::Point<int> {20, 20});
                    // clang-format on
                }

                AND_WHEN ("The component is moved relative to its parent")
                {
                    // In the parent's coordinates, although the component is in the lightbox.
                    component->setTopLeftPosition (25, 25);

                    // The requested (25, 25) plus the parent's offset of (10, 10) gives (35, 35)
                    // in the lightbox. Without the conversion the component would stay at (25,
                    // 25).
                    THEN ("The component has the correct updated position relative to the top-level component")
                    {
                        // clang-format off
                        REQUIRE (component->getPosition () == juce::Point<int> {35, 35});
                        // clang-format on
                    }
                }

                AND_WHEN ("The component is removed from the lightbox")
                {
                    component->lightboxTarget.removeFromLightbox();

                    // Back in its parent, the component reads (10, 10) again, which is the same
                    // place on screen as (20, 20) in the lightbox.
                    THEN ("The component still has the same position relative to the top-level component")
                    {
                        // clang-format off
                        REQUIRE (component->getPosition () == juce::Point<int> {10, 10});
                        // clang-format on
                    }
                }
            }
        }
    }
}

// Follows two targets competing for one lightbox: the first holds it, the second asks in vain, and
// the second gets it when the first lets go.
ORBISEL_SCENARIO (lightboxTargetsWaitTheirTurn, "Lightbox targets should only add components to the lightbox if another component is not already lightboxed")
{
    GIVEN ("Multiple components with a lightbox somewhere in their hierarchy")
    {
        test::ComponentFixture<juce::Component> topLevelFixture;
        test::ComponentFixture<orbisel::Lightbox> lightboxFixture;
        test::ComponentFixture<test::ComponentWithLightboxTarget> component1Fixture;
        test::ComponentFixture<test::ComponentWithLightboxTarget> component2Fixture;
        auto& topLevelComponent = topLevelFixture.component;
        auto& lightbox = lightboxFixture.component;
        auto& component1 = component1Fixture.component;
        auto& component2 = component2Fixture.component;

        topLevelComponent->addChildComponent (*lightbox);
        topLevelComponent->addChildComponent (*component1);
        topLevelComponent->addChildComponent (*component2);

        WHEN ("One of the components is added to the lightbox")
        {
            component1->lightboxTarget.addToLightbox();

            THEN ("That component's parent is now the lightbox")
            {
                // clang-format off
                REQUIRE (component1->getParentComponent () == lightbox.get ());
                // clang-format on
            }

            AND_WHEN ("Another component is added to the lightbox")
            {
                // The lightbox is taken: the second target waits for it.
                component2->lightboxTarget.addToLightbox();

                THEN ("The first component's parent is still the lightbox")
                {
                    // clang-format off
                    REQUIRE (component1->getParentComponent () == lightbox.get ());
                    // clang-format on
                }

                // The request made while the lightbox was taken must neither replace the first
                // component nor put both in the lightbox.
                THEN ("The second component's parent is not yet the lightbox")
                {
                    // clang-format off
                    REQUIRE (component2->getParentComponent () != lightbox.get ());
                    // clang-format on
                }

                AND_WHEN ("The first component is removed from the lightbox")
                {
                    // This is the one call made after the second target's request. The second
                    // target isn't asked again, so its earlier request has to be remembered for it
                    // to enter now.
                    component1->lightboxTarget.removeFromLightbox();

                    THEN ("The first component's parent is no longer the lightbox")
                    {
                        // clang-format off
                        REQUIRE (component1->getParentComponent () != lightbox.get ());
                        // clang-format on
                    }

                    // Releasing the lightbox hands it straight to the waiting component, before
                    // removeFromLightbox returns control to the test.
                    THEN ("The second component's parent is now the lightbox")
                    {
                        // clang-format off
                        REQUIRE (component2->getParentComponent () == lightbox.get ());
                        // clang-format on
                    }
                }
            }
        }
    }
}
