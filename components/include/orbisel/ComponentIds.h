#pragma once

#include <juce_core/juce_core.h>

/** The component IDs by which code (the remote control, the built-in scenarios, the widgets
    themselves) finds the parts of a widget among its children. Each text is defined once, here;
    the constants are made during static initialisation, so nothing may read them before main. */
namespace orbisel::componentIds
{
extern const juce::String button;
extern const juce::String label;
extern const juce::String icon;
extern const juce::String lightbox;
extern const juce::String titleLabel;
extern const juce::String headerButton;
extern const juce::String cancelButton;
extern const juce::String progressBar;
extern const juce::String logo;
extern const juce::String slider;
} // namespace orbisel::componentIds
