#include "orbisel/widgets/SurfaceCutout.h"

namespace orbisel
{
SurfaceCutout::SurfaceCutout()
{
    surface.setPaintFunction ([this] (juce::Graphics& g) {
        if (auto* methods = view.getMethods())
            methods->drawSurfaceCutout (g, *this);
    });
    addAndMakeVisible (surface);
    // Laid out before its look and feel was found, it would otherwise stay without a shadow
    // until the next resize.
    view.onLookAndFeelChanged = [this] { rebuildShadow(); };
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
