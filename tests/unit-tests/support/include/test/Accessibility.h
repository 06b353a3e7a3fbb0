#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How the scenarios read accessibility. The framework has no accessibility backend on Linux,
// but its handlers are made as on every platform: only for an accessible component whose
// ancestors are accessible and which has a native window above it.
namespace test
{
/** The handler's title when the component has a handler, else the component's own title; true
    when that is not empty. */
bool componentHasTitle (juce::Component& component);

/** Whether the component has an accessibility handler now. */
bool componentIsAccessible (juce::Component& component);

/** The handler's role; unspecified without a handler. */
juce::AccessibilityRole getComponentAccessibilityRole (juce::Component& component);
} // namespace test
