#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbisel
{
/** Whether `c` is painted on a surface of its own that starts out clear: a cached image, an
    effect's image or a transparency layer. */
bool startsOwnSurface (const juce::Component& c);

/** Whether all that `g` would paint of `component` is hidden by opaque components painted in
    front of it on the same surface. `g` is in the component's coordinates, on its parent's
    surface. The framework leaves out what opaque children and opaque later siblings cover,
    but paints layers whose cover is deeper in a later sibling's subtree (a panel's background
    under a level meter in one of the panel's strips); their painters ask this first. */
bool isHiddenByOpaqueComponentsInFront (const juce::Component& component, juce::Graphics& g);

/** Paints, into `g` in target's coordinates, what lies beneath `target` on the surface it is
    painted on: each ancestor's own paint and whatever comes before the target at each level.
    Nothing in front of the target and not the target itself. */
void paintLayersBeneath (juce::Component& target, juce::Graphics& g);
} // namespace orbisel
