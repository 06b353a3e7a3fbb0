/*
 * Turns a colour scheme number into the program's colours and background texture. makePalette
 * fills the numbered palette slots for a light or a dark look, and applyPalette spreads them over
 * the colour ids of a LookAndFeel, with some slots serving several ids. Both the palette and the
 * texture ask isDarkScheme, so they agree as long as the system setting does not change between
 * the two calls. The assertions below stop the build if a framework id differs from the value
 * listed.
 */
#include "orbisel/main-window/Theme.h"

#include "orbisel/main-window/DarkModeSource.h"

#include <kestrane/lookandfeel/LookAndFeel.h>
#include <kestrane/widgets/MemoryImages.h>
#include <orbisel/EmbeddedResources.h>

namespace orbisel
{
// The framework ids the palette sets, as stored in settings of the original program.
static_assert (juce::HyperlinkButton::textColourId == 0x01001F00);
static_assert (juce::Label::textColourId == 0x01000281);
static_assert (juce::TabbedComponent::outlineColourId == 0x01005801);
static_assert (juce::ScrollBar::thumbColourId == 0x01000400);
static_assert (juce::ScrollBar::trackColourId == 0x01000401);
static_assert (juce::PopupMenu::backgroundColourId == 0x01000700);

namespace
{
    // Alpha is the fraction of 255, rounded: 20 % is 51, 75 % 191, 50 % 128.
    juce::Colour blackAt (float fraction)
    {
        // The fraction must stay within 0 to 1, because the cast to eight bits wraps: 1.2 would
        // give 306 and end up as an alpha of 50.
        return juce::Colour::fromRGBA (0, 0, 0, static_cast<juce::uint8> (juce::roundToInt (fraction * 255.0f)));
    }

    juce::Colour whiteAt (float fraction)
    {
        return juce::Colour::fromRGBA (255, 255, 255, static_cast<juce::uint8> (juce::roundToInt (fraction * 255.0f)));
    }

    // Fills the slots that are the same in both schemes. Slots 0, 1, 2, 5, 6, 7 and 11 are left
    // for the light and dark functions, and each of them has to set all seven.
    Palette makeBasePalette()
    {
        Palette p;
        p[3] = juce::Colour (0xffe0e0e0);
        p[4] = juce::Colour (0xff3f3f3f);
        p[8] = blackAt (0.2f);
        p[9] = blackAt (0.75f);
        p[10] = blackAt (0.5f);
        p[12] = juce::Colour (0xff838383);
        p[13] = juce::Colour (0xff565656);
        p[14] = juce::Colour (0xff51c63f);
        p[15] = juce::Colour (0xffefd471);
        p[16] = juce::Colour (0xffce383d);
        p[17] = juce::Colour (0xff5aa9e6);
        p[18] = juce::Colour (0xff51c63f);
        p[19] = juce::Colour (0xffeac541);
        return p;
    }

    Palette makeLightPalette()
    {
        auto p = makeBasePalette();
        p[0] = juce::Colour (0xffe0e0e0);
        p[1] = juce::Colour (0xffffffff);
        p[2] = juce::Colour (0xfff4f4f4);
        // Copies a slot the base palette has already filled, so the base must come first. Light
        // takes the dark grey of slot 4 here, dark the pale grey of slot 3.
        p[5] = p[4];
        p[6] = juce::Colour (0xffd0d0d0);
        p[7] = juce::Colour (0xffe0e0e0);
        p[11] = blackAt (0.2f);
        return p;
    }

    Palette makeDarkPalette()
    {
        auto p = makeBasePalette();
        p[0] = juce::Colour (0xff1d1d1d);
        p[1] = juce::Colour (0xff303030);
        p[2] = juce::Colour (0xff2b2b2b);
        p[5] = p[3];
        p[6] = juce::Colour (0xff565656);
        p[7] = juce::Colour (0xff3f3f3f);
        // The hover overlay has to contrast with what lies under it: white at alpha 51 here, black
        // at the same alpha in the light palette.
        p[11] = whiteAt (0.2f);
        return p;
    }
} // namespace

// The system scheme is resolved anew at each call, so its answer can change while the program
// runs. A number that names no scheme counts as light.
bool isDarkScheme (int scheme)
{
    if (scheme == colourScheme::system)
        return DarkModeSource::get().isDarkModeActive();

    return scheme == colourScheme::dark;
}

Palette makePalette (int scheme)
{
    return isDarkScheme (scheme) ? makeDarkPalette() : makeLightPalette();
}

void applyPalette (juce::LookAndFeel& lookAndFeel, const Palette& palette)
{
    struct Entry
    {
        int id;
        juce::Colour colour;
    };

    // Ids that should draw nothing still get an entry: a colour with alpha 0 replaces whatever the
    // LookAndFeel held for them before.
    const auto transparent = juce::Colours::transparentBlack;
    using Base = kestrane::LookAndFeel;

    // In this order; later entries of one id would win.
    const Entry entries[] {
        { windowBackgroundColourId, palette[0] },
        { surfaceGradientStartColourId, palette[1] },
        { surfaceGradientEndColourId, palette[2] },
        { preampControlColourId, palette[3] },
        { enhanceButtonColourId, palette[4] },
        { foregroundColourId, palette[5] },
        { dropShadowColourId, palette[8] },
        { thumbEdgeShadowColourId, palette[9] },
        { lightboxColourId, palette[10] },
        { muteButtonColourId, palette[16] },
        { sliderThumbColourId, palette[12] },
        { sliderThumbGradientEndColourId, palette[13] },
        { sliderTrackColourId, transparent },
        { sliderCentreLineColourId, palette[6] },
        { enhanceStripColourId, palette[19] },
        { accentColourId, palette[17] },
        { unusedColourId18, palette[0] },
        { meterGreenColourId, palette[14] },
        { meterYellowColourId, palette[15] },
        { meterDisabledColourId, palette[16].withAlpha (1.0f / 3.0f) },
        { clipIndicatorColourId, palette[16] },
        { separatorColourId, palette[0] },
        { outlineColourId, palette[6] },
        { feedbackBannerColourId, palette[7] },
        { buttonTextColourId, palette[5] },
        { toggledButtonTextColourId, palette[5] },
        { hoverOverlayColourId, palette[11] },
        { toggledButtonFillColourId, palette[16] },
        { unusedColourId28, palette[6] },
        { Base::progressBarBackgroundColourId, palette[0] },
        { Base::progressBarForegroundColourId, palette[17] },
        { Base::labelTextColourId, palette[5] },
        { juce::HyperlinkButton::textColourId, palette[5] },
        { juce::Label::textColourId, palette[5] },
        { juce::TabbedComponent::outlineColourId, transparent },
        { juce::ScrollBar::thumbColourId, palette[12] },
        { juce::ScrollBar::trackColourId, palette[6] },
        { juce::PopupMenu::backgroundColourId, transparent },
        { unusedColourId30, palette[18] },
    };

    // Both schemes go through the same table, so applying a second palette replaces every colour
    // set by the first and none is left over.
    for (const auto& entry : entries)
        lookAndFeel.setColour (entry.id, entry.colour);
}

// Names the choice itself, not its effect: the system scheme stays "System" even while it resolves
// to dark. An unknown number gives an empty string.
juce::String colourSchemeName (int scheme)
{
    switch (scheme)
    {
        case colourScheme::system:
            return "System";
        case colourScheme::light:
            return "Light";
        case colourScheme::dark:
            return "Dark";
        default:
            return {};
    }
}

juce::Image getBackgroundImage (int scheme)
{
    // Tested before isDarkScheme, which would take an unknown number for light. The test relies on
    // system being the lowest scheme number and dark the highest.
    if (scheme < colourScheme::system || scheme > colourScheme::dark)
        return {};

    // The light scheme lies on the dark noise and the dark scheme on the light noise.
    if (isDarkScheme (scheme))
        return kestrane::getImageFromMemory (resources::noiselight_png, resources::noiselight_pngSize);

    return kestrane::getImageFromMemory (resources::noisedark_png, resources::noisedark_pngSize);
}
} // namespace orbisel
