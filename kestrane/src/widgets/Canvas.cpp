/*
 * Paints through a function handed to it, drawing nothing while none is set, and stays out of
 * accessibility and mouse handling.
 */
#include "kestrane/widgets/Canvas.h"

namespace kestrane
{
Canvas::Canvas()
{
    setAccessible (false);
    setInterceptsMouseClicks (false, false);
}

Canvas::~Canvas() = default;

void Canvas::setPaintFunction (PaintFunction function)
{
    paintFunction = std::move (function);
    repaint();
}

void Canvas::paint (juce::Graphics& g)
{
    if (paintFunction)
        paintFunction (g);
}
} // namespace kestrane
