#include "orbisel/widgets/SurfaceCutout.h"

namespace orbisel
{
SurfaceCutout::SurfaceCutout()
{
    surface.setPaintFunction ([this] (juce::Graphics& g)
                              {
                                  if (auto* methods = view.getMethods())
                                      methods->drawSurfaceCutout (g, *this);
                              });
    addAndMakeVisible (surface);
}

SurfaceCutout::~SurfaceCutout() = default;

void SurfaceCutout::setCornerRadius (float newRadius)
{
    cornerRadius = newRadius;
    rebuildShadow();
    repaint();
}

float SurfaceCutout::getCornerRadius() const
{
    return cornerRadius;
}

void SurfaceCutout::resized()
{
    surface.setBounds (getLocalBounds());
    rebuildShadow();
}

void SurfaceCutout::rebuildShadow()
{
    if (view.getMethods() == nullptr)
        return;

    const juce::DropShadow shadow { findColour (shadowColourId, false), 4, { 2, 4 } };
    innerShadow.applyShadowShape ({ shadow, makeRoundedRectangle (getLocalBounds(), cornerRadius, corners::all) });
}
} // namespace orbisel
