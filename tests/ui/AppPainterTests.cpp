/*
 * Renders the application's widgets under its look and feel and compares pixels with the colours
 * each state and scheme should give. A test usually builds a fixture, adds widgets to its window,
 * takes a snapshot and probes points that its fixed bounds make predictable. Expected colours are
 * blended from palette values and veils, with tolerances for gradients and smoothing. The last two
 * tests check partial repainting of meters, comparing what was repainted piece by piece with a
 * fresh picture, and both use one clock variable that they must reset first.
 */
#include "AppLookAndFeelSupport.h"
#include "TestLookAndFeel.h"

#include <catch2/catch.hpp>

#include <orbisel/base-components/PanelComponent.h>

#include <functional>

using namespace orbisel;
using uitest::isClose;

namespace
{
constexpr int light = colourScheme::light;
constexpr int dark = colourScheme::dark;

// An alpha of 0x33 is 51 of 255, so these veils cover 20 percent of what lies beneath.
const juce::Colour black20 { 0x33000000 };
const juce::Colour white20 { 0x33ffffff };
const juce::Colour red { 0xffce383d };
const juce::Colour accent { 0xff5aa9e6 };

// Takes a new snapshot of the whole window at each call, so it shows the current state and
// includes what lies beneath a translucent component. The point is relative to the component and
// is converted to the window.
juce::Colour pixelOf (juce::Component& window, juce::Component& component, juce::Point<int> local)
{
    const auto image = uitest::snapshot (window);
    const auto at = window.getLocalPoint (&component, local);
    return image.getPixelAt (at.x, at.y);
}
} // namespace

TEST_CASE ("Buttons are filled and veiled by style, state and scheme")
{
    // The button is made by a function because each row needs a new one under its own fixture. The
    // expected colour is a function too, since the window's background is known only when that
    // fixture exists.
    struct Row
    {
        const char* what;
        int scheme;
        std::function<std::unique_ptr<Button>()> make;
        bool on, hover;
        std::function<juce::Colour (juce::Colour windowBackground)> expected;
    };

    const auto push = [] { return std::make_unique<PushButton>(); };
    const auto toggle = [] { return std::make_unique<ToggleButton>(); };
    const auto radio = [] { return std::make_unique<RadioButton>(); };
    const auto link = [] { return std::make_unique<HyperlinkButton>(); };
    const auto disabledPush = [] {
        auto button = std::make_unique<PushButton>();
        button->setEnabled (false);
        return button;
    };
    // Opaque faces ignore the background they are given. The two helpers after this one return it
    // unchanged or with a veil laid over it.
    const auto same = [] (juce::Colour c) { return [c] (juce::Colour) { return c; }; };
    const auto background = [] (juce::Colour bg) { return bg; };
    const auto veiled = [] (juce::Colour veil) { return [veil] (juce::Colour bg) { return bg.overlaidWith (veil); }; };
    // The probe sits near the left edge, where the surface gradient is close to its start.
    const auto lightSurface = juce::Colour (0xffffffff).interpolatedWith (juce::Colour (0xfff4f4f4), 0.36f);
    // 0.36 of the way from 48 to 43 gives about 46 in the red, green and blue channels. The light
    // surface goes from 255 towards 244 and reaches about 251.
    const auto darkSurface = juce::Colour (0xff303030).interpolatedWith (juce::Colour (0xff2b2b2b), 0.36f);

    // The rows pair states that are easily confused. Hovering adds a veil to push and toggle
    // buttons but none to a chosen radio button, a hyperlink or a disabled button. For the hovered
    // dark toggle, 20 percent white over 46 gives about 88. The veil is black over bright faces,
    // which includes the red of a pressed button in Dark.
    const Row rows[] {
        { "push, off: transparent", light, push, false, false, background },
        { "push, off, hovered, Light: black veil", light, push, false, true, veiled (black20) },
        { "push, off, hovered, Dark: white veil", dark, push, false, true, veiled (white20) },
        { "push, on: red", light, push, true, false, same (red) },
        { "push, on, hovered, Dark: black veil over the bright red", dark, push, true, true, same (red.overlaidWith (black20)) },
        { "toggle, off, Dark: the dark surface", dark, toggle, false, false, same (darkSurface) },
        { "toggle, off, hovered, Dark: white veil over the dark surface", dark, toggle, false, true, same (darkSurface.overlaidWith (white20)) },
        { "toggle, off, hovered, Light: black veil over the bright surface", light, toggle, false, true, same (lightSurface.overlaidWith (black20)) },
        { "toggle, on, Dark: red", dark, toggle, true, false, same (red) },
        { "radio, chosen, hovered: the accent, no veil", light, radio, true, true, same (accent) },
        { "radio, not chosen, hovered: veil", dark, radio, false, true, veiled (white20) },
        { "hyperlink, hovered: no face at all", light, link, false, true, background },
        { "disabled push, hovered: no veil", light, disabledPush, false, true, background },
    };

    for (const auto& row : rows)
    {
        INFO (row.what);
        uitest::AppLookAndFeelFixture fixture (row.scheme);
        auto button = row.make();
        // Set without a notification, so no listener or click handling takes part in the picture.
        button->setToggleState (row.on, juce::dontSendNotification);
        fixture.window.addAndMakeVisible (*button);
        button->setBounds (20, 20, 80, 30);

        // Hover is read from the pointer itself, so the pointer moves too.
        juce::Desktop::setMousePosition ({ 1200, 1000 });
        // The pointer has just been parked far away, so a hover left over from the previous row
        // can't reach this one.
        if (row.hover)
        {
            juce::Desktop::setMousePosition (button->localPointToGlobal (button->getLocalBounds().getCentre()));
            // Moving the pointer alone delivers no event in the test, so the window is told of the
            // move as well.
            fixture.window.mouseMove (*button);
        }

        const auto expected = row.expected (fixture.window.background);
        // Four pixels from the left edge and halfway down the 30-pixel height, the point is clear
        // of the rounded corners and of the middle.
        const auto actual = pixelOf (fixture.window, *button, { 4, 15 });
        INFO ("found " << actual.toDisplayString (true) << ", expected " << expected.toDisplayString (true));
        CHECK (isClose (actual, expected, 6));
        // Confirms that the hover state was really reached. Otherwise the rows that expect no veil
        // could pass without any hover.
        CHECK (button->isMouseOver (true) == row.hover);
    }
}

TEST_CASE ("A check box shows its frame and, when ticked, a tick in the text colour")
{
    const auto scheme = GENERATE (light, dark);
    uitest::AppLookAndFeelFixture fixture (scheme);
    CheckBox box;
    box.setTickBoxSize (20);
    box.setText ("Share usage data");
    box.setToggleState (true, juce::dontSendNotification);
    fixture.window.addAndMakeVisible (box);
    box.setBounds (20, 20, 200, 30);

    // The picture is of the box alone, so the coordinates below are relative to it and not to the
    // window.
    const auto image = uitest::snapshot (box);
    const auto text = fixture.lookAndFeel.findColour (toggledButtonTextColourId);
    const auto outline = fixture.lookAndFeel.findColour (outlineColourId);

    INFO (colourSchemeName (scheme));
    // The 20-pixel frame is centred in a height of 30, so row 15 crosses the middle of its left
    // side, which is two pixels thick.
    CHECK (isClose (image.getPixelAt (0, 15), outline));
    CHECK (isClose (image.getPixelAt (1, 15), outline));
    // This area starts at x = 3, inside the frame, and ends at x = 17. The label's area starts at
    // 30, past the tick box, so neither count can include the other's pixels.
    CHECK (uitest::countPixelsNear (image, { 3, 3, 14, 24 }, text) > 10);   // the tick
    CHECK (uitest::countPixelsNear (image, { 30, 0, 170, 30 }, text) > 30); // the label
    // 4.5 is the WCAG minimum for text of normal size.
    CHECK (uitest::contrastRatio (text, fixture.window.background) >= 4.5);
}

TEST_CASE ("Level meters round the outer corners of their pair and uncover a fixed gradient")
{
    uitest::AppLookAndFeelFixture fixture (light, Language::english, 400, 200);
    // A clock that stands still keeps the bars from falling between setting the levels and taking
    // the picture. The lambda captures nothing, which lets it be a constant Clock.
    constexpr kestrane::DecayingLevel::Clock frozen = [] { return juce::uint32 { 1000 }; };

    LevelMeter pair, mono, silent, disabled;
    // Layout 1 gives the meter two channels, which is why channel 1 can be set and probed on this
    // meter and not on the others.
    pair.setChannelLayout (1);
    pair.setOrientation (MeterOrientation::horizontal);
    for (auto* meter : { &pair, &mono, &silent, &disabled })
    {
        meter->setDecayClock (frozen);
        fixture.window.addAndMakeVisible (*meter);
    }
    disabled.setEnabled (false);

    pair.setBounds (10, 10, 200, 40);
    mono.setBounds (220, 10, 30, 160);
    silent.setBounds (260, 10, 30, 160);
    disabled.setBounds (300, 10, 30, 160);

    pair.setLevel (0, utils::Level { 1.0f });
    pair.setLevel (1, utils::Level { 1.0f });
    mono.setLevel (0, utils::Level { 1.0f });
    silent.setLevel (0, utils::Level { 0.0f });
    disabled.setLevel (0, utils::Level { 0.5f });

    const auto image = uitest::snapshot (fixture.window);
    const auto green = fixture.lookAndFeel.findColour (meterGreenColourId);
    const auto yellow = fixture.lookAndFeel.findColour (meterYellowColourId);
    const auto surface = fixture.lookAndFeel.findColour (windowBackgroundColourId);
    // Negative coordinates count back from the far edge: -1 is the last column or row of the bar
    // and -8 the eighth from the end. The point is relative to one channel's bar, not to the whole
    // meter.
    const auto at = [&] (const LevelMeter& owner, int channel, int x, int y) {
        const auto& meter = owner.getMeter (channel);
        const auto p = fixture.window.getLocalPoint (&meter, juce::Point<int> { x < 0 ? meter.getWidth() + x : x, y < 0 ? meter.getHeight() + y : y });
        return image.getPixelAt (p.x, p.y);
    };
    // Either end of the gradient counts as bar. With a tolerance of 40, a rounded corner that
    // shows the ground beneath does not.
    const auto isBar = [&] (juce::Colour c) { return isClose (c, green, 40) || isClose (c, yellow, 40); };

    SECTION ("a horizontal pair: the top bar rounds its top corners, the bottom bar its bottom ones")
    {
        // Channel 0 lies on top. Its upper left corner is cut away while its lower left one, where
        // it meets channel 1, stays square; channel 1 is the mirror image.
        CHECK_FALSE (isBar (at (pair, 0, 0, 0)));
        CHECK (isBar (at (pair, 0, 0, -1)));
        CHECK (isBar (at (pair, 1, 0, 0)));
        CHECK_FALSE (isBar (at (pair, 1, 0, -1)));
        // Full scale uncovers the whole bar, green at the start and yellow at the end.
        CHECK (isClose (at (pair, 0, 8, 6), green, 12));
        CHECK (isClose (at (pair, 0, -8, 6), yellow, 12));
    }

    SECTION ("a mono bar rounds all four corners")
    {
        for (const auto corner : { juce::Point<int> { 0, 0 }, { -1, 0 }, { 0, -1 }, { -1, -1 } })
            CHECK_FALSE (isBar (at (mono, 0, corner.x, corner.y)));

        // In a vertical bar the gradient runs upwards, so yellow is probed near the top and green
        // near the bottom.
        CHECK (isClose (at (mono, 0, 10, 8), yellow, 12));
        CHECK (isClose (at (mono, 0, 10, -8), green, 12));
    }

    SECTION ("silence shows nothing; a disabled meter is a faint red")
    {
        CHECK (isClose (at (silent, 0, 10, -8), surface, 12));
        // An alpha of 0x55 is one third, so the surface still shows through the red. The level of
        // 0.5 is about -6 dB and leaves the top of the bar unlit, where the plain surface must
        // show.
        CHECK (isClose (at (disabled, 0, 10, -8), surface.overlaidWith (juce::Colour (0x55ce383d)), 6));
        CHECK (isClose (at (disabled, 0, 10, 8), surface, 12));
    }
}

TEST_CASE ("The clip indicator lights red over its edge shade")
{
    uitest::AppLookAndFeelFixture fixture (dark);
    LevelMeter meter;
    fixture.window.addAndMakeVisible (meter);
    meter.setBounds (20, 20, 30, 150);
    // A gain of 1.0 is full scale and trips the clip indicator. It stays lit until clearClip is
    // called, whatever the bar does.
    meter.setLevel (0, utils::Level { 1.0f });

    const auto image = uitest::snapshot (meter);
    CHECK (isClose (image.getPixelAt (15, 6), red, 6));
    meter.clearClip();
    // The wide tolerance makes the negative check stricter: even a dimmed red close to the lit one
    // would fail.
    CHECK_FALSE (isClose (uitest::snapshot (meter).getPixelAt (15, 6), red, 40));
}

TEST_CASE ("Slider tracks follow the range; the thumb radius is half its thickness")
{
    uitest::AppLookAndFeelFixture fixture (light);
    const auto fill = juce::Colour (0xff20b0b0);
    const auto centreLine = fixture.lookAndFeel.findColour (sliderCentreLineColourId);
    const auto bg = fixture.window.background;

    struct Row
    {
        // A row holds what decides how the track is painted: where zero lies in the range and
        // which way the slider runs.
        const char* what;
        juce::NormalisableRange<double> range;
        double value;
        bool vertical;
    };

    SECTION ("fills")
    {
        // Expected fills: from the bottom up to the thumb when the range starts at 0, between zero
        // and the thumb when zero lies inside, and none when the range ends at 0 or the slider is
        // horizontal.
        const auto row = GENERATE (Row { "0 to 70: from the thumb down", { 0.0, 70.0, 1.0 }, 35.0, true },
                                   Row { "-12 to +12: between 0 and the thumb, with the zero line", { -12.0, 12.0, 0.5 }, 6.0, true },
                                   Row { "-30 to 0: no track", { -30.0, 0.0, 1.0 }, -15.0, true },
                                   Row { "horizontal: no track", { 0.0, 70.0, 1.0 }, 35.0, false });
        INFO (row.what);

        Slider slider;
        if (! row.vertical)
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setRange (row.range);
        slider.setValue (row.value, juce::dontSendNotification);
        // A thickness of 20 makes the radius 10, the distance used below to step from the thumb's
        // centre past its edge.
        slider.setThumbThickness (20);
        slider.setColour (sliderTrackColourId, fill);
        fixture.window.addAndMakeVisible (slider);
        slider.setBounds (20, 10, 40, 180);

        // The window is pictured and then cut to the slider, so unfilled parts show the real
        // background. Coordinates in the cut picture are relative to the slider.
        const auto window = uitest::snapshot (fixture.window);
        const auto image = window.getClippedImage (slider.getBounds());
        const auto x = 12; // inside the track, left of the thumb's middle
        // Positions are y coordinates and grow downwards, so the end of the range has the smallest
        // one and its start the largest.
        const auto thumb = slider.getThumbPosition (row.value).y;
        const auto zero = slider.getThumbPosition (0.0).y;
        const auto topOfTravel = slider.getThumbPosition (row.range.end).y;
        const auto bottomOfTravel = slider.getThumbPosition (row.range.start).y;

        if (row.range.start == 0.0 && row.vertical)
        {
            // Probes the middle of the stretch below the thumb, which must be filled, and then the
            // middle of the stretch above it, which must be empty.
            CHECK (isClose (image.getPixelAt (x, (thumb + 10 + bottomOfTravel) / 2), fill));
            CHECK (isClose (image.getPixelAt (x, (topOfTravel + thumb - 10) / 2), bg));
        }
        else if (row.range.end != 0.0 && row.vertical)
        {
            // The value 6 lies above zero, so three pixels above the zero line is filled and three
            // below is not. The line itself is drawn over the fill.
            CHECK (isClose (image.getPixelAt (x, zero), centreLine, 4));
            CHECK (isClose (image.getPixelAt (x, zero - 3), fill));
            CHECK (isClose (image.getPixelAt (x, zero + 3), bg));
            CHECK (isClose (image.getPixelAt (x, topOfTravel + 2), bg));
        }
        else
        {
            // For a track that must not exist any filled pixel is wrong, so the whole picture is
            // counted and no single point is probed.
            CHECK (uitest::countPixelsNear (image, image.getBounds(), fill, 8) == 0);
        }
    }

    SECTION ("thumb radius: halves go to the even neighbour")
    {
        // Half of 9 is 4.5 and goes down to 4, while half of 11 is 5.5 and goes up to 6. Rounding
        // halves upwards would give 5 for the first.
        const auto [thickness, radius] = GENERATE (std::pair { 9, 4 }, std::pair { 10, 5 }, std::pair { 11, 6 }, std::pair { 0, 0 });
        juce::Slider framework;
        // The thickness travels as a component property, so the look and feel can read it from any
        // framework slider. One without the property gets a radius of 0.
        framework.getProperties().set ("thumbThickness", thickness);
        CHECK (fixture.lookAndFeel.getSliderThumbRadius (framework) == radius);
        CHECK (fixture.lookAndFeel.getSliderThumbRadius (*std::make_unique<juce::Slider>()) == 0);
    }

    SECTION ("the thumb: a grey gradient, flat and translucent when disabled")
    {
        Slider slider;
        slider.setThumbThickness (20);
        slider.setValue (-18.0, juce::dontSendNotification);
        fixture.window.addAndMakeVisible (slider);
        slider.setBounds (20, 10, 40, 180);
        const auto centre = slider.getThumbPosition (-18.0);

        const auto enabled = pixelOf (fixture.window, slider, centre);
        // The centre lies halfway along the gradient: between 131 and 86 that is about 108 per
        // channel.
        CHECK (isClose (enabled, juce::Colour (0xff838383).interpolatedWith (juce::Colour (0xff565656), 0.5f), 24));

        // Translucent over its own shadows (colour ids 6 and 7).
        slider.setControlsEnabled (false);
        // The two black layers let 0.8 and then about 0.25 of the background through, roughly a
        // fifth in all. The face then covers three quarters of that with its grey of 131, so the
        // pixel is a little brighter than 0.75 x 131, about 98.
        const auto shadowed = bg.overlaidWith (juce::Colour (0x33000000)).overlaidWith (juce::Colour (0xbf000000));
        CHECK (isClose (pixelOf (fixture.window, slider, centre), shadowed.overlaidWith (juce::Colour (0xff838383).withAlpha (0.75f)), 10));
    }
}

TEST_CASE ("A progress bar fills what is left from the left")
{
    uitest::AppLookAndFeelFixture fixture (light);
    ProgressBar bar;
    fixture.window.addAndMakeVisible (bar);
    bar.setBounds (20, 20, 200, 20);
    // A quarter done leaves three quarters of the 200 pixels, so the fill ends at x = 150. The
    // probes at 140 and 160 lie on either side of that edge.
    bar.setProgress (0.25f);

    const auto image = uitest::snapshot (bar);
    CHECK (isClose (image.getPixelAt (140, 12), accent));
    CHECK (isClose (image.getPixelAt (160, 12), fixture.lookAndFeel.findColour (windowBackgroundColourId)));

    bar.setProgress (-1.0f);
    // A progress below zero counts as nothing done, so the fill reaches almost to the right edge
    // at x = 195. At 1.0 even x = 20 near the left is empty.
    CHECK (isClose (uitest::snapshot (bar).getPixelAt (195, 12), accent));
    bar.setProgress (1.0f);
    CHECK (isClose (uitest::snapshot (bar).getPixelAt (20, 12), fixture.lookAndFeel.findColour (windowBackgroundColourId)));
}

TEST_CASE ("Popup menus size their items by the text and draw in the palette")
{
    uitest::AppLookAndFeelFixture fixture (dark);
    auto& lookAndFeel = fixture.lookAndFeel;
    const auto font = lookAndFeel.getPopupMenuFont();

    int width = 0, height = 0;
    // Width and height are filled in by the call. The result depends on the text and its font and
    // not on the standard height of 20 that is passed in.
    lookAndFeel.getIdealPopupMenuItemSizeWithOptions ("Warm", false, 20, width, height, {});
    // The 30 extra pixels leave room for the tick on the left and a margin; the height adds 12 to
    // the font's height rounded up.
    CHECK (width == font.getStringWidth ("Warm") + 30);
    CHECK (height == static_cast<int> (std::ceil (font.getHeight())) + 12);
    CHECK (font == lookAndFeel.getFont (textStyles::regular14));
    CHECK (lookAndFeel.getMenuWindowFlags() == 0);
    CHECK (lookAndFeel.getPopupMenuBorderSize() == 0);

    juce::Image image (juce::Image::ARGB, 120, 40, true);
    {
        // The block ends the graphics context before pixels are read, so all drawing has reached
        // the image by then.
        juce::Graphics g (image);
        // The background comes first, because the item's highlight is a translucent veil that has
        // to blend with the surface beneath it.
        lookAndFeel.drawPopupMenuBackgroundWithOptions (g, 120, 40, {});
        lookAndFeel.drawPopupMenuItemWithOptions (g, { 0, 0, 120, 40 }, true, juce::PopupMenu::Item ("Warm").setTicked (true), {});
    }

    const auto surface = juce::Colour (0xff303030);
    CHECK (isClose (image.getPixelAt (60, 0), juce::Colour (0xff565656), 40));                       // the outline
    // 20 percent white over a surface of 48 gives about 89 per channel.
    CHECK (isClose (image.getPixelAt (3, 20), surface.overlaidWith (white20), 8));                   // highlight
    // The tick is looked for in columns 4 to 15 and the text from column 20 on, so the one can't
    // stand in for the other.
    CHECK (uitest::countPixelsNear (image, { 4, 12, 12, 16 }, juce::Colour (0xffe0e0e0), 40) > 3);   // the tick
    CHECK (uitest::countPixelsNear (image, { 20, 0, 100, 40 }, juce::Colour (0xffe0e0e0), 40) > 20); // the text
}

TEST_CASE ("Scroll bars are 12 pixels wide with a pill thumb inset by 2")
{
    uitest::AppLookAndFeelFixture fixture (light);
    juce::Viewport viewport;
    juce::Component content;
    content.setSize (100, 1000);
    // The false keeps ownership here: the content is a local object that the viewport must not
    // delete.
    viewport.setViewedComponent (&content, false);
    fixture.window.addAndMakeVisible (viewport);
    // At 1000 pixels the content is far taller than 150, which brings up the vertical bar. Its
    // width of 100 still fits beside the 12 pixels of the bar, so no horizontal one is needed.
    viewport.setBounds (20, 20, 120, 150);

    REQUIRE (viewport.getScrollBarThickness() == 12);
    auto& bar = viewport.getVerticalScrollBar();
    REQUIRE (bar.isVisible());
    CHECK (bar.getWidth() == 12);

    const auto image = uitest::snapshot (bar);
    const auto thumb = juce::Colour (0xff838383);
    // With an inset of 2 the thumb covers columns 2 to 9 of 12. Column 6 is inside, columns 1 and
    // 10 are just outside, and the track line is seen at column 0.
    CHECK (isClose (image.getPixelAt (0, 10), juce::Colour (0xffd0d0d0), 6)); // the track line
    CHECK (isClose (image.getPixelAt (6, 10), thumb, 6));
    CHECK_FALSE (isClose (image.getPixelAt (1, 10), thumb, 40));
    CHECK_FALSE (isClose (image.getPixelAt (10, 10), thumb, 40));
    CHECK_FALSE (isClose (image.getPixelAt (6, 0), thumb, 40)); // a rounded end
}

TEST_CASE ("Tabs underline the current tab and veil a hovered one")
{
    uitest::AppLookAndFeelFixture fixture (light);
    TabbedComponent tabs;
    // The last argument hands the new component to the tabs, which delete it.
    tabs.addTab ("Host", juce::Colours::transparentBlack, new juce::Component(), true);
    tabs.addTab ("Guest", juce::Colours::transparentBlack, new juce::Component(), true);
    fixture.window.addAndMakeVisible (tabs);
    tabs.setBounds (0, 0, 300, 100);

    auto& bar = tabs.getTabbedButtonBar();
    CHECK (bar.getTabButton (0)->getWidth() == 145);
    // The last row of a tab button is where the underline lies; x = 20 is an arbitrary place along
    // it.
    const auto bottomOf = [&] (int index) { return juce::Point<int> { 20, bar.getTabButton (index)->getHeight() - 1 }; };

    // The first tab added is the current one and carries the line. The second shows the plain
    // window background in the same row, which makes the veil below measurable.
    CHECK (isClose (pixelOf (fixture.window, *bar.getTabButton (0), bottomOf (0)), juce::Colour (0xffd0d0d0), 4));
    CHECK (isClose (pixelOf (fixture.window, *bar.getTabButton (1), bottomOf (1)), fixture.window.background, 4));

    // As with the buttons, the pointer is moved and the window is told of it, since hovering is
    // read from both.
    juce::Desktop::setMousePosition (bar.getTabButton (1)->getScreenBounds().getCentre());
    fixture.window.mouseMove (*bar.getTabButton (1));
    CHECK (isClose (pixelOf (fixture.window, *bar.getTabButton (1), bottomOf (1)), fixture.window.background.overlaidWith (black20), 4));
}

TEST_CASE ("Surfaces: panel gradient, cut-out, lightbox veil, separator and window texture")
{
    const auto scheme = GENERATE (light, dark);
    uitest::AppLookAndFeelFixture fixture (scheme, Language::english, 400, 300);
    const auto& palette = fixture.lookAndFeel.getPalette();

    PanelComponent panel;
    SurfaceCutout cutout;
    Separator separator;
    Lightbox lightbox;
    // The components have different types, so the list needs an explicit pointer type of their
    // common base.
    for (auto* c : std::initializer_list<juce::Component*> { &panel, &cutout, &separator })
        fixture.window.addAndMakeVisible (c);
    // Added without being made visible. No later line shows the lightbox itself, so the veil
    // expected at (200, 250) relies on addComponent bringing it up.
    fixture.window.addChildComponent (lightbox);

    panel.setBounds (20, 20, 160, 100);
    cutout.setBounds (200, 20, 100, 60);
    cutout.setCornerRadius (6.0f);
    separator.setBounds (320, 20, 10, 60);
    lightbox.setBounds (0, 200, 400, 100);
    juce::Component lifted;
    lightbox.addComponent (&lifted);

    const auto image = uitest::snapshot (fixture.window);
    INFO (colourSchemeName (scheme));
    CHECK (isClose (image.getPixelAt (22, 22), palette[1], 4));  // near the gradient's centre
    CHECK (isClose (image.getPixelAt (250, 50), palette[0], 4)); // the cut-out's face
    CHECK (isClose (image.getPixelAt (200, 250), fixture.window.background.overlaidWith (palette[10]), 4));
    // The panel ends at y = 120, so this point is two pixels below it. The shadow is faint there,
    // hence a tolerance of just 1.
    CHECK_FALSE (isClose (image.getPixelAt (90, 122), fixture.window.background, 1)); // the panel's shadow

    // The background fills with colour id 0, then tiles the scheme's texture from the corner.
    juce::Image textured (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (textured);
        juce::Component background;
        background.setSize (64, 64);
        background.setLookAndFeel (&fixture.lookAndFeel);
        // Draws into an image of its own, so the texture can be examined without the window or
        // other components.
        fixture.lookAndFeel.drawWindowBackground (g, background, getBackgroundImage (scheme));
        background.setLookAndFeel (nullptr);
    }
    // Compares two neighbouring rows column by column. A flat fill would give 0 differences, so
    // more than 5 shows that the texture was drawn over it.
    auto differing = 0;
    for (int x = 0; x < 64; ++x)
        differing += textured.getPixelAt (x, 10) != textured.getPixelAt (x, 11) ? 1 : 0;
    CHECK (differing > 5);
    // The texture may shift the colour a little but must not replace it, so the pixel stays within
    // 32 of the plain ground.
    CHECK (isClose (textured.getPixelAt (30, 30), palette[0], 32));
}

TEST_CASE ("Icons are recoloured with colour id 5 and dimmed when disabled")
{
    uitest::AppLookAndFeelFixture fixture (light);
    IconComponent icon (uitest::makeSquareIconSvg()), dimmed (uitest::makeSquareIconSvg());
    // Set before the icon joins the window; the dimming must follow the state at painting time.
    dimmed.setEnabled (false);
    fixture.window.addAndMakeVisible (icon);
    fixture.window.addAndMakeVisible (dimmed);
    icon.setBounds (20, 20, 40, 40);
    dimmed.setBounds (80, 20, 40, 40);

    CHECK (isClose (pixelOf (fixture.window, icon, { 20, 20 }), juce::Colour (0xff3f3f3f), 4));
    // A disabled icon is painted at half strength, so its pixel lies midway between the background
    // and the icon colour.
    CHECK (isClose (pixelOf (fixture.window, dimmed, { 20, 20 }), fixture.window.background.interpolatedWith (juce::Colour (0xff3f3f3f), 0.5f), 4));
}

TEST_CASE ("Switching from Light to Dark recolours every painter in place")
{
    uitest::AppLookAndFeelFixture fixture (light, Language::english, 420, 200);
    auto& window = fixture.window;

    IconComponent icon (uitest::makeSquareIconSvg());
    MuteButton mute (*uitest::makeSquareIconSvg(), *uitest::makeSquareIconSvg());
    PushButton labelled;
    labelled.setText ("Mix");
    RadioGroup group;
    for (auto* text : { "A", "B", "C" })
    {
        auto button = std::make_unique<RadioButton>();
        button->setText (text);
        // The group takes ownership of the button; the local pointer is empty after the move.
        group.addButton (std::move (button));
    }
    // A plain framework label stands for widgets that know nothing of the application's colours
    // and must still follow the scheme.
    juce::Label frameworkLabel ({}, "Label");

    for (auto* c : std::initializer_list<juce::Component*> { &icon, &mute, &labelled, &group, &frameworkLabel })
        window.addAndMakeVisible (c);
    icon.setBounds (10, 10, 30, 30);
    mute.setBounds (50, 10, 40, 30);
    labelled.setBounds (100, 10, 100, 30);
    group.setBounds (210, 10, 200, 30);
    frameworkLabel.setBounds (10, 60, 100, 30);

    // Pictures the whole window and counts within the component's bounds. These are relative to
    // the window because the components are its direct children.
    const auto textPixels = [&] (juce::Component& c, juce::Colour colour) {
        const auto image = uitest::snapshot (window);
        return uitest::countPixelsNear (image, c.getBounds(), colour, 30);
    };
    const auto separatorPixel = [&] {
        // Looked up at every call and located through the window, since the separator is a child
        // of the group.
        const auto* separator = group.getSeparator (1);
        const auto p = window.getLocalPoint (separator, separator->getLocalBounds().getCentre());
        return uitest::snapshot (window).getPixelAt (p.x, p.y);
    };

    const juce::Colour lightText { 0xff3f3f3f }, darkText { 0xffe0e0e0 };
    // Requires the light colours first. Without this a widget that always painted dark colours
    // would pass the checks after the switch.
    REQUIRE (isClose (pixelOf (window, icon, { 15, 15 }), lightText, 4));
    REQUIRE (isClose (pixelOf (window, mute, { 20, 15 }), lightText, 4));
    REQUIRE (textPixels (labelled, lightText) > 10);
    REQUIRE (textPixels (frameworkLabel, lightText) > 10);
    REQUIRE (isClose (separatorPixel(), juce::Colour (0xffd0d0d0), 30));

    // Only the model is changed; no widget is told to repaint, so the change must reach them
    // through the look and feel.
    fixture.model.setColourScheme (dark);
    // The window's own background is a copy made by the fixture and has to be set by hand.
    window.background = fixture.lookAndFeel.findColour (windowBackgroundColourId);

    CHECK (isClose (pixelOf (window, icon, { 15, 15 }), darkText, 4));
    CHECK (isClose (pixelOf (window, mute, { 20, 15 }), darkText, 4));
    CHECK (textPixels (labelled, darkText) > 10);
    CHECK (textPixels (frameworkLabel, darkText) > 10);
    CHECK (isClose (separatorPixel(), juce::Colour (0xff565656), 30));

    // Muted, the mute button's icon takes colour id 11 of the scheme in force.
    mute.setToggleState (true, juce::dontSendNotification);
    CHECK (isClose (pixelOf (window, mute, { 20, 15 }), red, 4));
}

TEST_CASE ("Radio buttons take the accent of the look and feel they end up under")
{
    uitest::AppLookAndFeelFixture fixture (light);
    juce::LookAndFeel_V4 other;
    // This one defines both the accent and a fill of its own. The magenta tells which of the two a
    // chosen radio button picks up.
    other.setColour (accentColourId, juce::Colour (0xff10c010));
    other.setColour (toggledButtonFillColourId, juce::Colours::magenta);

    RadioButton chosen, ownFill;
    for (auto* b : { &chosen, &ownFill })
    {
        b->setToggleState (true, juce::dontSendNotification);
        fixture.window.addAndMakeVisible (*b);
    }
    // A colour set on the component itself must outlast every change of the look and feel.
    ownFill.setColour (toggledButtonFillColourId, juce::Colours::orange);
    chosen.setBounds (20, 20, 60, 30);
    ownFill.setBounds (100, 20, 60, 30);

    CHECK (chosen.findColour (toggledButtonFillColourId) == accent);

    // The button now reports the other accent and not the magenta fill, so the fill is worked out
    // again from the accent whenever the look and feel changes.
    fixture.window.setLookAndFeel (&other);
    CHECK (chosen.findColour (toggledButtonFillColourId) == juce::Colour (0xff10c010));
    CHECK (ownFill.findColour (toggledButtonFillColourId) == juce::Colours::orange);
    // Also needed for lifetimes: other is destroyed before the fixture's window, which must not
    // keep pointing to it.
    fixture.window.setLookAndFeel (&fixture.lookAndFeel);
    CHECK (chosen.findColour (toggledButtonFillColourId) == accent);
}

TEST_CASE ("Framework widgets inside the composite ones draw nothing; labels take their font id")
{
    uitest::AppLookAndFeelFixture fixture (dark);
    auto& lookAndFeel = fixture.lookAndFeel;

    juce::Label label;
    CHECK (lookAndFeel.getLabelFont (label) == lookAndFeel.getFont (textStyles::regular14));
    // The font is chosen by a property on the label. Without it, as in the check before, the label
    // gets the regular 14-point style.
    label.getProperties().set ("font-id", textStyles::bold16);
    CHECK (lookAndFeel.getLabelFont (label) == lookAndFeel.getFont (textStyles::bold16));

    juce::TextButton button ("Text");
    juce::ToggleButton toggle ("Toggle");
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    for (auto* c : std::initializer_list<juce::Component*> { &button, &toggle, &slider })
        fixture.window.addAndMakeVisible (c);
    button.setBounds (10, 10, 80, 30);
    toggle.setBounds (100, 10, 80, 30);
    slider.setBounds (10, 50, 200, 30);

    const auto image = uitest::snapshot (fixture.window);
    // Each pixel of the toggle's 80 by 30 area must be background, so the count is compared with
    // the whole area. The slider is treated the same way.
    CHECK (uitest::countPixelsNear (image, toggle.getBounds(), fixture.window.background, 2) == 80 * 30);
    CHECK (uitest::countPixelsNear (image, slider.getBounds(), fixture.window.background, 2) == 200 * 30);
    // For the text button just the left 6 columns are compared, so that its text doesn't enter the
    // count. A drawn face or border would show there.
    CHECK (uitest::countPixelsNear (image, button.getBounds().removeFromLeft (6), fixture.window.background, 2) == 6 * 30);

    CHECK (lookAndFeel.getTabButtonOverlap (40) == 0);
    CHECK (lookAndFeel.getShadowContainerInsets() == juce::BorderSize<int> (0, 0, 6, 6));
    CHECK (lookAndFeel.getChannelStripInsets() == juce::BorderSize<int> (0, 0, 10, 0));
    CHECK (lookAndFeel.getLogoHeight() == 20.0f);
    CHECK (lookAndFeel.getCheckBoxTickSize() == 20);
}

TEST_CASE ("A combo box's popup opens at its offset")
{
    uitest::AppLookAndFeelFixture fixture (light);
    ComboBox combo;
    combo.addItem (juce::PopupMenu::Item ("Warm").setID (1));
    combo.setPadding ({ 3, 30, 3, 9 });
    fixture.window.addAndMakeVisible (combo);
    combo.setBounds (20, 20, 150, 30);

    auto& box = combo.getFrameworkComboBox();
    juce::Label label;
    // The qualified name calls the base class's version directly, past the override, and gives the
    // position without the offset.
    const auto plain = fixture.lookAndFeel.kestrane::LookAndFeel::getOptionsForComboBoxPopupMenu (box, label);
    const auto options = fixture.lookAndFeel.getOptionsForComboBoxPopupMenu (box, label);
    // The override must move the popup's target area 10 pixels to the right and leave its size and
    // height on screen alone.
    CHECK (options.getTargetScreenArea() == plain.getTargetScreenArea() + juce::Point<int> (10, 0));

    // A framework combo box that isn't part of the application's own ComboBox has no offset to
    // read, so both versions must agree.
    juce::ComboBox loose;
    CHECK (fixture.lookAndFeel.getOptionsForComboBoxPopupMenu (loose, label).getTargetScreenArea() == fixture.lookAndFeel.kestrane::LookAndFeel::getOptionsForComboBoxPopupMenu (loose, label).getTargetScreenArea());
}

TEST_CASE ("Alert windows stay readable, with buttons that show, under every scheme")
{
    const auto scheme = GENERATE (light, dark);
    uitest::AppLookAndFeelFixture fixture (scheme);
    const auto& palette = fixture.lookAndFeel.getPalette();

    juce::AlertWindow alert ("Firmware update", "The update could not be written.", juce::MessageBoxIconType::NoIcon);
    // The alert is not a child of the fixture's window and would not inherit the look and feel
    // from it.
    alert.setLookAndFeel (&fixture.lookAndFeel);
    alert.addButton ("OK", 1);
    alert.setSize (360, 160);
    // The button is found by its type among the alert's children. One button was added, so there
    // is one match, and REQUIRE guards the uses that follow.
    juce::TextButton* ok = nullptr;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            ok = button;
    REQUIRE (ok != nullptr);

    const auto image = alert.createComponentSnapshot (alert.getLocalBounds());
    // A point at the middle of the top edge, above title and text, stands for the alert's ground.
    const auto background = image.getPixelAt (alert.getWidth() / 2, 4);
    INFO (colourSchemeName (scheme) << ": background " << background.toDisplayString (true));

    // Compared with the ground as painted and not with a palette entry, so text that matches its
    // background is caught whichever colour id the alert uses.
    CHECK (uitest::contrastRatio (palette[5], background) >= 4.5);
    // Stops at the button's top edge, so the button's label doesn't count as message text.
    CHECK (uitest::countPixelsNear (image, { 0, 0, alert.getWidth(), ok->getY() }, palette[5], 40) > 50);

    // The button: a raised face with an outline, unlike the ground it stands on, and its text.
    const auto face = image.getPixelAt (ok->getX() + 4, ok->getY() + ok->getHeight() / 2);
    CHECK_FALSE (isClose (face, background, 8));
    CHECK (uitest::countPixelsNear (image, ok->getBounds(), palette[5], 40) > 10);
    // The outline colour gets the narrow tolerance of 12, because the button's face is close to it
    // in tone.
    CHECK (uitest::countPixelsNear (image, ok->getBounds(), palette[6], 12) > 20);

    // Detaches the alert before the fixture and its look and feel go away.
    alert.setLookAndFeel (nullptr);
}

TEST_CASE ("A combo box's list opens on the scheme's surface, its items sized by their text")
{
    uitest::AppLookAndFeelFixture fixture (dark);
    ComboBox combo;
    combo.addItem (juce::PopupMenu::Item ("Warm").setID (1));
    combo.addItem (juce::PopupMenu::Item ("Bright").setID (2));
    combo.setSelectedItemIndex (0, juce::dontSendNotification);
    fixture.window.addAndMakeVisible (combo);
    combo.setBounds (20, 20, 150, 30);

    // The list opens as a desktop window of its own and not as a child of the combo box. It is
    // found as the first showing desktop component that isn't the test's window, so no other
    // window may be open.
    const auto findMenu = []() -> juce::Component* {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && dynamic_cast<uitest::DesktopWindow*> (c) == nullptr && c->isShowing())
                return c;
        return nullptr;
    };

    combo.showPopup();
    // The menu doesn't have to be there when showPopup returns, so messages are processed until it
    // appears.
    REQUIRE (uitest::runUntil ([&] { return findMenu() != nullptr; }));
    auto* menu = findMenu();
    const auto image = uitest::snapshot (*menu);
    uitest::saveSnapshot (image, "combo-popup-dark.png");

    const auto font = fixture.lookAndFeel.getPopupMenuFont();
    const auto itemHeight = static_cast<int> (std::ceil (font.getHeight())) + 12;
    // Two items at the height worked out for the popup menu; borders may add to it.
    CHECK (menu->getHeight() >= 2 * itemHeight);
    CHECK (isClose (image.getPixelAt (menu->getWidth() / 2, 0), juce::Colour (0xff565656), 40));
    // Leaves out the first 20 columns, where the tick of the selected item is drawn, so the pixels
    // counted belong to the text.
    CHECK (uitest::countPixelsNear (image, { 20, 0, menu->getWidth() - 20, itemHeight }, juce::Colour (0xffe0e0e0), 60) > 20);

    // Closing takes effect through messages too. Waiting here keeps the menu from outliving the
    // combo box and the look and feel it draws with.
    juce::PopupMenu::dismissAllActiveMenus();
    uitest::runUntil ([&] { return findMenu() == nullptr; });
}

namespace
{
// Lives outside the tests because a Clock lambda can't capture. Tests move time by adding to it
// and must set it back to 1000 at their start.
juce::uint32 meterClockMs = 1000;

/** How many pixels of `area` differ between two pictures by more than `tolerance` in a channel. */
int countDifferingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 0)
{
    auto differing = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! isClose (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                ++differing;

    return differing;
}
} // namespace

// A meter repaints only the strip its level changed. The meters sit in a holder that keeps its
// picture in an image and renders again only what was repainted, as a window on screen does;
// after every change that picture must equal one painted from scratch.
TEST_CASE ("A meter's picture after each level change and clip equals one painted from scratch")
{
    uitest::AppLookAndFeelFixture fixture (dark, Language::english, 400, 220);
    constexpr kestrane::DecayingLevel::Clock clock = [] { return meterClockMs; };
    // Resets the shared clock, which the other meter test or an earlier section may have moved on.
    meterClockMs = 1000;

    juce::Component holder;
    holder.setBufferedToImage (true);
    holder.setBounds (0, 0, 400, 220);
    fixture.window.addAndMakeVisible (holder);

    LevelMeter vertical, horizontalPair;
    horizontalPair.setOrientation (MeterOrientation::horizontal);
    horizontalPair.setChannelLayout (1);

    for (auto* meter : { &vertical, &horizontalPair })
    {
        meter->setDecayClock (clock);
        holder.addAndMakeVisible (*meter);
    }

    vertical.setBounds (10, 10, 30, 200);
    horizontalPair.setBounds (60, 10, 300, 40);

    // The order matters: the first picture must be taken while the holder still carries its partly
    // repainted image. repaint() then discards that image, and the second snapshot renders it
    // anew.
    const auto expectSameAsFromScratch = [&] (const char* step) {
        INFO (step);
        const auto incremental = uitest::snapshot (fixture.window);
        holder.repaint();
        const auto fromScratch = uitest::snapshot (fixture.window);

        // The framework's partial re-render blends the shadows a level apart at most; a bar left
        // behind, or a strip of surface not painted, differs by far more.
        for (auto* meter : { &vertical, &horizontalPair })
            CHECK (countDifferingPixels (incremental, fromScratch, meter->getBounds(), 3) == 0);
    };

    // The second channel gets half the gain, about 6 dB less, so the two bars of the pair end at
    // different places and a mix-up between them would show.
    const auto setLevels = [&] (float gain) {
        vertical.setLevel (0, utils::Level { gain });
        horizontalPair.setLevel (0, utils::Level { gain });
        horizontalPair.setLevel (1, utils::Level { gain * 0.5f });
    };

    setLevels (0.3f);
    expectSameAsFromScratch ("first level");

    setLevels (0.6f);
    expectSameAsFromScratch ("rising");

    // The bars fall 60 dB in 1.5 s; new lower levels only show the fall.
    meterClockMs += 200;
    // 200 ms at 40 dB per second is a fall of 8 dB. From 0.6, about -4.4 dB, the bar comes to
    // about -12.4 dB, still far above the -40 dB of the new level.
    setLevels (0.01f);
    expectSameAsFromScratch ("falling");

    // Five seconds are well beyond the 1.5 s a full fall takes, so the bars are empty and the
    // sections below start from silence.
    meterClockMs += 5000;
    setLevels (0.0f);
    expectSameAsFromScratch ("fallen to silence");

    SECTION ("a clip lights the indicator and fills the bar; clearing it dims only the indicator")
    {
        const auto before = uitest::snapshot (fixture.window);
        setLevels (1.0f);
        expectSameAsFromScratch ("clipping");

        const auto lit = uitest::snapshot (fixture.window);
        // The indicator's bounds are relative to its meter, so the meter's position is added. The
        // holder sits at the window's origin and needs no further shift.
        const auto indicator = vertical.getClipIndicator().getBounds() + vertical.getPosition();
        CHECK (countDifferingPixels (before, lit, indicator, 12) > 0);
        CHECK (isClose (lit.getPixelAt (vertical.getX() + 15, vertical.getY() + 6), red, 6));

        // Full scale uncovers the whole bar: yellow at the top, green at the bottom.
        const auto& bar = vertical.getMeter (0);
        const auto barOrigin = vertical.getPosition() + bar.getPosition();
        CHECK (isClose (lit.getPixelAt (barOrigin.x + 10, barOrigin.y + 8), fixture.lookAndFeel.findColour (meterYellowColourId), 12));
        CHECK (isClose (lit.getPixelAt (barOrigin.x + 10, barOrigin.getY() + bar.getHeight() - 8), fixture.lookAndFeel.findColour (meterGreenColourId), 12));

        vertical.clearClip();
        horizontalPair.clearClip();
        expectSameAsFromScratch ("cleared");
        // The indicator must go dark on clearing alone: the clock hasn't moved, so the bar still
        // stands at full scale.
        CHECK_FALSE (isClose (uitest::snapshot (fixture.window).getPixelAt (vertical.getX() + 15, vertical.getY() + 6), red, 40));
    }

    SECTION ("a level that moves the bar by less than a pixel repaints nothing, and one a pixel more does")
    {
        const auto& bar = vertical.getMeter (0);
        // The bar has fallen to silence by now, so this is the height that a first audible level
        // has to exceed.
        const auto lit = bar.getLitArea();
        // A tenth of a decibel is a third of a pixel on a 184-pixel, 60 dB bar.
        vertical.setLevel (0, utils::Level::fromDecibels (utils::Decibels { -40.0 }));
        const auto start = bar.getLitArea();
        CHECK (start.getHeight() > lit.getHeight());
        vertical.setLevel (0, utils::Level::fromDecibels (utils::Decibels { -39.9 }));
        CHECK (bar.getLitArea() == start);
        // The bar's height at -40 dB is 20 x 184 / 60, about 61.3 pixels. At -39.9 dB it is 61.6,
        // which falls on the same whole pixel, and at -39 dB it is 64.4, three pixels more.
        vertical.setLevel (0, utils::Level::fromDecibels (utils::Decibels { -39.0 }));
        CHECK (bar.getLitArea().getHeight() == start.getHeight() + 3);
        // The lit part stays attached to the bottom edge and grows upwards only.
        CHECK (bar.getLitArea().getBottom() == bar.getHeight());
        expectSameAsFromScratch ("a pixel's rise");
    }

    SECTION ("disabling a meter repaints its bar in the disabled colour")
    {
        // A visible level is needed first, as a silent bar would look the same in both colours.
        setLevels (0.5f);
        vertical.setEnabled (false);
        horizontalPair.setEnabled (false);
        expectSameAsFromScratch ("disabled");
        // Enabling again must restore the gradient over the same area, with no level set in
        // between.
        vertical.setEnabled (true);
        horizontalPair.setEnabled (true);
        expectSameAsFromScratch ("enabled again");
    }
}

// Bars are opaque and paint the layers beneath them from a picture they keep, so a level
// repaints nothing beneath them. Whatever changes those layers must show through at once.
TEST_CASE ("A meter's bars show the layers beneath them as they are, through changes beneath, theme switches, resizes and moves")
{
    uitest::AppLookAndFeelFixture fixture (light, Language::english, 400, 300);
    constexpr kestrane::DecayingLevel::Clock clock = [] { return meterClockMs; };
    meterClockMs = 1000;

    // A panel (its surface, its shadow, the meters' cut-outs) with a vertical pair and a
    // horizontal bar, in a holder that renders again only what was repainted.
    struct MeterPanel : PanelComponent
    {
        MeterPanel()
        {
            vertical.setChannelLayout (1);
            horizontal.setOrientation (MeterOrientation::horizontal);

            for (auto* meter : { &vertical, &horizontal })
            {
                // A local class can't use the variables of the function around it, but it can use
                // this one because it is a constexpr constant.
                meter->setDecayClock (clock);
                addAndMakeVisible (*meter);
            }
        }

        // The meters' sizes follow the panel's, so the step that grows the panel also resizes the
        // bars and makes their kept pictures too small.
        void resized() override
        {
            layOutHeader (30);
            vertical.setBounds (20, 40, 30, getHeight() - 60);
            horizontal.setBounds (70, 50, getWidth() - 90, 20);
        }

        LevelMeter vertical, horizontal;
    };

    juce::Component holder;
    holder.setBufferedToImage (true);
    holder.setBounds (fixture.window.getLocalBounds());
    fixture.window.addAndMakeVisible (holder);

    MeterPanel panel;
    holder.addAndMakeVisible (panel);
    panel.setBounds (20, 20, 300, 240);

    // getMeter returns a const reference, while hiding a bar needs a mutable one. The panel itself
    // is not const, so casting the const away is well defined.
    const std::vector<LevelMeter::Meter*> bars { &const_cast<LevelMeter::Meter&> (panel.vertical.getMeter (0)),
                                                 &const_cast<LevelMeter::Meter&> (panel.vertical.getMeter (1)),
                                                 &const_cast<LevelMeter::Meter&> (panel.horizontal.getMeter (0)) };

    const auto setLevels = [&] (float gain) {
        panel.vertical.setLevel (0, utils::Level { gain });
        panel.vertical.setLevel (1, utils::Level { gain * 0.5f });
        panel.horizontal.setLevel (0, utils::Level { gain });
    };

    // Where a bar is not lit it must show exactly what the window shows with the bars hidden.
    const auto expectLayersBeneath = [&] (const char* step) {
        INFO (step);
        const auto shown = uitest::snapshot (fixture.window);

        for (auto* bar : bars)
            bar->setVisible (false);

        // Both pictures exist before any bar is shown again, so making them visible inside the
        // loop below can't affect the comparison.
        const auto beneath = uitest::snapshot (fixture.window);

        for (auto* bar : bars)
        {
            bar->setVisible (true);
            // Starts from the whole bar and takes the lit part away. What is left may be several
            // rectangles, hence a list.
            juce::RectangleList<int> unlit (bar->getLocalBounds());
            unlit.subtract (bar->getLitArea());

            for (const auto& area : unlit)
                CHECK (countDifferingPixels (shown, beneath, fixture.window.getLocalArea (bar, area), 3) == 0);
        }

        // Showing the bars again repaints them whole; settled here, so the next step's
        // change is the only thing that can bring a new picture of the layers beneath.
        uitest::snapshot (fixture.window);
    };

    setLevels (0.3f);
    expectLayersBeneath ("first levels");

    // A level alone paints nothing beneath the bars again.
    std::vector<int> refreshes;
    // The counts are taken after the settling snapshot, so pending repaints from the first step
    // aren't included.
    for (auto* bar : bars)
        refreshes.push_back (bar->getBackdropRefreshCount());

    setLevels (0.6f);
    expectLayersBeneath ("rising");

    // expectLayersBeneath hides the bars and shows them again, which costs one refresh. If the new
    // level caused one as well, the count would be two higher.
    for (size_t i = 0; i < bars.size(); ++i)
        CHECK (bars[i]->getBackdropRefreshCount() == refreshes[i] + 1); // the settling repaint only

    struct Change
    {
        const char* description;
        std::function<void()> apply;
    };

    // The steps run in this order on the same panel and build on each other: the later ones happen
    // in the dark scheme, and the move starts from the grown panel.
    const Change changes[] = {
        { "a layer beneath changes and repaints itself",
          [&] {
              // The cut-out under the bars is filled with the window's colour.
              fixture.lookAndFeel.setColour (windowBackgroundColourId, juce::Colours::teal);
              // Storing a colour in the look and feel repaints nothing by itself, so the panel is
              // asked to paint again.
              panel.repaint();
          } },
        { "the theme switches", [&] { fixture.model.setColourScheme (dark); } },
        { "the panel grows", [&] { panel.setBounds (10, 10, 370, 280); } },
        { "the panel moves", [&] { panel.setTopLeftPosition (25, 15); } },
        { "the meter is disabled", [&] { panel.vertical.setEnabled (false); } },
    };

    auto gain = 0.2f;

    for (const auto& change : changes)
    {
        change.apply();
        // The next level repaints only its strip; the rest of the bar must already be right.
        uitest::snapshot (fixture.window);
        // The gain climbs from 0.3 to 0.7 over the five steps and stays below full scale, so no
        // clip indicator lights up.
        setLevels (gain += 0.1f);
        expectLayersBeneath (change.description);
    }
}
