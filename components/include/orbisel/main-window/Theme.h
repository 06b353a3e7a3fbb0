#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>

namespace orbisel
{
/** The colour schemes as "colourScheme" in the model stores them. Any other number paints
    like Light and has no background texture. */
namespace colourScheme
{
    constexpr int system = 0;
    constexpr int light = 1;
    constexpr int dark = 2;
} // namespace colourScheme

/** The application's colour ids. A palette sets them on the look and feel; widgets and
    painters read them with `findColour`, so a component (or an ancestor, where the reader
    inherits) can override one for itself. The comments say what reads each. */
enum ThemeColourId : int
{
    windowBackgroundColourId = 0,        // window fill, surface cut-outs
    surfaceGradientStartColourId = 1,    // `makeBackgroundGradient`, at the top-left corner
    surfaceGradientEndColourId = 2,      // `makeBackgroundGradient`, at the centre and beyond
    enhanceButtonColourId = 3,           // preamp enhance button
    preampControlColourId = 4,           // preamp controls and button group
    foregroundColourId = 5,              // text of popup menus, icons, ticks
    dropShadowColourId = 6,              // drop shadows; clip-indicator edge
    thumbEdgeShadowColourId = 7,         // slider thumb's second shadow
    lightboxColourId = 8,                // lightbox dimming
    outlineColourId = 9,                 // outlines of toggles, check boxes, radio groups, menus; current tab
    feedbackBannerColourId = 10,         // feedback banner
    muteButtonColourId = 11,             // mute button's icon while muted
    sliderThumbColourId = 12,            // slider thumb, gradient start
    sliderThumbGradientEndColourId = 13, // slider thumb, gradient end
    sliderTrackColourId = 14,            // slider track fill; transparent means no track
    sliderCentreLineColourId = 15,       // zero line of centred sliders
    enhanceStripColourId = 16,           // enhance control strip
    accentColourId = 17,                 // blue accent: radio buttons, equaliser controls
    unusedColourId18 = 18,
    meterGreenColourId = 19,        // meter up to -12 dB
    meterYellowColourId = 20,       // meter from -6 dB
    meterDisabledColourId = 21,     // meter bar while the meter is disabled
    clipIndicatorColourId = 22,     // lit clip indicator
    separatorColourId = 23,         // separator line
    buttonTextColourId = 24,        // label and icon of a button that is off
    toggledButtonTextColourId = 25, // label and icon of a button that is on
    hoverOverlayColourId = 26,      // hover veil, popup-menu highlight
    toggledButtonFillColourId = 27, // fill of a toggled button
    unusedColourId28 = 28,
    hoveredTabColourId = 29, // no palette sets it
    unusedColourId30 = 30,
};

/** Twenty colours, every slot transparent black until set. Which slot feeds which colour id
    is `applyPalette`'s business; pages read colour ids, never slots. */
struct Palette
{
    static constexpr std::size_t size = 20;

    std::array<juce::Colour, size> colours {};

    juce::Colour& operator[] (std::size_t slot)
    {
        return colours[slot];
    }
    juce::Colour operator[] (std::size_t slot) const
    {
        return colours[slot];
    }
    bool operator== (const Palette&) const = default;
};

/** The palette of a scheme. System is Dark while the desktop reports dark mode (through
    `DarkModeSource`) at this moment, else Light; numbers that name no scheme give Light. */
Palette makePalette (int scheme);

/** Sets every colour id of the palette on the look and feel (the application's ids, three of
    `kestrane::LookAndFeel`'s and seven of the framework's widgets). Nothing is notified:
    components see the colours when they next paint. */
void applyPalette (juce::LookAndFeel& lookAndFeel, const Palette& palette);

/** "System", "Light", "Dark"; empty for other numbers. Not translated here. */
juce::String colourSchemeName (int scheme);

/** True when `scheme` paints with the Dark palette now (Dark, or System on a dark desktop). */
bool isDarkScheme (int scheme);

/** The window's background texture for a scheme: the dark noise under Light, the light noise
    under Dark, System by the desktop's dark mode; a null image for numbers that name no
    scheme. Loaded once through the framework's image cache. */
juce::Image getBackgroundImage (int scheme);
} // namespace orbisel
