/*
 * Enlarges itself by the shadow insets when resized, so the content keeps the size it was given
 * and the shadow has room around it.
 */
#include "orbisel/base-components/ShadowContainer.h"

namespace orbisel
{
ShadowContainer::ShadowContainer() = default;

ShadowContainer::~ShadowContainer() = default;

void ShadowContainer::resized()
{
    const auto insets = getInsets();

    if (isResizingItself)
    {
        layOutContent (insets.subtractedFrom (getLocalBounds()));
        return;
    }

    // With insets of 5, a given (10, 10, 100, 50) becomes (5, 5, 110, 60). The nested resized()
    // sees the flag and lays out the content without growing again.
    const juce::ScopedValueSetter<bool> flag (isResizingItself, true);
    const auto given = getBounds();
    const auto extended = insets.addedTo (given);

    // Setting unchanged bounds would not call resized(), so the content is laid out directly.
    if (extended == given)
        layOutContent (getLocalBounds());
    else
        setBounds (extended);
}

juce::BorderSize<int> ShadowContainer::getInsets() const
{
    if (auto* methods = view.getMethods())
        return methods->getShadowContainerInsets();

    return {};
}
} // namespace orbisel
