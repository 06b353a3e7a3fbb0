/*
 * Reads a component's title, accessibility and role through its accessibility handler. A component
 * without a handler falls back to its own title and to the unspecified role.
 */
#include "test/Accessibility.h"

namespace test
{
bool componentHasTitle (juce::Component& component)
{
    if (auto* handler = component.getAccessibilityHandler())
        return handler->getTitle().isNotEmpty();

    return component.getTitle().isNotEmpty();
}

bool componentIsAccessible (juce::Component& component)
{
    return component.getAccessibilityHandler() != nullptr;
}

juce::AccessibilityRole getComponentAccessibilityRole (juce::Component& component)
{
    if (auto* handler = component.getAccessibilityHandler())
        return handler->getRole();

    return juce::AccessibilityRole::unspecified;
}
} // namespace test
