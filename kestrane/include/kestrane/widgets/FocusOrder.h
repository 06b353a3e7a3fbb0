#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>

namespace kestrane
{
/** Gives the components the explicit keyboard-focus orders 1, 2, 3... in argument order. */
template <typename... Components>
requires (std::is_base_of_v<juce::Component, Components>&&...) void setFocusOrder (Components&... components)
{
    int order = 0;
    (components.setExplicitFocusOrder (++order), ...);
}
} // namespace kestrane
