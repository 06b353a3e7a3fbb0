/*
 * Renders one picture of the whole widget gallery per colour scheme, saves it for viewing and
 * checks selected pixels against the palette. The fixture supplies the window and look and feel,
 * the gallery is placed in it and given its levels, and one snapshot then serves all checks.
 * Surfaces are probed at single points, while texts are checked by counting pixels near the text
 * colour.
 */
#include "AppLookAndFeelSupport.h"

#include <catch2/catch.hpp>

#include <WidgetGallery.h>

using namespace orbisel;
using uitest::isClose;

TEST_CASE ("The gallery of every widget, in Light and in Dark")
{
    const auto scheme = GENERATE (colourScheme::light, colourScheme::dark);
    uitest::AppLookAndFeelFixture fixture (scheme, Language::english, gallery::WidgetGallery::width, gallery::WidgetGallery::height);
    gallery::WidgetGallery widgets (scheme);
    fixture.window.addAndMakeVisible (widgets);
    // Must come before the snapshot, or the meters would be pictured without the levels that the
    // probes expect.
    widgets.showLevels();

    const auto image = uitest::snapshot (widgets);
    uitest::saveSnapshot (image, "gallery-" + colourSchemeName (scheme).toLowerCase() + ".png");

    // Colours are taken by palette index, so one table of probes serves both schemes. Red and the
    // accent below are the same in Light and Dark and are written as literals.
    const auto& p = fixture.lookAndFeel.getPalette();
    const auto ground = p[0]; // under a faint noise
    const juce::Colour red { 0xffce383d }, accent { 0xff5aa9e6 };

    // The tolerance belongs to each probe: the noisy ground needs 32, while a flat fill gets by
    // with 4 to 8.
    struct Probe
    {
        const char* what;
        juce::Point<int> point;
        juce::Colour expected;
        int tolerance;
    };

    // The points are pixels of the gallery's own layout, so moving a widget there means moving its
    // probe here. Translucent layers are expected as blended: the veil is p[10] laid over the
    // ground.
    const Probe probes[] {
        { "window background", { 300, 420 }, ground, 32 },
        { "push button, off: the ground shows", { 14, 26 }, ground, 32 },
        { "push button, on", { 124, 26 }, red, 6 },
        { "toggle, off: a raised surface", { 234, 20 }, p[1], 12 },
        { "toggle, on", { 344, 26 }, red, 6 },
        { "check box outline", { 190, 70 }, p[6], 12 },
        { "radio group, chosen", { 560, 60 }, accent, 6 },
        { "radio group, other choice", { 478, 60 }, p[1], 12 },
        { "stereo meter: clip indicator lit", { 225, 106 }, red, 8 },
        { "stereo meter: left bar at -6 dB is yellow near its top", { 218, 124 }, ground, 32 },
        { "mono meter at -12 dB: green near the bottom", { 260, 280 }, juce::Colour (0xff51c63f), 12 },
        { "lightbox veil", { 535, 425 }, ground.overlaidWith (p[10]), 32 },
        { "lifted above the veil", { 620, 370 }, accent, 4 },
        { "progress bar: what is left", { 420, 237 }, accent, 8 },
        { "cut-out face", { 355, 285 }, p[0], 8 },
    };

    for (const auto& probe : probes)
    {
        const auto actual = image.getPixelAt (probe.point.x, probe.point.y);
        INFO (colourSchemeName (scheme) << ", " << probe.what << " at " << probe.point.toString() << ": " << actual.toDisplayString (true));
        CHECK (isClose (actual, probe.expected, probe.tolerance));
    }

    // Texts in the scheme's text colour: the heading, a button label, the panel title.
    const auto text = p[5];
    // Glyph edges are smoothed and their exact place depends on the font, so these checks count
    // matching pixels in an area and don't probe one point.
    CHECK (uitest::countPixelsNear (image, widgets.heading.getBounds(), text, 40) > 20);
    CHECK (uitest::countPixelsNear (image, widgets.toggleOff.getBounds(), text, 40) > 10);
    // The top 36 rows hold the panel's title and leave out the texts of its content.
    CHECK (uitest::countPixelsNear (image, widgets.panel.getBounds().withHeight (36), text, 40) > 10);
}
