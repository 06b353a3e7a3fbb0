/*
 * Gives a component the ignored accessibility role, so screen readers pass over it.
 */
#include "kestrane/widgets/IgnoredComponent.h"

namespace kestrane
{
std::unique_ptr<juce::AccessibilityHandler> IgnoredComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}
} // namespace kestrane
