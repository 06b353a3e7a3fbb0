/*
 * Renders two windows of widgets to images and compares pixels with the colours a test
 * look-and-feel should give them. Each gallery sets up its widgets in its constructor and places
 * them at fixed coordinates in resized(), which runs when the test calls setBounds. The probes
 * repeat those coordinates as plain numbers, so moving a widget means moving its probes too. State
 * that changes the picture, such as meter levels or the lifted swatch, has to be set before the
 * snapshot is taken.
 */
#include "TestLookAndFeel.h"
#include "UiTestSupport.h"
#include "WidgetGallery.h"

#include <catch2/catch.hpp>

#include <kestrane/widgets/Label.h>
#include <orbisel/base-components/ComboBox.h>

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

    void paint (juce::Graphics& g) override
    {
        g.fillAll (face);
    }

    void resized() override
    {
        // The outline is square-cornered, in the target's own coordinates, and shared by all four
        // shadows, which then differ only in colour, radius and side. With radii of 6 and 2, the
        // wide shadow shows alone between 2 and 6 pixels from the edge, and the test looks for it
        // there.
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
        // With this radius the pixel one in from the corner on both axes lies outside the curve:
        // its centre is 8.5 pixels from the curve's centre each way, about 12 in a straight line.
        // The background is therefore expected at (11, 61).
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
        // Has to follow panel.setBounds: the outline is taken from the panel's local bounds, which
        // are still empty on the first pass until then.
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
    // Declared after the panel it refers to, so the panel exists before the shadow is built and
    // outlives it.
    orbisel::OuterShadowComponent panelShadow { panel };
    StackedShadowTarget stacked;
};

// Counts the pixels of the area that satisfy the predicate. Right and bottom edges are exclusive,
// so { 10, 10, 200, 40 } visits x 10 to 209 and y 10 to 49, and an empty area gives 0. It suits
// text, where a minimum count is steadier than one exact pixel.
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
    // Declared before the window and the gallery so that it is destroyed after them; JUCE
    // components must not outlive their look-and-feel.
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
    // The panel starts at x = 200 and its shadow has a radius of 6, so 197 is 3 pixels out and
    // shadowed, while 190 is 10 out and plain background.
    CHECK (uitest::isClose (pixel (197, 235), LAF::shadow));
    CHECK (uitest::isClose (pixel (190, 235), gallery.backgroundColour));

    // Both outer shadows round the stacked target, the narrow one over the wide one; both
    // inner ones over its face, the narrow one on top; the face in the middle.
    using Stacked = StackedShadowTarget;
    // The target covers x 30 to 89 and y 215 to 254. Five pixels out, at x = 25, only the wide
    // shadow reaches; at 29 both do and the narrow one must win. Inside, 30 is the first column
    // and 34 is past the narrow band but within the wide one.
    CHECK (uitest::isClose (pixel (25, 235), Stacked::wideOuter));
    CHECK (uitest::isClose (pixel (29, 235), Stacked::narrowOuter));
    CHECK (uitest::isClose (pixel (30, 235), Stacked::narrowInner));
    CHECK (uitest::isClose (pixel (34, 235), Stacked::wideInner));
    CHECK (uitest::isClose (pixel (60, 235), Stacked::face));
    CHECK (uitest::isClose (pixel (60, 212), Stacked::wideOuter));
    CHECK (uitest::isClose (pixel (60, 254), Stacked::narrowInner));
}

namespace
{
using gallery::LiftedSwatch;
using gallery::Swatch;

struct GalleryPanel : orbisel::PanelComponent
{
    void resized() override
    {
        // The panel's top is at y = 100 in the gallery, so this header spans y 100 to 139, where
        // the test looks for the title and the header button.
        layOutHeader (40);
    }
};

struct GalleryContainer : orbisel::ShadowContainer
{
    GalleryContainer()
    {
        addAndMakeVisible (content);
    }
    void layOutContent (juce::Rectangle<int> area) override
    {
        // The bounds come first because the shadow's outline on the next line is made from the
        // content's new size; the other way round it would lag one layout behind.
        content.setBounds (area);
        contentShadow.applyShadowShape ({ juce::DropShadow (uitest::TestLookAndFeel::shadow, 6, {}), orbisel::makeRoundedRectangle (content.getLocalBounds(), 0.0f, orbisel::corners::all) });
    }

    Swatch content { juce::Colour (0xff00ffff) };
    orbisel::OuterShadowComponent contentShadow { content };
};

/** Every input and container widget, in its states. */
class WidgetGallery : public juce::Component
{
public:
    static inline const juce::Colour backgroundColour { 0xfff0f0f0 };
    static inline const juce::Colour lifted { 0xffff00ff };

    WidgetGallery()
    {
        pushOff.setText ("Push");
        pushOn.setText ("On");
        pushOn.setToggleState (true, juce::dontSendNotification);
        toggleOff.setText ("Toggle");
        toggleOn.setText ("On");
        toggleOn.setToggleState (true, juce::dontSendNotification);
        disabled.setText ("Off");
        disabled.setEnabled (false);
        link.setText ("Link");

        for (auto* box : { &checkOff, &checkOn })
        {
            box->setTickBoxSize (20);
            box->setText ("Share");
        }

        checkOn.setToggleState (true, juce::dontSendNotification);
        muteOn.setToggleState (true, juce::dontSendNotification);

        gallery::addRadioButtons (radios, { "-6 dB", "-12 dB", "-18 dB" });

        verticalSlider.setValue (-18.0, juce::dontSendNotification);
        horizontalSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        horizontalSlider.setValue (-64.0, juce::dontSendNotification);

        for (auto* slider : { &verticalSlider, &horizontalSlider })
        {
            slider->setThumbThickness (20);
            slider->setThumbCornerRadius (4.0f);
        }

        stereoMeter.setChannelLayout (1);
        horizontalMeter.setOrientation (orbisel::MeterOrientation::horizontal);

        panel.setTitle ("Mix");
        auto header = std::make_unique<orbisel::PushButton>();
        header->setText ("Edit");
        panel.setHeaderButton (std::move (header));

        // The final true passes ownership of the raw Swatch to the tab component, so nothing here
        // keeps or deletes it. The first tab added becomes the current one, which is why index 0
        // is probed as the front tab.
        tabs.addTab ("Host", backgroundColour, new Swatch (juce::Colours::white), true);
        tabs.addTab ("Guest", backgroundColour, new Swatch (juce::Colours::white), true);

        combo.setText ("Warm");

        lightboxHome.addAndMakeVisible (liftedSwatch);
        // Unlike addAndMakeVisible, addChildComponent leaves the lightbox hidden. The veil is
        // expected only once the test has called addToLightbox() on the swatch's target.
        lightboxHome.addChildComponent (lightbox);

        // The element type is spelled out because pointers to different widget classes give no
        // single type to deduce. The lifted swatch and the lightbox are left out on purpose: they
        // are children of lightboxHome, and adding them here would take them away from it.
        for (auto* c : std::initializer_list<juce::Component*> { &pushOff, &pushOn, &toggleOff, &toggleOn, &disabled, &link, &checkOff, &checkOn, &muteOff, &muteOn, &radios, &verticalSlider, &horizontalSlider, &stereoMeter, &horizontalMeter, &combo, &panel, &tabs, &lightboxHome, &container })
            addAndMakeVisible (c);
    }

    void resized() override
    {
        pushOff.setBounds (10, 10, 90, 30);
        pushOn.setBounds (110, 10, 90, 30);
        toggleOff.setBounds (210, 10, 90, 30);
        toggleOn.setBounds (310, 10, 90, 30);
        disabled.setBounds (410, 10, 90, 30);
        link.setBounds (510, 10, 90, 30);
        checkOff.setBounds (10, 50, 120, 30);
        checkOn.setBounds (140, 50, 120, 30);
        muteOff.setBounds (270, 50, 40, 30);
        muteOn.setBounds (320, 50, 40, 30);
        radios.setBounds (380, 50, 240, 30);
        verticalSlider.setBounds (10, 100, 40, 200);
        horizontalSlider.setBounds (60, 100, 200, 40);
        horizontalMeter.setBounds (60, 160, 200, 20);
        combo.setBounds (60, 200, 200, 30);
        stereoMeter.setBounds (280, 100, 30, 200);
        panel.setBounds (330, 100, 180, 120);
        tabs.setBounds (330, 240, 180, 80);
        lightboxHome.setBounds (520, 100, 110, 120);
        // From lightboxHome's own size, so it must be placed first. The swatch below is also
        // relative to it: (20, 20) becomes (540, 120) in the gallery, which puts its middle at the
        // probe (560, 140).
        lightbox.setBounds (lightboxHome.getLocalBounds());
        liftedSwatch.setBounds (20, 20, 40, 40);
        container.setBounds (520, 240, 100, 60);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (backgroundColour);
    }

    orbisel::PushButton pushOff, pushOn;
    orbisel::ToggleButton toggleOff, toggleOn;
    orbisel::PushButton disabled;
    orbisel::HyperlinkButton link;
    orbisel::CheckBox checkOff, checkOn;
    orbisel::MuteButton muteOff { *uitest::makeSquareIconSvg(), *uitest::makeSquareIconSvg() };
    orbisel::MuteButton muteOn { *uitest::makeSquareIconSvg(), *uitest::makeSquareIconSvg() };
    orbisel::RadioGroup radios;
    orbisel::Slider verticalSlider, horizontalSlider;
    orbisel::LevelMeter stereoMeter, horizontalMeter;
    orbisel::ComboBox combo;
    GalleryPanel panel;
    orbisel::TabbedComponent tabs;
    Swatch lightboxHome { juce::Colours::white };
    orbisel::Lightbox lightbox;
    LiftedSwatch liftedSwatch { lifted };
    GalleryContainer container;
};
} // namespace

TEST_CASE ("A gallery of the input and container widgets shows each in its states")
{
    using LAF = uitest::TestLookAndFeel;
    LAF lookAndFeel;
    lookAndFeel.setDimmedAlpha (0.5f);
    lookAndFeel.setColour (kestrane::LookAndFeel::labelTextColourId, LAF::text);
    lookAndFeel.setTextStyle (orbisel::PanelComponent::titleTextStyle, { juce::Font (18.0f), kestrane::TextCase::unchanged });
    // Declared after the look-and-feel, so it ends first, and before the gallery, so the widgets
    // are constructed while this default is in place.
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel (lookAndFeel);

    uitest::DesktopWindow window (640, 330, &lookAndFeel);
    WidgetGallery gallery;
    gallery.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (gallery);

    // Indices start at 0, so 1 is the middle button, "-12 dB". The group is 240 wide from x = 380;
    // probes at 400 and 500 fall in its first and second thirds.
    gallery.radios.setSelectedIndex (1);
    // Frozen time: the bars must not fall between their levels and the snapshot on a busy machine.
    constexpr kestrane::DecayingLevel::Clock frozen = [] { return juce::uint32 { 1000 }; };
    gallery.stereoMeter.setDecayClock (frozen);
    gallery.horizontalMeter.setDecayClock (frozen);
    // Levels are linear, and 20 * log10 turns them into the decibels named in the probes: 0.5 is
    // about -6 dB, 0.25 about -12 dB and 1.0 is 0 dB. Only the channel at 1.0 is expected to light
    // a clip indicator.
    gallery.stereoMeter.setLevel (0, utils::Level { 0.5f });
    gallery.stereoMeter.setLevel (1, utils::Level { 1.0f });
    gallery.horizontalMeter.setLevel (0, utils::Level { 0.25f });
    gallery.liftedSwatch.target.addToLightbox();

    const auto image = uitest::snapshot (gallery);
    uitest::saveSnapshot (image, "input-widgets.png");

    const auto pixel = [&] (juce::Point<int> p) { return image.getPixelAt (p.x, p.y); };
    // Composites the veil over an opaque colour, so the expected value follows the veil's own
    // alpha and needs no hard-coded result.
    const auto veiled = [] (juce::Colour under) { return under.overlaidWith (LAF::veil); };

    struct Probe
    {
        const char* what;
        juce::Point<int> point;
        juce::Colour expected;
    };

    // getThumbPosition() is relative to the slider. Adding the slider's position gives gallery
    // coordinates only because the sliders are direct children of the gallery.
    const auto verticalThumb = gallery.verticalSlider.getThumbPosition (-18.0) + gallery.verticalSlider.getPosition();
    const auto horizontalThumb = gallery.horizontalSlider.getThumbPosition (-64.0) + gallery.horizontalSlider.getPosition();
    // Inside each tab's corner, clear of its name.
    const auto tabCorner = [&] (int index) { return gallery.tabs.getTabbedButtonBar().getTabButton (index)->getScreenPosition() - gallery.getScreenPosition() + juce::Point<int> (3, 3); };
    // The tab buttons sit several levels down, so tabCorner subtracts screen positions instead of
    // adding up parent offsets. The index must be that of an existing tab, as getTabButton()
    // returns null for others.
    const auto frontTab = tabCorner (0);
    const auto backTab = tabCorner (1);

    // Most points are the bounds from resized() plus a small offset. Button faces are probed 5
    // pixels below the top, clear of the text. The thumb is 20 thick, so offsets of 11 and 15 from
    // its middle lie 1 and 5 pixels past its edge, in the edge shadow and then the soft one.
    const Probe probes[] {
        { "push button, off", { 20, 15 }, LAF::buttonFace },
        { "push button, on", { 120, 15 }, LAF::buttonFill },
        { "toggle, off", { 220, 15 }, LAF::toggleFace },
        { "toggle, on", { 320, 15 }, LAF::buttonFill },
        { "disabled button, dimmed", { 420, 15 }, LAF::buttonFace.interpolatedWith (WidgetGallery::backgroundColour, 0.5f) },
        { "hyperlink: no face", { 512, 12 }, WidgetGallery::backgroundColour },
        { "check box frame", { 11, 65 }, LAF::icon },
        { "check box, off", { 20, 65 }, LAF::checkFace },
        { "check box, on", { 150, 65 }, LAF::icon },
        { "mute button, off: its icon", { 290, 65 }, LAF::icon },
        { "mute button, on: its icon in red on no face", { 340, 65 }, juce::Colour (0xffce383d) },
        { "mute button, on: no face", { 322, 52 }, WidgetGallery::backgroundColour },
        { "radio group, unselected", { 400, 55 }, LAF::buttonFace },
        { "radio group, selected middle", { 500, 55 }, LAF::radioFill },
        { "vertical slider thumb at -18 dB", verticalThumb, LAF::thumb },
        { "vertical slider track above the thumb", { 28, 130 }, LAF::track },
        { "vertical slider fill below the thumb", { 28, 250 }, LAF::sliderFill },
        { "thumb's edge shadow", verticalThumb + juce::Point<int> (0, 11), LAF::edgeShadow },
        { "thumb's soft shadow", verticalThumb + juce::Point<int> (0, 15), LAF::shadow },
        { "horizontal slider thumb", horizontalThumb, LAF::thumb },
        { "stereo meter, left bar at -6 dB", { 288, 250 }, LAF::meter },
        { "stereo meter, left bar above the level", { 288, 120 }, LAF::surface },
        { "stereo meter, right bar at full scale", { 302, 120 }, LAF::meter },
        { "stereo meter, clip indicator lit", { 295, 107 }, LAF::clip },
        { "horizontal meter at -12 dB", { 120, 170 }, LAF::meter },
        { "horizontal meter above the level", { 225, 170 }, LAF::surface },
        { "horizontal meter's clip indicator, unlit", { 248, 170 }, LAF::surface },
        { "combo box face", { 70, 205 }, LAF::buttonFace },
        { "panel face", { 420, 200 }, LAF::panel },
        { "panel shadow", { 512, 160 }, LAF::shadow },
        { "panel header button", { 498, 120 }, LAF::buttonFace },
        { "front tab", frontTab, LAF::frontTab },
        { "back tab", backTab, LAF::backTab },
        { "lightbox veil", { 525, 105 }, veiled (juce::Colours::white) },
        { "lifted component above the veil", { 560, 140 }, WidgetGallery::lifted },
        { "shadow container's content", { 570, 270 }, juce::Colour (0xff00ffff) },
        { "content shadow in the container's margin", { 623, 270 }, LAF::shadow },
    };

    for (const auto& probe : probes)
    {
        // The message belongs to one pass of the loop and is printed only if its CHECK fails.
        // CHECK carries on after a failure, so a single run reports each wrong widget.
        INFO (probe.what << " at " << probe.point.toString() << ": " << pixel (probe.point).toDisplayString (true));
        CHECK (uitest::isClose (pixel (probe.point), probe.expected, 12));
    }

    // Labels draw their texts: the push button's, the hyperlink's and the panel's title.
    const auto textPixels = [&] (juce::Rectangle<int> area) { return countPixels (image, area, [] (juce::Colour c) { return uitest::isClose (c, LAF::text, 40); }); };
    // The tolerance of 40, against 12 for the probes, lets partly blended glyph edges count as
    // text. The last area is a part of the panel's header, not a whole widget.
    CHECK (textPixels ({ 10, 10, 90, 30 }) > 10);
    CHECK (textPixels ({ 510, 10, 90, 30 }) > 10);
    CHECK (textPixels ({ 340, 108, 100, 24 }) > 10);
}
