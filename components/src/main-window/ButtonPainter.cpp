/*
 * Paints buttons, check boxes and radio groups from their current state and colours.
 * ButtonPainter::drawButton branches on the button's style; for push and toggle buttons
 * getButtonShape gives the outline, getButtonFill the paint, and drawButtonHoverOverlay lays a
 * veil on top that depends on that paint. Check boxes take their own route, with a clipped frame
 * first and a recoloured tick over it. Nothing is remembered between calls, so a new colour, state
 * or size shows at the next repaint.
 */
#include "orbisel/main-window/Painters.h"
#include "orbisel/main-window/Theme.h"

namespace orbisel
{
namespace
{
    bool showsHover (const Button& button)
    {
        // Only while the inner button is over too: whenever that changes the button repaints,
        // and it is not over while a modal box holds the mouse. Leaving for the box, the
        // pointer tells the button nothing, and a veil painted from its place alone would stay.
        return button.isEnabled() && button.isMouseOver (true) && button.getInnerButton().isOver();
    }

    // Moves the edge to pixel centres so that a 1-pixel stroke fills whole pixels: a 100 by 30
    // component gives 0.5, 0.5, 99, 29, and the stroke covers 0 to 1 and 99 to 100 across.
    juce::Rectangle<float> halfPixelInset (const juce::Component& component)
    {
        return { 0.5f, 0.5f, juce::jmax (0.0f, static_cast<float> (component.getWidth()) - 1.0f), juce::jmax (0.0f, static_cast<float> (component.getHeight()) - 1.0f) };
    }
} // namespace

juce::ColourGradient makeBackgroundGradient (const juce::Component& component)
{
    const auto bounds = component.getLocalBounds().toFloat();
    // The gradient is radial: the start colour sits in the top-left corner and the end colour is
    // reached at the distance of the centre, then holds. At 60 by 80 the centre is 30, 40, so the
    // radius is 50. The false arguments keep parents' colours out of the lookup.
    return { component.findColour (surfaceGradientStartColourId, false), bounds.getTopLeft(), component.findColour (surfaceGradientEndColourId, false), bounds.getCentre(), true };
}

juce::Path getButtonShape (const Button& button)
{
    switch (button.getStyle())
    {
        case Button::Style::push:
            // A push button is filled but not stroked, so it can use its full bounds; the toggle
            // below also gets an outline and needs the inset.
            return makeRoundedRectangle (button.getLocalBounds(), button.getCornerSize(), corners::all);
        case Button::Style::toggle:
            return makeRoundedRectangle (halfPixelInset (button), button.getCornerSize(), corners::all);
        case Button::Style::checkBox:
        case Button::Style::hyperlink:
            break;
    }

    return {};
}

juce::FillType getButtonFill (const Button& button)
{
    const auto on = button.getToggleState();

    switch (button.getStyle())
    {
        case Button::Style::push:
            return on ? button.findColour (toggledButtonFillColourId, false) : juce::Colours::transparentBlack;
        case Button::Style::toggle:
            return on ? juce::FillType (button.findColour (toggledButtonFillColourId, false)) : juce::FillType (makeBackgroundGradient (button));
        case Button::Style::checkBox:
        case Button::Style::hyperlink:
            break;
    }

    // This default fill is solid black, but nothing shows, because getButtonShape gives the same
    // styles an empty path.
    return {};
}

void drawButtonHoverOverlay (juce::Graphics& g, const Button& button, const juce::FillType& fill)
{
    // A gradient is judged by its first colour alone. A push button that is off has a transparent
    // black fill of brightness 0, so it keeps the normal veil.
    const auto base = fill.isGradient() ? fill.gradient->getColour (0) : fill.colour;
    auto overlay = button.findColour (hoverOverlayColourId, false);

    // Over a bright fill a light veil would vanish: darken instead, as strongly.
    if (base.getPerceivedBrightness() > 0.2f)
        overlay = juce::Colours::black.withAlpha (overlay.getAlpha());

    g.setColour (overlay);
    g.fillPath (getButtonShape (button));
}

void drawToggleStyleButton (juce::Graphics& g, const Button& button)
{
    const auto shape = getButtonShape (button);
    const auto fill = getButtonFill (button);

    g.setFillType (fill);
    g.fillPath (shape);

    if (button.getToggleState())
    {
        // The fill is still set on g, so the outline takes the toggled colour. It has to come
        // before the veil, which sets another colour on g.
        g.strokePath (shape, juce::PathStrokeType (1.0f));

        if (showsHover (button))
            drawButtonHoverOverlay (g, button, fill);

        return;
    }

    // When off, the veil goes under the outline, which so keeps its full colour.
    if (showsHover (button))
        drawButtonHoverOverlay (g, button, fill);

    g.setColour (button.findColour (outlineColourId, false));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void drawCheckBoxFrame (juce::Graphics& g, const CheckBox& checkBox)
{
    const auto box = checkBox.getLocalBounds().withWidth (juce::jmin (checkBox.getWidth(), checkBox.getTickBoxSize()));
    const auto shape = makeRoundedRectangle (box, checkBox.getCornerSize(), corners::all);

    // Restores the clip on return; otherwise the tick that drawCheckBox draws next would be
    // clipped to this frame too.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    // The gradient is measured over the whole check box, label part included, and not over the
    // small square alone.
    g.setGradientFill (makeBackgroundGradient (checkBox));
    g.fillAll();

    if (showsHover (checkBox))
    {
        g.setColour (checkBox.findColour (hoverOverlayColourId, false));
        g.fillAll();
    }

    // Half of the stroke lies outside the clip: a 2-pixel outline.
    g.setColour (checkBox.findColour (outlineColourId, false));
    g.strokePath (shape, juce::PathStrokeType (4.0f));
}

void drawCheckBox (juce::Graphics& g, const CheckBox& checkBox)
{
    drawCheckBoxFrame (g, checkBox);

    if (! checkBox.getToggleState())
        return;

    const auto boxWidth = juce::jmin (checkBox.getWidth(), checkBox.getTickBoxSize());
    // Leaves 5 pixels on each side: a box 24 wide and 24 high gives a tick area of 14 by 14, and
    // one under 10 gives an empty area.
    const juce::Rectangle<int> tickArea { 5, 5, juce::jmax (0, boxWidth - 10), juce::jmax (0, checkBox.getHeight() - 10) };

    if (const auto svg = getTickIconSvg())
        if (auto tick = createRecolouredDrawable (*svg, checkBox.findColour (foregroundColourId, false)))
            tick->drawWithin (g, tickArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

void ButtonPainter::drawButton (juce::Graphics& g, Button& button)
{
    switch (button.getStyle())
    {
        case Button::Style::push:
        {
            const auto fill = getButtonFill (button);
            g.setFillType (fill);
            g.fillPath (getButtonShape (button));

            // A chosen radio button stays as it is under the mouse.
            const auto isChosenRadio = dynamic_cast<RadioButton*> (&button) != nullptr && button.getToggleState();

            if (showsHover (button) && ! isChosenRadio)
                drawButtonHoverOverlay (g, button, fill);
            break;
        }
        case Button::Style::toggle:
            drawToggleStyleButton (g, button);
            break;
        case Button::Style::checkBox:
            if (auto* checkBox = dynamic_cast<CheckBox*> (&button))
                drawCheckBox (g, *checkBox);
            break;
        case Button::Style::hyperlink:
            break;
    }
}

void RadioGroupLookAndFeel::drawRadioGroup (juce::Graphics& g, RadioGroup& group)
{
    g.setGradientFill (makeBackgroundGradient (group));
    g.fillPath (makeRoundedRectangle (group.getLocalBounds(), 6.0f, corners::all));

    g.setColour (group.findColour (outlineColourId, false));
    g.strokePath (makeRoundedRectangle (halfPixelInset (group), 6.0f, corners::all), juce::PathStrokeType (1.0f));
}
} // namespace orbisel
