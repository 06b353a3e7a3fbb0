/*
 * Gives the framework's widgets the application's palette, fonts and shapes, and keeps them in
 * step with the model. The constructor picks typefaces for the model's language, applies the
 * palette, registers the text styles and only then listens for changes; a new colour scheme or
 * dark mode setting leads to reapplyPalette, which also tells the open windows. The drawing
 * methods read colours and fonts back by id when they paint. Several overrides are empty because
 * the application's own components do that drawing.
 */
#include "orbisel/main-window/LookAndFeel.h"

#include "orbisel/main-window/DarkModeSource.h"

#include <kestrane/text/TextLayout.h>

#include <cmath>

namespace orbisel
{
namespace
{
    struct StyleRow
    {
        kestrane::TextStyleId id;
        bool bold;
        float points;
        bool underlined;
    };

    // One row for each text style that getFont can be asked for here; registerTextStyles turns
    // them into fonts.
    constexpr StyleRow styleRows[] {
        { textStyles::regular32, false, 32.0f, false },
        { textStyles::regular20, false, 20.0f, false },
        { textStyles::regular16, false, 16.0f, false },
        { textStyles::bold16, true, 16.0f, false },
        { textStyles::bold14, true, 14.0f, false },
        { textStyles::regular14, false, 14.0f, false },
        { textStyles::regular14Underlined, false, 14.0f, true },
        { textStyles::regular12, false, 12.0f, false },
        { textStyles::regular10, false, 10.0f, false },
    };

    const juce::Identifier fontIdProperty { "font-id" };
    const juce::Identifier thumbThicknessProperty { "thumbThickness" };

    /** The framework's dialogs (alert windows, native message boxes on Linux) in the palette's
        colours, so they read well under every scheme. */
    void applyDialogColours (juce::LookAndFeel& lookAndFeel, const Palette& palette)
    {
        // The numbers are positions in the palette, so a change to its order has to be carried
        // over here.
        lookAndFeel.setColour (juce::AlertWindow::backgroundColourId, palette[0]);
        lookAndFeel.setColour (juce::AlertWindow::textColourId, palette[5]);
        lookAndFeel.setColour (juce::AlertWindow::outlineColourId, palette[6]);
        lookAndFeel.setColour (juce::TextButton::textColourOffId, palette[5]);
        lookAndFeel.setColour (juce::TextButton::textColourOnId, palette[5]);
    }

    bool isDialogButton (const juce::Button& button)
    {
        // Searches parents at any depth, so a button nested in a panel inside an alert window
        // counts as well.
        return button.findParentComponentOfClass<juce::AlertWindow>() != nullptr;
    }
} // namespace

// Members are initialised in the order of their declaration, and each step here reads an earlier
// one: the language comes from the stored model, since the parameter has been moved from, and the
// faces come from the language.
LookAndFeel::LookAndFeel (Model modelToUse)
    : model (std::move (modelToUse))
    , language (model.getLanguage())
    , regularTypeface (getRegularTypeface (language))
    , boldTypeface (getBoldTypeface (language))
{
    applyPaletteHere (makePalette (model.getColourScheme()));
    registerTextStyles();

    // Faces cached for the framework's default font before now would hide the language's.
    if (usesCjkTypefaces (language))
        juce::Typeface::clearTypefaceCache();

    // Listening starts last, so a callback finds the palette and the text styles in place.
    model.addListener (this);
    DarkModeSource::get().addListener (this);
}

LookAndFeel::~LookAndFeel()
{
    // Both sources drop this object first, so neither can call it while it is being torn down.
    DarkModeSource::get().removeListener (this);
    model.removeListener (this);

    // Faces cached while this object was in use may be its own choices for the default font;
    // emptying the cache lets the next look and feel choose again.
    if (usesCjkTypefaces (language))
        juce::Typeface::clearTypefaceCache();
}

const Palette& LookAndFeel::getPalette() const
{
    return palette;
}

juce::Font LookAndFeel::getFont (kestrane::TextStyleId id) const
{
    return getTextStyle (id).font;
}

void LookAndFeel::registerTextStyles()
{
    for (const auto& row : styleRows)
    {
        // Bold rows use the separate bold face rather than a bold flag on the regular one.
        auto font = juce::Font (row.bold ? boldTypeface : regularTypeface).withPointHeight (row.points);
        font.setUnderline (row.underlined);
        setTextStyle (row.id, { font, kestrane::TextCase::unchanged });
    }
}

// Sets colours without telling any component, which suits the constructor; reapplyPalette adds the
// notice for windows that already exist.
void LookAndFeel::applyPaletteHere (const Palette& newPalette)
{
    palette = newPalette;
    applyPalette (*this, palette);
    applyDialogColours (*this, palette);
}

void LookAndFeel::reapplyPalette (const Palette& newPalette)
{
    applyPaletteHere (newPalette);

    // Components read colours when they paint, but some copy one onto a child when they are
    // built or when their look and feel changes (button labels, mute and radio buttons,
    // radio-group separators): tell every window under this look and feel, as the framework
    // does when a new default look and feel is installed.
    auto& desktop = juce::Desktop::getInstance();

    // Counts down and tests for null because a window's reaction may close others and shorten the
    // list. Windows with a look and feel of their own are skipped; sendLookAndFeelChange passes
    // the notice down to child components.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != nullptr && &window->getLookAndFeel() == this)
            window->sendLookAndFeelChange();
}

void LookAndFeel::colourSchemeChanged()
{
    reapplyPalette (makePalette (model.getColourScheme()));
}

void LookAndFeel::darkModeSettingChanged()
{
    // Only the system scheme follows the dark mode setting, so under another scheme the present
    // palette stays.
    if (model.getColourScheme() == colourScheme::system)
        reapplyPalette (makePalette (colourScheme::system));
}

//==============================================================================
// Scroll bars.

void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int width, int height, bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    // The thumb keeps 2 pixels clear on each side. In a vertical bar 12 wide, a thumb of 40
    // starting at 100 becomes x 2, y 102, 8 by 36, and the radius below is then 4, which rounds
    // its ends fully. A thumb shorter than 4 pixels becomes empty instead of negative.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> { 2, thumbStartPosition + 2, juce::jmax (0, width - 4), juce::jmax (0, thumbSize - 4) }
                                           : juce::Rectangle<int> { thumbStartPosition + 2, 2, juce::jmax (0, thumbSize - 4), juce::jmax (0, height - 4) };
    const auto pill = thumb.toFloat();
    g.setColour (bar.findColour (juce::ScrollBar::thumbColourId));
    g.fillRoundedRectangle (pill, juce::jmin (pill.getWidth(), pill.getHeight()) * 0.5f);

    // The track colour is used for a 1-pixel line along the left edge of a vertical bar or the top
    // edge of a horizontal one, not for the whole track.
    g.setColour (bar.findColour (juce::ScrollBar::trackColourId));
    g.fillRect (isScrollbarVertical ? juce::Rectangle<int> { 0, 0, 1, height } : juce::Rectangle<int> { 0, 0, width, 1 });
}

int LookAndFeel::getDefaultScrollbarWidth()
{
    return 12;
}

//==============================================================================
// Buttons: the application's buttons paint themselves; only dialog buttons are drawn here.

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! isDialogButton (button))
        return;

    // The half-pixel inset lets the 1-pixel outline at the end fill whole pixels.
    const auto shape = makeRoundedRectangle (button.getLocalBounds().toFloat().reduced (0.5f), 6.0f, corners::all);
    const auto gradient = makeBackgroundGradient (button);
    g.setGradientFill (gradient);
    g.fillPath (shape);

    // Hovered and pressed look the same, and a disabled button shows neither.
    if (button.isEnabled() && (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown))
    {
        auto veil = button.findColour (hoverOverlayColourId);

        // The same rule and threshold as in drawButtonHoverOverlay, so dialog buttons react like
        // the application's own.
        if (gradient.getColour (0).getPerceivedBrightness() > 0.2f)
            veil = juce::Colours::black.withAlpha (veil.getAlpha());

        g.setColour (veil);
        g.fillPath (shape);
    }

    g.setColour (button.findColour (outlineColourId));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

// Empty, so the framework's standard tick box does not appear.
void LookAndFeel::drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool)
{
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getFont (textStyles::regular14);
}

//==============================================================================
// Popup menus (the combo boxes' lists).

void LookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options& options)
{
    // A menu of 200 by 100 gives a shape of 199 by 99 starting at 0.5, so the outline stays inside
    // the window.
    const auto shape = makeRoundedRectangle (juce::Rectangle<float> { 0.5f, 0.5f, juce::jmax (0.0f, width - 1.0f), juce::jmax (0.0f, height - 1.0f) }, 6.0f, corners::all);

    // A menu without a target takes the look and feel's own surface colours.
    if (const auto* target = options.getTargetComponent())
    {
        // The target lends its colours, but the gradient also keeps the target's size: past the
        // target's own radius the menu shows the end colour.
        g.setGradientFill (makeBackgroundGradient (*target));
        g.fillPath (shape);
        g.setColour (target->findColour (outlineColourId, false));
    }
    else
    {
        const juce::Rectangle<float> bounds { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) };
        // The same radial layout as makeBackgroundGradient, written out because there is no
        // component to measure.
        g.setGradientFill ({ findColour (surfaceGradientStartColourId), bounds.getTopLeft(), findColour (surfaceGradientEndColourId), bounds.getCentre(), true });
        g.fillPath (shape);
        g.setColour (findColour (outlineColourId));
    }

    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void LookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted, const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&)
{
    if (item.isSeparator)
    {
        g.setColour (findColour (outlineColourId));
        g.fillRect (area.reduced (6, 0).withSizeKeepingCentre (juce::jmax (0, area.getWidth() - 12), 1));
        return;
    }

    const auto textColour = findColour (foregroundColourId);
    const auto font = getFont (textStyles::regular14);

    if (isHighlighted)
    {
        g.setColour (findColour (hoverOverlayColourId));
        // One pixel is left free around the highlight. The menu has no border, so without this the
        // highlight would cover its outline.
        g.fillPath (makeRoundedRectangle (area.reduced (1), 6.0f, corners::all));
    }

    // The tick's column. It is reserved whether or not the row is ticked, so the texts line up; a
    // row narrower than 20 has no room left for text.
    const auto gutter = juce::jmin (area.getWidth(), 20);

    if (item.isTicked)
    {
        const auto s = 0.55f * font.getHeight();
        // Centres the tick in the gutter and in the row: a font 20 high gives a side of 11, placed
        // 4.5 from the left edge of the row.
        const juce::Rectangle<float> tickArea { static_cast<float> (area.getX()) + (static_cast<float> (gutter) - s) / 2.0f, static_cast<float> (area.getY()) + (static_cast<float> (area.getHeight()) - s) / 2.0f, s, s };

        if (const auto svg = getTickIconSvg())
            if (auto tick = createRecolouredDrawable (*svg, textColour))
                tick->drawWithin (g, tickArea, juce::RectanglePlacement::centred, 1.0f);
    }

    g.setColour (textColour);
    g.setFont (font);
    // Text that does not fit ends in an ellipsis.
    g.drawText (item.text, area.withTrimmedLeft (gutter), juce::Justification::centredLeft, true);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return getFont (textStyles::regular14);
}

void LookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight, const juce::PopupMenu::Options& options)
{
    if (isSeparator)
    {
        kestrane::LookAndFeel::getIdealPopupMenuItemSizeWithOptions (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight, options);
        return;
    }

    // The gutter and a margin beside the text; 6 above and below it.
    const auto font = getFont (textStyles::regular14);
    // The 20 has to match the gutter in drawPopupMenuItemWithOptions, or the longest text would be
    // cut short. A text 61 wide in a font 18.3 high asks for 91 by 31.
    idealWidth = font.getStringWidth (text) + 20 + 10;
    idealHeight = static_cast<int> (std::ceil (font.getHeight())) + 6 + 6;
}

int LookAndFeel::getMenuWindowFlags()
{
    // No window style flags, so no native drop shadow is requested for the menu.
    return 0;
}

int LookAndFeel::getPopupMenuBorderSize()
{
    // With no border the rows reach the menu's edges.
    return 0;
}

//==============================================================================
// Combo boxes: `orbisel::ComboBox` shows its own button over the framework's box.

void LookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
}

// Empty, so the label gets no position from here.
void LookAndFeel::positionComboBoxText (juce::ComboBox&, juce::Label&)
{
}

// Starts from the base class's options and shifts the target area by the owner's offset, but only
// when both the box and the target sit directly inside an application ComboBox. The target
// component itself is unchanged, so the menu background still reads its colours from it.
juce::PopupMenu::Options LookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = kestrane::LookAndFeel::getOptionsForComboBoxPopupMenu (box, label);
    auto* owner = dynamic_cast<ComboBox*> (box.getParentComponent());

    if (owner == nullptr)
        return options;

    const auto* target = options.getTargetComponent();

    if (target != nullptr && dynamic_cast<ComboBox*> (target->getParentComponent()) != nullptr)
        return options.withTargetScreenArea (options.getTargetScreenArea() + owner->getPopupMenuOffset());

    return options;
}

//==============================================================================
// Labels and sliders of the framework.

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    // A label chooses its text style through this property; without it the label gets the regular
    // 14-point style.
    const auto& id = label.getProperties()[fontIdProperty];
    return getFont (id.isVoid() ? textStyles::regular14 : static_cast<int> (id));
}

void LookAndFeel::drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle, juce::Slider&)
{
}

int LookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // Halves go to the even neighbour (the default rounding mode): 9 gives 4, 11 gives 6.
    const auto thickness = static_cast<double> (slider.getProperties().getWithDefault (thumbThicknessProperty, 0));
    return static_cast<int> (std::nearbyint (thickness * 0.5));
}

//==============================================================================
// Tabs: a 2-pixel strip under the current tab; the tabbed component draws the names.

int LookAndFeel::getTabButtonOverlap (int)
{
    return 0;
}

int LookAndFeel::getTabButtonBestWidth (juce::TabBarButton&, int)
{
    // A fixed width, whatever the length of the tab's name.
    return 145;
}

void LookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    // Starts out transparent, so a tab that is neither current nor hovered gets no visible strip.
    // The current tab is tested first and keeps its colour under the mouse.
    juce::Colour colour;

    if (button.isFrontTab())
        colour = button.findColour (outlineColourId, false);
    else if (button.isMouseOver (true))
        // No palette sets a hovered tab's colour: without one it takes the hover veil.
        colour = button.isColourSpecified (hoveredTabColourId) || isColourSpecified (hoveredTabColourId) ? button.findColour (hoveredTabColourId, false)
                                                                                                         : button.findColour (hoverOverlayColourId, false);

    // A tab 30 high has its strip at 28; one lower than 2 is covered completely.
    const auto strip = juce::jmin (button.getHeight(), 2);
    g.setColour (colour);
    g.fillRect (0, button.getHeight() - strip, button.getWidth(), strip);
}

// Empty, so no line or shadow is drawn behind the current tab.
void LookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int)
{
}

//==============================================================================
// Dialogs and the framework's default face.

LookAndFeel::MessageBoxLayout LookAndFeel::layOutMessageBox (juce::AlertWindow& box)
{
    // The framework's measures: a 10-pixel edge, an 80-pixel column for the icon, the texts
    // from 30 pixels down.
    constexpr float edge = 10.0f, iconColumn = 80.0f, textTop = 30.0f;
    // With an icon, a box of 400 by 200 has bounds from 1 to 399 and 1 to 199. The text then runs
    // from 81 to 389 across, and the icon is 56 wide from 13 to 69, which leaves 12 pixels between
    // them.
    const auto bounds = box.getLocalBounds().toFloat().reduced (1.0f);
    const auto hasIcon = box.getAlertType() != juce::MessageBoxIconType::NoIcon;

    // The text ends 10 pixels above the highest visible button, or above the bottom edge when
    // there is none: a button at 150 puts the end at 140.
    auto textBottom = bounds.getBottom() - edge;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible())
            textBottom = juce::jmin (textBottom, static_cast<float> (button->getY()) - edge);

    MessageBoxLayout layout;
    const auto textLeft = bounds.getX() + (hasIcon ? iconColumn : edge);
    // If the buttons reach higher than the text's top, the area gets a height of 0 instead of a
    // negative one.
    layout.textArea = juce::Rectangle<float>::leftTopRightBottom (textLeft, textTop, bounds.getRight() - edge, juce::jmax (textTop, textBottom));

    if (hasIcon)
    {
        const auto side = iconColumn - 2.0f * edge - 4.0f;
        layout.icon = { bounds.getX() + edge + 2.0f, textTop - 8.0f, side, side };
    }

    // The framework keeps the message to itself, but describes the box by its title, ". " and
    // the message.
    const auto description = box.getDescription();
    const auto prefix = box.getName() + ". ";
    // A box named Quit and described as "Quit. Save?" gives "Save?". A description of any other
    // form leaves the message empty, and only the title is shown.
    const auto message = description.startsWith (prefix) ? description.substring (prefix.length()) : juce::String();

    juce::AttributedString text;
    text.append (box.getName(), getAlertWindowTitleFont());
    if (message.isNotEmpty())
        text.append ("\n\n" + message, getAlertWindowMessageFont());
    text.setColour (box.findColour (juce::AlertWindow::textColourId));
    text.setJustification (hasIcon ? juce::Justification::topLeft : juce::Justification::centredTop);
    text.setWordWrap (juce::AttributedString::byWord);
    // The lines are broken to the width of the text area, which therefore has to be settled before
    // this.
    layout.text = kestrane::createTextLayout (text, layout.textArea.getWidth());
    return layout;
}

// The text area and layout handed in by the framework are ignored; both are worked out again by
// layOutMessageBox.
void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& box, const juce::Rectangle<int>&, juce::TextLayout&)
{
    const auto cornerSize = 4.0f;
    g.setColour (box.findColour (juce::AlertWindow::outlineColourId));
    // Drawn before the clip is narrowed, which would cut it away. Half of its 2-pixel width falls
    // outside the component, and the background then covers all but the outermost pixel.
    g.drawRoundedRectangle (box.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = box.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (box.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    const auto layout = layOutMessageBox (box);

    // The framework's symbols, drawn whole inside the box rather than over its corner.
    if (! layout.icon.isEmpty())
    {
        const auto r = layout.icon;
        juce::Path icon;
        juce::Colour colour;
        juce::juce_wchar symbol;

        if (box.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
            // The corners are rounded before the symbol joins the path, so the symbol keeps its
            // own shape.
            icon = icon.createPathWithRoundedCorners (5.0f);
            // The alpha of 0x66 is 102 of 255, or 0.4, as strong as the colour in the other
            // branch.
            colour = juce::Colour (0x66ff2a00);
            symbol = '!';
        }
        else
        {
            icon.addEllipse (r);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
            // Any icon type other than warning and info gets the question mark.
            symbol = box.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        }

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText ({ r.getHeight() * 0.9f, juce::Font::bold }, juce::String::charToString (symbol), r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::Justification::centred, 1);
        glyphs.createPath (icon);
        // Shape and symbol are one path. With even-odd filling the symbol's area inside the shape
        // is left open, so the box's background shows through it.
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
    }

    layout.text.draw (g, layout.textArea);
}

// The framework also measures the box with the title and message fonts, so layOutMessageBox uses
// these same methods to get text that fits.
juce::Font LookAndFeel::getAlertWindowTitleFont()
{
    return getFont (textStyles::bold16);
}

juce::Font LookAndFeel::getAlertWindowMessageFont()
{
    return getFont (textStyles::regular14);
}

juce::Font LookAndFeel::getAlertWindowFont()
{
    return getFont (textStyles::regular14);
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only fonts that ask for the default sans-serif name are redirected, by weight, to the
    // language's faces; a font with another name goes to the base class, as does every font under
    // a Latin language.
    if (usesCjkTypefaces (language) && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return font.isBold() ? boldTypeface : regularTypeface;

    return kestrane::LookAndFeel::getTypefaceForFont (font);
}
} // namespace orbisel
