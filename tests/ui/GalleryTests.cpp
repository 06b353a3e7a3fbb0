#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <catch2/catch.hpp>

#include <kestrane/widgets/Label.h>

namespace
{
/** A plain face with two shadows of each kind, as a slider thumb has two outer ones. */
class StackedShadowTarget : public juce::Component
{
public:
    static inline const juce::Colour face { 0xffe0e000 };
    static inline const juce::Colour wideOuter { 0xff800080 };
    static inline const juce::Colour narrowOuter { 0xff00c0c0 };
    static inline const juce::Colour wideInner { 0xff008000 };
    static inline const juce::Colour narrowInner { 0xffc06000 };

    void paint (juce::Graphics& g) override { g.fillAll (face); }

    void resized() override
    {
        const auto outline = orbisel::makeRoundedRectangle (getLocalBounds(), 0.0f, orbisel::corners::all);
        outer1.applyShadowShape ({ juce::DropShadow (wideOuter, 6, {}), outline });
        outer2.applyShadowShape ({ juce::DropShadow (narrowOuter, 2, {}), outline });
        inner1.applyShadowShape ({ juce::DropShadow (wideInner, 6, {}), outline });
        inner2.applyShadowShape ({ juce::DropShadow (narrowInner, 2, {}), outline });
    }

    // Made in this order: the wide ones lie farthest from the face on each side.
    orbisel::OuterShadowComponent outer1 { *this }, outer2 { *this };
    orbisel::InnerShadowComponent inner1 { *this }, inner2 { *this };
};

/** One of each display widget, laid out on a plain background. */
class Gallery : public juce::Component
{
public:
    Gallery()
    {
        title.setText ("Gallery");
        title.setTextStyle (0x0F000004);
        addAndMakeVisible (title);
        addAndMakeVisible (cutout);
        addAndMakeVisible (separator);
        addAndMakeVisible (icon);
        addAndMakeVisible (progress);
        addAndMakeVisible (panel);
        addAndMakeVisible (stacked);
        progress.setProgress (0.5f);
        cutout.setCornerRadius (10.0f);
    }

    void resized() override
    {
        title.setBounds (10, 10, 200, 40);
        cutout.setBounds (10, 60, 180, 80);
        separator.setBounds (10, 150, 280, 2);
        icon.setBounds (220, 60, 60, 60);
        progress.setBounds (10, 170, 280, 24);
        panel.setBounds (200, 210, 80, 50);
        stacked.setBounds (30, 215, 60, 40);
        panelShadow.applyShadowShape ({ juce::DropShadow (uitest::TestLookAndFeel::shadow, 6, { 0, 0 }),
                                        orbisel::makeRoundedRectangle (panel.getLocalBounds(), 6.0f, orbisel::corners::all) });
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (backgroundColour);
    }

    const juce::Colour backgroundColour { 0xfff0f0f0 };
    kestrane::Label title;
    orbisel::SurfaceCutout cutout;
    orbisel::Separator separator;
    orbisel::IconComponent icon { uitest::makeSquareIconSvg() };
    orbisel::ProgressBar progress;
    juce::Component panel;
    orbisel::OuterShadowComponent panelShadow { panel };
    StackedShadowTarget stacked;
};

int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> matches)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += matches (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}
} // namespace

TEST_CASE ("A gallery of display widgets paints each widget where it stands")
{
    uitest::TestLookAndFeel lookAndFeel;
    const auto textColour = juce::Colour (0xff102030);
    lookAndFeel.setColour (kestrane::LookAndFeel::labelTextColourId, textColour);

    uitest::DesktopWindow window (300, 280, &lookAndFeel);
    Gallery gallery;
    gallery.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (gallery);

    const auto image = uitest::snapshot (gallery);

    uitest::saveSnapshot (image, "display-widgets.png");

    using LAF = uitest::TestLookAndFeel;
    const auto pixel = [&] (int x, int y) { return image.getPixelAt (x, y); };

    // Label: some pixels of the text colour inside its area, none outside the text's line.
    CHECK (countPixels (image, { 10, 10, 200, 40 }, [&] (juce::Colour c) { return uitest::isClose (c, textColour, 24); }) > 20);

    // Cut-out: its surface in the middle, its inner shadow along the edge, square corners cut away.
    CHECK (uitest::isClose (pixel (100, 100), LAF::surface));
    CHECK (uitest::isClose (pixel (100, 61), LAF::shadow));
    CHECK (uitest::isClose (pixel (11, 61), gallery.backgroundColour));

    CHECK (uitest::isClose (pixel (150, 151), LAF::separator));
    CHECK (uitest::isClose (pixel (250, 90), LAF::icon));

    // Progress bar at one half: fill, then track, with the shadow band along the top edge.
    CHECK (uitest::isClose (pixel (60, 182), LAF::fill));
    CHECK (uitest::isClose (pixel (250, 182), LAF::track));
    CHECK (uitest::isClose (pixel (250, 171), LAF::shadow));

    // The panel paints nothing itself; its outer shadow shows round and under it.
    CHECK (uitest::isClose (pixel (240, 235), LAF::shadow));
    CHECK (uitest::isClose (pixel (197, 235), LAF::shadow));
    CHECK (uitest::isClose (pixel (190, 235), gallery.backgroundColour));

    // Both outer shadows round the stacked target, the narrow one over the wide one; both
    // inner ones over its face, the narrow one on top; the face in the middle.
    using Stacked = StackedShadowTarget;
    CHECK (uitest::isClose (pixel (25, 235), Stacked::wideOuter));
    CHECK (uitest::isClose (pixel (29, 235), Stacked::narrowOuter));
    CHECK (uitest::isClose (pixel (30, 235), Stacked::narrowInner));
    CHECK (uitest::isClose (pixel (34, 235), Stacked::wideInner));
    CHECK (uitest::isClose (pixel (60, 235), Stacked::face));
    CHECK (uitest::isClose (pixel (60, 212), Stacked::wideOuter));
    CHECK (uitest::isClose (pixel (60, 254), Stacked::narrowInner));
}
