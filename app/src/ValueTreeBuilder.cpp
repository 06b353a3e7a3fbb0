/*
 * Builds the model's starting tree: the application node holds a window node and a preferences
 * node, with their flags all false, and no undo manager records these steps.
 */
#include "orbisel/ValueTreeBuilder.h"
#include "orbisel/ModelConstants.h"

namespace orbisel
{
juce::ValueTree WindowTreeBuilder::build()
{
    juce::ValueTree tree { windowTreeConstant::windowTreeType };
    tree.setProperty (windowTreeConstant::settingsIsVisible, false, nullptr);
    return tree;
}

juce::ValueTree PreferencesTreeBuilder::build()
{
    juce::ValueTree tree { preferencesTreeConstant::preferencesTreeType };
    tree.setProperty (preferencesTreeConstant::userAnalyticsConsent, false, nullptr);
    tree.setProperty (preferencesTreeConstant::userAnalyticsConsentKnown, false, nullptr);
    return tree;
}

juce::ValueTree ApplicationTreeBuilder::build()
{
    juce::ValueTree tree { applicationTreeConstant::applicationTreeType };
    // The child outlives its temporary builder, since a ValueTree is a counted handle to shared
    // data.
    tree.appendChild (WindowTreeBuilder {}.build(), nullptr);
    tree.appendChild (PreferencesTreeBuilder {}.build(), nullptr);
    return tree;
}
} // namespace orbisel
