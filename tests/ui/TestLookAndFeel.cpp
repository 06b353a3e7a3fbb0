/*
 * Paints widgets as flat fills and strokes of known colours, so a test can read a pixel and tell
 * which part drew it. The constructor registers the palette under its ids; some painters then
 * fetch a colour with findColour, where one set on the component takes precedence, while others
 * use the class constants directly. Geometry comes from the widget at paint time. After
 * construction the only state these methods change is the count of created icon drawables.
 */
#include "TestLookAndFeel.h"

#include <cmath>

namespace uitest
{
TestLookAndFeel::TestLookAndFeel()
{
    // drawSurfaceCutout asks for the literal id 0, so the two must stay in step.
    setColour (0, surface);
    setColour (orbisel::IconComponent::iconColourId, icon);
    setColour (orbisel::SurfaceCutout::shadowColourId, shadow);
    setColour (orbisel::Separator::lineColourId, separator);

    // The ids have gaps; one that is neither here nor above is not set by this constructor.
    // drawClipIndicator relies on 22.
    const std::pair<int, juce::Colour> palette[] {
        { 1, surfaceStart },
        { 2, surfaceEnd },
        { 3, enhanceIcon },
        { 4, controlsIcon },
        { 7, edgeShadow },
        { 8, veil },
        { 9, outline },
        { 11, mutedIcon },
        { 14, sliderFill },
        { 16, stripFill },
        { 17, radioFill },
        { 22, clip },
        { 24, text },
        { 25, toggledText },
        { 27, buttonFill },
    };

    for (const auto& [id, colour] : palette)
        setColour (id, colour);
}

void TestLookAndFeel::drawInnerShadow (juce::Graphics& g, const orbisel::ShadowShape& shape)
{
    // A band along the inside of the outline, as wide as the shadow's radius.
    g.saveState();
    // The stroke is centred on the outline, so half of it would fall outside. Clipping first keeps
    // the inner half: a radius of 4 gives a stroke of 8, of which 4 show. Restoring the state ends
    // the clip for later drawing.
    g.reduceClipRegion (shape.shape);
    g.setColour (shape.shadow.colour);
    g.strokePath (shape.shape, juce::PathStrokeType (2.0f * static_cast<float> (shape.shadow.radius)));
    g.restoreState();
}

void TestLookAndFeel::drawOuterShadow (juce::Graphics& g, const juce::Path& shape, const juce::DropShadow& dropShadow, int inset)
{
    // The component already sits at the shadow's offset.
    auto path = shape;
    // Moves the shape right and down, leaving room at the left and top for the stroke to spread
    // outwards. With an inset of 6, a corner at 0, 0 lands at 6, 6.
    path.applyTransform (juce::AffineTransform::translation (static_cast<float> (inset), static_cast<float> (inset)));
    // Solid out to the radius: probes can tell where it reaches.
    g.setColour (dropShadow.colour);
    g.fillPath (path);
    // Half of this stroke lies beyond the outline, so a radius of 3 reaches 3 pixels past the
    // filled shape.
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
    // Counted before parsing, so a call that returns null is included.
    ++iconDrawablesCreated;
    auto drawable = juce::Drawable::createFromSVG (svg);

    // Only parts that are exactly black change. The colour is fixed into the drawable here, and
    // drawIcon does not look it up again.
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, iconComponent.findColour (orbisel::IconComponent::iconColourId, true));

    return drawable;
}

void TestLookAndFeel::drawIcon (juce::Graphics& g, orbisel::IconComponent& iconComponent, juce::Drawable* drawable)
{
    // Null, which createIconDrawable can return, paints nothing.
    if (drawable != nullptr)
        drawable->drawWithin (g, iconComponent.getLocalBounds().toFloat(), iconComponent.placement, iconComponent.isEnabled() ? 1.0f : 0.5f);
}

orbisel::ShadowShape TestLookAndFeel::getProgressBarShadowShape (orbisel::ProgressBar& bar)
{
    // The corner radius of 4 matches drawProgressBarBackground, so the shadow follows the same
    // edge.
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

void TestLookAndFeel::drawButton (juce::Graphics& g, orbisel::Button& button)
{
    using Style = orbisel::Button::Style;
    const auto bounds = button.getLocalBounds();
    const auto on = button.getToggleState();

    switch (button.getStyle())
    {
        case Style::push:
            g.setColour (on ? button.findColour (orbisel::Button::fillColourId, false) : buttonFace);
            g.fillPath (orbisel::makeRoundedRectangle (bounds, button.getCornerSize(), orbisel::corners::all));
            break;
        case Style::toggle:
            g.setColour (on ? button.findColour (orbisel::Button::fillColourId, false) : toggleFace);
            g.fillPath (orbisel::makeRoundedRectangle (bounds, button.getCornerSize(), orbisel::corners::all));
            break;
        case Style::checkBox:
            // The style alone does not prove the type: for a button that is not a CheckBox the
            // cast gives null and nothing is drawn.
            if (auto* checkBox = dynamic_cast<orbisel::CheckBox*> (&button))
            {
                // With a tick box size of 20, a button 100 wide gets a box 20 wide, and one only
                // 12 wide gets 12.
                const auto box = bounds.withWidth (juce::jmin (bounds.getWidth(), checkBox->getTickBoxSize()));
                g.setColour (checkFace);
                g.fillRect (box);
                g.setColour (button.findColour (orbisel::IconComponent::iconColourId, false));
                g.drawRect (box, 2);

                // The mark reuses the outline colour still set. In a 20 by 20 box it is 10 by 10,
                // leaving 3 pixels of face inside the 2 pixel outline.
                if (on)
                    g.fillRect (box.reduced (5));
            }
            break;
        case Style::hyperlink:
        default:
            break;
    }
}

void TestLookAndFeel::drawRadioGroup (juce::Graphics& g, orbisel::RadioGroup& group)
{
    g.setColour (groupFace);
    g.fillRect (group.getLocalBounds());
    g.setColour (group.findColour (orbisel::RadioGroup::outlineColourId, false));
    g.drawRect (group.getLocalBounds());
}

void TestLookAndFeel::drawSlider (juce::Graphics& g, orbisel::Slider& slider)
{
    const auto margins = orbisel::Slider::getShadowMargins();
    const auto area = margins.subtractedFrom (slider.getLocalBounds());
    const auto thumbCentre = slider.getThumbPosition (slider.getValue());

    if (slider.isVertical())
    {
        const auto groove = area.withSizeKeepingCentre (6, area.getHeight());
        g.setColour (track);
        g.fillRect (groove);
        g.setColour (slider.findColour (orbisel::Slider::trackColourId, false));
        // withTop keeps the bottom edge, so the fill runs from the thumb down. For a groove from
        // 10 to 110 and a thumb at 40, it covers 40 to 110.
        g.fillRect (groove.withTop (thumbCentre.y));
    }
    else
    {
        const auto groove = area.withSizeKeepingCentre (area.getWidth(), 6);
        g.setColour (track);
        g.fillRect (groove);
        g.setColour (slider.findColour (orbisel::Slider::trackColourId, false));
        // withRight keeps the left edge, so here the fill runs from the left end to the thumb.
        g.fillRect (groove.withRight (thumbCentre.x));
    }
}

float TestLookAndFeel::getSliderThumbCornerRadius (orbisel::SliderThumbComponent& thumbComponent)
{
    return static_cast<float> (thumbComponent.getProperties().getWithDefault ("cornerRadius", 0.0));
}

void TestLookAndFeel::drawSliderThumb (juce::Graphics& g, orbisel::SliderThumbComponent& thumbComponent)
{
    g.setColour (thumbComponent.isEnabled() ? thumb : thumb.withAlpha (0.75f));
    g.fillPath (orbisel::makeRoundedRectangle (thumbComponent.getLocalBounds(), getSliderThumbCornerRadius (thumbComponent), orbisel::corners::all));
}

void TestLookAndFeel::drawClipIndicator (juce::Graphics& g, orbisel::ClipIndicator& indicator)
{
    if (indicator.getToggleState())
    {
        g.setColour (indicator.findColour (22, false));
        g.fillRect (indicator.getLocalBounds().reduced (2));
    }
}

void TestLookAndFeel::drawLevelMeter (juce::Graphics& g, orbisel::LevelMeter::Meter& bar)
{
    const auto bounds = bar.getLocalBounds();
    const auto proportion = static_cast<double> (kestrane::levelToProportion (bar.getLevel(), bar.getRange()));
    g.setColour (meter);

    if (bar.getOrientation() == orbisel::MeterOrientation::horizontal)
    {
        g.fillRect (bounds.withWidth (static_cast<int> (bounds.getWidth() * proportion)));
    }
    else
    {
        // The cast drops fractions, and the bar grows up from the bottom: at a height of 90 and a
        // proportion of 0.25, 22.5 becomes 22 and the top lands at 68.
        const auto height = static_cast<int> (bounds.getHeight() * proportion);
        g.fillRect (bounds.withTop (bounds.getBottom() - height));
    }
}

void TestLookAndFeel::drawLightbox (juce::Graphics& g, orbisel::Lightbox& lightbox)
{
    g.fillAll (lightbox.findColour (orbisel::Lightbox::veilColourId, false));
}

void TestLookAndFeel::drawPanel (juce::Graphics& g, orbisel::PanelComponent& panelComponent)
{
    g.setColour (panel);
    g.fillPath (orbisel::makeRoundedRectangle (panelComponent.getLocalBounds(), 6.0f, orbisel::corners::all));
}

juce::BorderSize<int> TestLookAndFeel::getShadowContainerInsets()
{
    // The order is top, left, bottom, right, so the room is at the bottom and right only.
    return { 0, 0, 6, 6 };
}

int TestLookAndFeel::getTabBarDepth()
{
    return tabBarDepth;
}

int TestLookAndFeel::getTabOutlineThickness()
{
    return 0;
}

void TestLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    g.fillAll (button.isFrontTab() ? frontTab : backTab);
}

int TestLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // Without the property the radius is 0. In the default rounding mode a thickness of 5 gives
    // 2.5 and then 2, while 7 gives 3.5 and then 4.
    const auto thickness = static_cast<double> (slider.getProperties().getWithDefault ("thumbThickness", 0));
    return static_cast<int> (std::lrint (thickness * 0.5));
}

std::unique_ptr<juce::XmlElement> makeSquareIconSvg()
{
    // The fill must stay pure black, the one colour createIconDrawable replaces, and the rectangle
    // covers the whole view box so no edge is left uncoloured.
    return juce::parseXML (R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                           R"(<rect x="0" y="0" width="24" height="24" fill="#000000"/></svg>)");
}
} // namespace uitest
