/*
 * Enlarges a component beyond its nominal bounds by a margin on each side, and listens to it so
 * that bounds set from outside become the new nominal ones and are enlarged again.
 */
#include "kestrane/widgets/OverflowApplicator.h"

namespace kestrane
{
OverflowApplicator::OverflowApplicator (juce::Component& componentToEnlarge)
    : component (componentToEnlarge)
    , nominalPosition (componentToEnlarge.getPosition())
    , nominalWidth (componentToEnlarge.getWidth())
    , nominalHeight (componentToEnlarge.getHeight())
{
    component.addComponentListener (this);
}

OverflowApplicator::~OverflowApplicator()
{
    component.removeComponentListener (this);
}

void OverflowApplicator::apply()
{
    // Away while enlarging, so the enlargement is not taken for new nominal bounds.
    component.removeComponentListener (this);
    // Nominal (10, 20) sized 100 by 50 with 4 on every side becomes (6, 16) sized 108 by 58.
    component.setBounds (nominalPosition.x - left, nominalPosition.y - top, nominalWidth + left + right, nominalHeight + top + bottom);
    component.addComponentListener (this);
}

juce::Rectangle<int> OverflowApplicator::getNominalBounds() const
{
    return { nominalPosition.x, nominalPosition.y, nominalWidth, nominalHeight };
}

juce::Rectangle<int> OverflowApplicator::getNominalArea() const
{
    return juce::BorderSize<int> { top, left, bottom, right }.subtractedFrom (component.getLocalBounds());
}

void OverflowApplicator::componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized)
{
    // Only what changed is taken: after a pure resize the position is still the enlarged one, and
    // reading it would shift the component by the margin each time.
    if (wasMoved)
        nominalPosition = component.getPosition();

    if (wasResized)
    {
        nominalWidth = component.getWidth();
        nominalHeight = component.getHeight();
    }

    apply();
}
} // namespace kestrane
