#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrane
{
/** Lets a component reach beyond the bounds its parent gives it by fixed margins: whenever the
    parent moves or resizes it, the applicator remembers those nominal bounds and enlarges the
    component by the margins. The component lays its children out in its nominal area
    (`getNominalArea`), so only what is meant to overhang (a label wider than its strip) uses
    the margins. Message thread only.

    The applicator does not own the component; it is a member of that component or of its
    owner, so it never outlives it. */
class OverflowApplicator : private juce::ComponentListener
{
public:
    explicit OverflowApplicator (juce::Component& componentToEnlarge);
    ~OverflowApplicator() override;

    // The owner sets these directly; they take effect at the next move or resize, or at `apply`.
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;

    /** Enlarges the component again from its nominal bounds, for margins changed after layout. */
    void apply();

    /** The bounds the parent last gave, in the parent's coordinates. */
    juce::Rectangle<int> getNominalBounds() const;

    /** The nominal bounds in the component's own coordinates: its local bounds minus the margins. */
    juce::Rectangle<int> getNominalArea() const;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::Component& component;
    juce::Point<int> nominalPosition;
    int nominalWidth = 0;
    int nominalHeight = 0;

    JUCE_DECLARE_NON_COPYABLE (OverflowApplicator)
};
} // namespace kestrane
