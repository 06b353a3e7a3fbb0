/*
 * Builds rounded-rectangle paths and, from a component's bounds and colour, a shadow description
 * with the outline it belongs to.
 */
#include "orbisel/widgets/ShadowShape.h"

namespace orbisel
{
juce::Path makeRoundedRectangle (juce::Rectangle<float> area, float cornerSize, int cornerMask)
{
    // A corner whose bit is missing from the mask stays square.
    juce::Path path;
    path.addRoundedRectangle (area.getX(),
                              area.getY(),
                              area.getWidth(),
                              area.getHeight(),
                              cornerSize,
                              cornerSize,
                              (cornerMask & corners::topLeft) != 0,
                              (cornerMask & corners::topRight) != 0,
                              (cornerMask & corners::bottomLeft) != 0,
                              (cornerMask & corners::bottomRight) != 0);
    return path;
}

juce::Path makeRoundedRectangle (juce::Rectangle<int> area, float cornerSize, int cornerMask)
{
    return makeRoundedRectangle (area.toFloat(), cornerSize, cornerMask);
}

// The outline is in the component's own coordinates and fixed at its current size, so it has to be
// made again after a resize.
ShadowShape makeShadowShape (const juce::Component& component)
{
    constexpr int shadowColourId = 6;
    return { juce::DropShadow (component.findColour (shadowColourId, false), 4, { 2, 4 }),
             makeRoundedRectangle (component.getLocalBounds(), 6.0f, corners::all) };
}
} // namespace orbisel
