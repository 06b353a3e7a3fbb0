#include "TestLookAndFeel.h"

namespace uitest
{
TestLookAndFeel::TestLookAndFeel()
{
    setColour (0, surface);
    setColour (orbisel::IconComponent::iconColourId, icon);
    setColour (orbisel::SurfaceCutout::shadowColourId, shadow);
    setColour (orbisel::Separator::lineColourId, separator);
}

void TestLookAndFeel::drawInnerShadow (juce::Graphics& g, const orbisel::ShadowShape& shape)
{
    // A band along the inside of the outline, as wide as the shadow's radius.
    g.saveState();
    g.reduceClipRegion (shape.shape);
    g.setColour (shape.shadow.colour);
    g.strokePath (shape.shape, juce::PathStrokeType (2.0f * static_cast<float> (shape.shadow.radius)));
    g.restoreState();
}

void TestLookAndFeel::drawOuterShadow (juce::Graphics& g, const juce::Path& shape, const juce::DropShadow& dropShadow, int inset)
{
    // The component already sits at the shadow's offset.
    auto path = shape;
    path.applyTransform (juce::AffineTransform::translation (static_cast<float> (inset), static_cast<float> (inset)));
    // Solid out to the radius: probes can tell where it reaches.
    g.setColour (dropShadow.colour);
    g.fillPath (path);
    g.strokePath (path, juce::PathStrokeType (2.0f * static_cast<float> (dropShadow.radius)));
}

void TestLookAndFeel::drawSurfaceCutout (juce::Graphics& g, orbisel::SurfaceCutout& cutout)
{
    g.setColour (cutout.findColour (0, true));
    g.fillPath (orbisel::makeRoundedRectangle (cutout.getLocalBounds(), cutout.getCornerRadius(), orbisel::corners::all));
}

void TestLookAndFeel::drawSeparator (juce::Graphics& g, orbisel::Separator& line)
{
    g.fillAll (line.findColour (orbisel::Separator::lineColourId, true));
}

std::unique_ptr<juce::Drawable> TestLookAndFeel::createIconDrawable (const juce::XmlElement& svg, orbisel::IconComponent& iconComponent)
{
    ++iconDrawablesCreated;
    auto drawable = juce::Drawable::createFromSVG (svg);

    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, iconComponent.findColour (orbisel::IconComponent::iconColourId, true));

    return drawable;
}

void TestLookAndFeel::drawIcon (juce::Graphics& g, orbisel::IconComponent& iconComponent, juce::Drawable* drawable)
{
    if (drawable != nullptr)
        drawable->drawWithin (g, iconComponent.getLocalBounds().toFloat(), iconComponent.placement, iconComponent.isEnabled() ? 1.0f : 0.5f);
}

orbisel::ShadowShape TestLookAndFeel::getProgressBarShadowShape (orbisel::ProgressBar& bar)
{
    return { juce::DropShadow (shadow, 2, {}), orbisel::makeRoundedRectangle (bar.getLocalBounds(), 4.0f, orbisel::corners::all) };
}

void TestLookAndFeel::drawProgressBarBackground (juce::Graphics& g, orbisel::ProgressBar& bar)
{
    g.setColour (track);
    g.fillPath (orbisel::makeRoundedRectangle (bar.getLocalBounds(), 4.0f, orbisel::corners::all));
}

void TestLookAndFeel::drawProgressBarForeground (juce::Graphics& g, orbisel::ProgressBar& bar)
{
    const auto bounds = bar.getLocalBounds();
    g.setColour (fill);
    g.fillRect (bounds.withWidth (kestrane::ProgressBar::getFilledWidth (bounds.getWidth(), bar.getProgress())));
}

std::unique_ptr<juce::XmlElement> makeSquareIconSvg()
{
    return juce::parseXML (R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                           R"(<rect x="0" y="0" width="24" height="24" fill="#000000"/></svg>)");
}
} // namespace uitest
