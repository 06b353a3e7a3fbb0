#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbisel
{
/** A drop shadow and the outline of the surface that casts or receives it. */
struct ShadowShape
{
    juce::DropShadow shadow;
    juce::Path shape;
};

/** Which corners `makeRoundedRectangle` rounds. */
namespace corners
{
    constexpr int topLeft = 1 << 0;
    constexpr int topRight = 1 << 1;
    constexpr int bottomLeft = 1 << 2;
    constexpr int bottomRight = 1 << 3;
    constexpr int all = topLeft | topRight | bottomLeft | bottomRight;
} // namespace corners

/** One rectangle with the corners of `cornerMask` rounded by `cornerSize` in x and y; the
    other corners stay square. */
juce::Path makeRoundedRectangle (juce::Rectangle<float> area, float cornerSize, int cornerMask);
juce::Path makeRoundedRectangle (juce::Rectangle<int> area, float cornerSize, int cornerMask);

/** The standard drop shadow of a surface: the component's own colour id 6, radius 4, offset
    (2, 4), under its local bounds rounded by 6. Panels, hubs and pages cast it. */
ShadowShape makeShadowShape (const juce::Component& component);
} // namespace orbisel
