/*
 * Defines string constants for component IDs. They are constructed during static initialisation,
 * so static objects in other source files can't count on them being ready.
 */
#include "orbisel/ComponentIds.h"

namespace orbisel::componentIds
{
const juce::String button { "button" };
const juce::String label { "label" };
const juce::String icon { "icon" };
const juce::String lightbox { "lightbox" };
const juce::String titleLabel { "titleLabel" };
const juce::String headerButton { "headerButton" };
const juce::String cancelButton { "cancelButton" };
const juce::String progressBar { "progressBar" };
const juce::String logo { "logo" };
const juce::String slider { "slider" };
} // namespace orbisel::componentIds
