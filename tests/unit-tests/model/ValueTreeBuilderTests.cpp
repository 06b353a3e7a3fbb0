/*
 * Checks the initial trees made by the window, preferences and application builders: that they are
 * valid, have the right type and carry the expected properties. A director is given a builder and
 * builds through it, while the other sections call a builder directly. The application tree is
 * compared with what the two smaller builders produce, as it has to contain an equivalent of each,
 * and it has to start without a device.
 */
#include "test/Scenario.h"

#include <orbisel/ModelConstants.h>
#include <orbisel/ValueTreeBuilder.h>

ORBISEL_SCENARIO (buildingValueTrees, "Testing the app's ValueTree builders")
{
    GIVEN ("A default-constructed orbisel::ValueTreeBuilder::Director")
    {
        orbisel::ValueTreeBuilder::Director director;

        WHEN ("A builder is given to the director")
        {
            // The director takes ownership of the builder. It is default-constructed, so a builder
            // is handed over before a tree is asked for.
            director.setBuilder (std::make_unique<orbisel::WindowTreeBuilder>());

            THEN ("It should be possible to build a ValueTree with the director")
            {
                const auto tree = director.build();
                REQUIRE (tree.isValid());
            }
        }

        // A sibling of the WHEN above and not nested in it, so it runs in its own pass with a new
        // director.
        AND_WHEN ("The director's builder is changed")
        {
            director.setBuilder (std::make_unique<orbisel::WindowTreeBuilder>());
            // A ValueTree is a reference-counted handle, so this one stays usable after the
            // builder that made it is replaced.
            const auto windowTree = director.build();
            director.setBuilder (std::make_unique<orbisel::PreferencesTreeBuilder>());
            const auto deviceTree = director.build();

            THEN ("It should produce a different ValueTree")
            {
                // This operator compares which node the handles refer to, not the contents;
                // isEquivalentTo, used further down, compares contents.
                REQUIRE (windowTree != deviceTree);
            }
        }
    }

    GIVEN ("A orbisel::WindowTreeBuilder")
    {
        orbisel::WindowTreeBuilder builder;

        WHEN ("A tree is built using the builder")
        {
            const auto tree = builder.build();

            THEN ("The tree should be valid")
            {
                REQUIRE (tree.isValid());
            }

            THEN ("The tree should have the correct type")
            {
                REQUIRE (tree.hasType (orbisel::windowTreeConstant::windowTreeType));
            }

            THEN ("The tree should have the correct properties")
            {
                // Tests that the property is present, not what value it has.
                REQUIRE (tree.hasProperty (orbisel::windowTreeConstant::settingsIsVisible));
            }
        }
    }

    GIVEN ("A orbisel::PreferencesTreeBuilder")
    {
        orbisel::PreferencesTreeBuilder builder;

        WHEN ("A tree is built using the builder")
        {
            const auto tree = builder.build();

            THEN ("The tree should be valid")
            {
                REQUIRE (tree.isValid());
            }

            THEN ("The tree should have the correct type")
            {
                REQUIRE (tree.hasType (orbisel::preferencesTreeConstant::preferencesTreeType));
            }

            THEN ("The tree should have the correct properties")
            {
                REQUIRE (tree.hasProperty (orbisel::preferencesTreeConstant::userAnalyticsConsent));
            }

            THEN ("The tree should have the correct properties")
            {
                REQUIRE (tree.hasProperty (orbisel::preferencesTreeConstant::userAnalyticsConsentKnown));
            }
        }
    }

    GIVEN ("A default-constructed orbisel::ApplicationTreeBuilder")
    {
        orbisel::ApplicationTreeBuilder builder;

        WHEN ("A tree is built using the builder")
        {
            const auto tree = builder.build();

            THEN ("The tree should be valid")
            {
                REQUIRE (tree.isValid());
            }

            THEN ("The tree should have the correct type")
            {
                REQUIRE (tree.hasType (orbisel::applicationTreeConstant::applicationTreeType));
            }

            THEN ("The tree should have a Window child, equivalent to one produced by a orbisel::WindowTreeBuilder")
            {
                // Built afresh and used as the reference, so the expected type and contents follow
                // the builder if it changes.
                const auto expectedWindowTree = orbisel::WindowTreeBuilder().build();
                const auto actualWindowTree = tree.getChildWithName (expectedWindowTree.getType());
                // getChildWithName returns an invalid tree when no child matches, so a missing
                // child is reported here, before the contents are compared.
                REQUIRE (actualWindowTree.isValid());
                // Compares type, properties and children. Equality would fail even for identical
                // contents, because the two builds made separate nodes.
                REQUIRE (actualWindowTree.isEquivalentTo (expectedWindowTree));
            }

            THEN ("The tree should have a Preferences child")
            {
                const auto expectedPreferencesTree = orbisel::PreferencesTreeBuilder().build();
                const auto actualPreferencesTree = tree.getChildWithName (expectedPreferencesTree.getType());
                REQUIRE (actualPreferencesTree.isValid());
                REQUIRE (actualPreferencesTree.isEquivalentTo (expectedPreferencesTree));
            }

            THEN ("The tree should not have a Device child")
            {
                const auto deviceTree = tree.getChildWithName (orbisel::deviceTreeConstant::deviceTreeType);
                // An invalid result is how the lookup reports that no direct child has this type.
                REQUIRE (! deviceTree.isValid());
            }
        }
    }
}
