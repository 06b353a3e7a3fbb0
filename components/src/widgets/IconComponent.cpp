/*
 * Shows an SVG icon by keeping its source and building a drawable from it through the look and
 * feel, again whenever that or a colour changes.
 */
#include "orbisel/widgets/IconComponent.h"

namespace orbisel
{
IconComponent::IconComponent (std::unique_ptr<juce::XmlElement> svgToUse)
    : svg (std::move (svgToUse))
{
    // Clicks pass through to whatever lies beneath the icon.
    setInterceptsMouseClicks (false, false);
    view.onLookAndFeelChanged = [this] { rebuildDrawable(); };
}

IconComponent::~IconComponent() = default;

void IconComponent::enablementChanged()
{
    repaint();
}

void IconComponent::lookAndFeelChanged()
{
    rebuildDrawable();
}

void IconComponent::paint (juce::Graphics& g)
{
    if (auto* methods = view.getMethods())
        methods->drawIcon (g, *this, drawable.get());
}

void IconComponent::colourChanged()
{
    rebuildDrawable();
}

std::unique_ptr<juce::AccessibilityHandler> IconComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}

void IconComponent::rebuildDrawable()
{
    auto* methods = view.getMethods();

    // Without drawing methods the previous drawable is kept.
    if (methods == nullptr)
        return;

    // Colours are applied while building, so a repaint alone would keep the old ones.
    drawable = svg != nullptr ? methods->createIconDrawable (*svg, *this) : nullptr;
    repaint();
}
} // namespace orbisel
