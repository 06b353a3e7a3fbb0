#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrane
{
/** A grouping container that assistive technology skips; its children stay reachable. */
class IgnoredComponent : public juce::Component
{
public:
    IgnoredComponent() = default;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IgnoredComponent)
};
} // namespace kestrane
