/*
 * Checks a slider that wraps a JUCE slider and shows its own thumb with two shadows. The thumb
 * travels a track inside margins kept for the shadows: 2 pixels left, 6 right, 8 at the bottom,
 * none at the top. Mouse, keys and setValue all change one value; when that change is notified, it
 * reaches onValueChange and moves the thumb. The tests feed such input through a desktop window
 * and compare the value, the change count and the thumb's place. Some notices come later, so the
 * tests wait for them with runUntil or runPending.
 */
#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <catch2/catch.hpp>

#include <orbisel/widgets/Slider.h>

#include <functional>
#include <limits>

namespace
{
using LAF = uitest::TestLookAndFeel;

struct SliderFixture
{
    explicit SliderFixture (juce::Rectangle<int> bounds = { 20, 20, 40, 200 })
    {
        window.addAndMakeVisible (slider);
        slider.setBounds (bounds);
        slider.setThumbThickness (20);
        // Captures this, so the fixture must stay where it was constructed. Attached after the
        // layout calls, so the count starts with what the test itself does.
        slider.onValueChange = [this] { ++changes; };
    }

    LAF lookAndFeel;
    uitest::DesktopWindow window { 300, 260, &lookAndFeel };
    orbisel::Slider slider;
    int changes = 0;
};

// Keeps the child order, rearmost first, which the index checks on the result rely on. Comparing
// the target leaves out shadows that belong to something other than the thumb.
std::vector<orbisel::OuterShadowComponent*> findThumbShadows (orbisel::Slider& slider)
{
    std::vector<orbisel::OuterShadowComponent*> shadows;

    for (auto* child : slider.getChildren())
        if (auto* shadow = dynamic_cast<orbisel::OuterShadowComponent*> (child); shadow != nullptr && shadow->getTarget() == &slider.getThumb())
            shadows.push_back (shadow);

    return shadows;
}
} // namespace

TEST_CASE ("A new slider holds -128 to 0 dB in whole steps, -18 dB at mid travel; a double-click returns it to 0")
{
    SliderFixture fixture;
    auto& slider = fixture.slider;

    const auto range = slider.getRange();
    CHECK (range.start == -128.0);
    CHECK (range.end == 0.0);
    CHECK (range.interval == 1.0);
    // The scale is skewed: -18 dB lies 110 of the 128 dB above the bottom but sits at half travel,
    // so the top 18 dB get as much room as the 110 below them.
    CHECK (range.convertTo0to1 (-18.0) == Approx (0.5).margin (1e-9));
    // Halfway between the travel's ends, 10 and 182.
    CHECK (slider.getThumbPosition (-18.0).y == 96);

    // The notice also moves the thumb, so the sections below really press on it.
    slider.setValue (-40.0, juce::sendNotificationSync);
    CHECK (fixture.changes == 1);

    const auto atThumb = slider.getThumbPosition (-40.0);

    SECTION ("double-click")
    {
        fixture.window.doubleClick (slider, atThumb);
        CHECK (slider.getValue() == 0.0);
        CHECK (slider.getThumbPosition (0.0) == slider.getThumb().getBounds().getCentre());
    }

    SECTION ("Alt-click")
    {
        fixture.window.click (slider, atThumb, juce::ModifierKeys::altModifier);
        CHECK (slider.getValue() == 0.0);
    }

    SECTION ("a range without 0 has no value to return to")
    {
        // 0 lies outside 10 to 20, so both reset gestures must do nothing. A plain click goes
        // first, because the thumb position is rounded to whole pixels and the press itself may
        // shift the value by a step; the gestures are then compared with the value after that
        // click.
        slider.setRange ({ 10.0, 20.0, 1.0 });
        slider.setValue (15.0, juce::sendNotificationSync);
        const auto point = slider.getThumbPosition (15.0);
        fixture.window.click (slider, point);
        const auto clicked = slider.getValue();
        CHECK (clicked == Approx (15.0).margin (1.0));

        fixture.window.doubleClick (slider, point);
        CHECK (slider.getValue() == clicked);
        fixture.window.click (slider, point, juce::ModifierKeys::altModifier);
        CHECK (slider.getValue() == clicked);
    }
}

TEST_CASE ("The thumb is as long as its thickness and travels the track, inside the shadow margins, shortened by half of it at each end")
{
    struct Row
    {
        const char* description;
        juce::Slider::SliderStyle style;
        juce::Rectangle<int> bounds;
        juce::Point<int> thumbSize, atMinimum, atMaximum;
    };

    // Margins top 0, left 2, bottom 8, right 6: at the minimum a vertical thumb ends 8 pixels
    // above the bottom, level with the track, instead of hanging over what lies below it.
    const auto row = GENERATE (Row { "vertical", juce::Slider::LinearVertical, { 20, 20, 40, 200 }, { 40, 20 }, { 20, 182 }, { 20, 10 } },
                               Row { "horizontal", juce::Slider::LinearHorizontal, { 20, 20, 200, 40 }, { 20, 40 }, { 12, 20 }, { 184, 20 } });
    INFO (row.description);

    SliderFixture fixture (row.bounds);
    auto& slider = fixture.slider;
    slider.setSliderStyle (row.style);
    slider.setSliderStyle (juce::Slider::Rotary); // ignored
    CHECK (slider.isVertical() == (row.style == juce::Slider::LinearVertical));

    auto& thumb = slider.getThumb();
    CHECK (thumb.getWidth() == row.thumbSize.x);
    CHECK (thumb.getHeight() == row.thumbSize.y);
    CHECK (slider.getThumbPosition (-128.0) == row.atMinimum);
    CHECK (slider.getThumbPosition (0.0) == row.atMaximum);

    slider.setValue (-128.0, juce::sendNotificationSync);
    CHECK (thumb.getBounds().getCentre() == row.atMinimum);

    // Set quietly, the thumb stays until the next layout.
    slider.setValue (0.0, juce::dontSendNotification);
    CHECK (thumb.getBounds().getCentre() == row.atMinimum);
    // JUCE does no layout when the size stays the same, so the width grows by one and shrinks
    // back, which also keeps the expected positions valid.
    slider.setSize (slider.getWidth() + 1, slider.getHeight());
    slider.setSize (slider.getWidth() - 1, slider.getHeight());
    CHECK (thumb.getBounds().getCentre() == row.atMaximum);
}

TEST_CASE ("Before a thumb thickness is set the travel is the whole track")
{
    LAF lookAndFeel;
    uitest::DesktopWindow window (100, 260, &lookAndFeel);
    // Built by hand, because SliderFixture sets a thickness. With none, nothing is taken off the
    // ends and the travel is 0 to 200 - 8 = 192.
    orbisel::Slider slider;
    window.addAndMakeVisible (slider);
    slider.setBounds (10, 10, 40, 200);

    CHECK (slider.getThumb().getHeight() == 0);
    CHECK (slider.getThumbPosition (0.0).y == 0);
    CHECK (slider.getThumbPosition (-128.0).y == 192);
}

TEST_CASE ("Presses in the shadow margins away from the thumb do not move the slider")
{
    SliderFixture fixture;
    auto& slider = fixture.slider;
    // A value between the ends, so a press that moved the slider in either direction would show.
    slider.setValue (-60.0, juce::dontSendNotification);

    struct Row
    {
        const char* where;
        juce::Point<int> point;
        bool moves;
    };

    // In 40 by 200 pixels the track covers x 2 to 33 and y 0 to 191, so y 193, x 36 and x 1 each
    // lie just outside it.
    const auto row = GENERATE (Row { "inside the travel", { 20, 40 }, true },
                               Row { "in the bottom 8 pixels", { 20, 193 }, false },
                               Row { "in the rightmost 6 pixels", { 36, 40 }, false },
                               Row { "in the leftmost 2 pixels", { 1, 40 }, false });
    INFO (row.where);

    fixture.window.click (slider, row.point);
    CHECK ((slider.getValue() != -60.0) == row.moves);
    CHECK ((fixture.changes > 0) == row.moves);
}

TEST_CASE ("A press anywhere on the painted thumb grabs it, also where the thumb lies over the shadow margins, at either end of the travel")
{
    // Each owner's slider: orientation, thumb and corners as the owner sets them, in bounds of
    // the owner's proportions (the meter or cut-out plus the margins).
    struct Kind
    {
        const char* name;
        juce::Slider::SliderStyle style;
        juce::Rectangle<int> bounds;
        int thickness;
        float cornerRadius;
    };
    // The three generators multiply: 3 kinds, 2 ends and 4 edges make 24 runs, each with a new
    // fixture.
    const auto kind = GENERATE (Kind { "an equaliser's thumb", juce::Slider::LinearVertical, { 20, 20, 52, 200 }, 20, 6.0f },
                                Kind { "the preamp's gain thumb", juce::Slider::LinearHorizontal, { 20, 20, 240, 48 }, 20, 6.0f },
                                Kind { "a mixer fader's thumb", juce::Slider::LinearVertical, { 20, 20, 24, 200 }, 10, 2.0f });
    const auto atMaximum = GENERATE (false, true);

    struct Edge
    {
        const char* name;
        std::function<juce::Point<int> (juce::Rectangle<int>)> point;
    };
    // Right and bottom are exclusive in juce::Rectangle, so 1 is subtracted to stay on the thumb.
    // With a width of 52 the right edge is x 51, well inside the margin that starts at 46.
    const auto edge = GENERATE_COPY (Edge { "left edge", [] (auto b) { return juce::Point<int> (b.getX(), b.getCentreY()); } },
                                     Edge { "right edge", [] (auto b) { return juce::Point<int> (b.getRight() - 1, b.getCentreY()); } },
                                     Edge { "top edge", [] (auto b) { return juce::Point<int> (b.getCentreX(), b.getY()); } },
                                     Edge { "bottom edge", [] (auto b) { return juce::Point<int> (b.getCentreX(), b.getBottom() - 1); } });
    INFO (kind.name << (atMaximum ? " at the maximum, " : " at the minimum, ") << edge.name);

    SliderFixture fixture (kind.bounds);
    auto& slider = fixture.slider;
    slider.setSliderStyle (kind.style);
    slider.setThumbThickness (kind.thickness);
    slider.setThumbCornerRadius (kind.cornerRadius);
    const auto range = slider.getRange();
    const auto end = atMaximum ? range.end : range.start;
    slider.showValue (end);

    const auto press = edge.point (slider.getThumb().getBounds());
    INFO ("press at " << press.toString() << " on the thumb " << slider.getThumb().getBounds().toString());
    // A person presses where the thumb shows.
    REQUIRE (uitest::isClose (uitest::snapshot (slider).getPixelAt (press.x, press.y), LAF::thumb));

    // Held and moved 30 pixels along the travel, towards the other end.
    const auto towardsOtherEnd = (slider.isVertical() ? juce::Point<int> (0, 30) : juce::Point<int> (30, 0)) * ((slider.isVertical() == atMaximum) ? 1 : -1);
    fixture.window.drag (slider, press, press + towardsOtherEnd);

    CHECK (fixture.changes > 0);
    const auto moved = slider.getValue() - end;
    // From the maximum the value has to fall, so the difference is negated: going from 0 to -10
    // gives 10.
    CHECK ((atMaximum ? -moved : moved) > 0.0);
}

TEST_CASE ("The thumb casts two shadows behind it and the slider exposes only its framework slider")
{
    SliderFixture fixture;
    auto& slider = fixture.slider;
    slider.setThumbCornerRadius (5.0f);
    slider.setAccessibleTitle ("Host gain");

    auto& thumb = slider.getThumb();
    CHECK_FALSE (thumb.isAccessible());
    CHECK_FALSE (uitest::interceptsMouse (thumb));
    // The radius is handed to the thumb as a component property under this exact name.
    CHECK (static_cast<float> (thumb.getProperties()["cornerRadius"]) == 5.0f);

    const auto shadows = findThumbShadows (slider);
    REQUIRE (shadows.size() == 2);

    const auto thumbIndex = slider.getIndexOfChildComponent (&thumb);
    // The wide shadow is the rearmost, with the narrow edge shadow between it and the thumb.
    CHECK (slider.getIndexOfChildComponent (shadows[0]) == thumbIndex - 2);
    CHECK (slider.getIndexOfChildComponent (shadows[1]) == thumbIndex - 1);

    CHECK (shadows[0]->getShadow().colour == LAF::shadow);
    CHECK (shadows[0]->getShadow().radius == 4);
    CHECK (shadows[0]->getShadow().offset == juce::Point<int> (2, 4));
    CHECK (shadows[1]->getShadow().colour == LAF::edgeShadow);
    CHECK (shadows[1]->getShadow().radius == 1);
    CHECK (shadows[1]->getShadow().offset == juce::Point<int> (1, 1));

    for (auto* shadow : shadows)
    {
        CHECK (shadow->isVisible());
        CHECK_FALSE (shadow->isAccessible());
        CHECK (shadow->getShape().getBounds() == thumb.getLocalBounds().toFloat());
    }

    // They follow the thumb.
    slider.setValue (-30.0, juce::sendNotificationSync);
    // The same rule as for a shadow on its own: a 40 by 20 thumb gets a shadow of 48 by 28.
    CHECK (shadows[0]->getBounds() == thumb.getBounds().translated (2, 4).expanded (4));

    auto* outer = slider.getAccessibilityHandler();
    REQUIRE (outer != nullptr);
    // Assistive technology should meet one control, not two, so the wrapper is ignored and the
    // title given to it ends up on the inner slider.
    CHECK (outer->getRole() == juce::AccessibilityRole::ignored);

    auto* inner = slider.getFrameworkSlider().getAccessibilityHandler();
    REQUIRE (inner != nullptr);
    CHECK (inner->getRole() == juce::AccessibilityRole::slider);
    CHECK (inner->getTitle() == "Host gain");

    slider.setControlsEnabled (false);
    // Disabling the controls reaches the inner slider and the thumb but leaves the wrapper itself
    // enabled.
    CHECK (slider.isEnabled());
    CHECK_FALSE (slider.getFrameworkSlider().isEnabled());
    CHECK_FALSE (thumb.isEnabled());

    slider.setColour (orbisel::Slider::trackColourId, juce::Colours::orange);
    CHECK (slider.getFrameworkSlider().findColour (orbisel::Slider::trackColourId) == juce::Colours::orange);
}

TEST_CASE ("Keys on the focused slider step it and return it to its default")
{
    SliderFixture fixture;
    auto& slider = fixture.slider;
    slider.setValue (-20.0, juce::dontSendNotification);
    // The keyboard focus belongs to the inner slider, not to the wrapper around it.
    REQUIRE (fixture.window.focus (slider.getFrameworkSlider()));

    CHECK (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::upKey)));
    CHECK (slider.getValue() == -19.0);
    CHECK (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::leftKey)));
    CHECK (slider.getValue() == -20.0);

    // Catch2 restarts the whole test case for the second key, so both resets start from -20 in a
    // new fixture.
    const auto key = GENERATE (juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey);
    const auto before = fixture.changes;
    CHECK (fixture.window.pressKey (juce::KeyPress (key)));
    // The reset is told later, on the message thread.
    CHECK (uitest::runUntil ([&] { return fixture.changes > before; }));
    CHECK (slider.getValue() == 0.0);
    CHECK (slider.getThumb().getBounds().getCentre() == slider.getThumbPosition (0.0));
}

TEST_CASE ("A slider whose value-change callback deletes it is left alone afterwards")
{
    LAF lookAndFeel;
    uitest::DesktopWindow window (100, 260, &lookAndFeel);
    // Held by pointer because the callback has to destroy it, which a fixture member would not
    // allow.
    auto slider = std::make_unique<orbisel::Slider>();
    window.addAndMakeVisible (*slider);
    slider->setBounds (10, 10, 40, 200);
    slider->setThumbThickness (20);
    slider->setValue (-20.0, juce::dontSendNotification);
    // Destroys the slider and, with it, the std::function that is running, so the code that called
    // it may touch neither afterwards.
    slider->onValueChange = [&] { slider.reset(); };

    struct Row
    {
        const char* description;
        std::function<void (uitest::DesktopWindow&, orbisel::Slider&)> change;
    };

    // The key press is the last use of the slider reference, since the callback may have deleted
    // the slider by the time pressKey returns.
    const auto pressOnFocused = [] (int key) {
        return [key] (uitest::DesktopWindow& w, orbisel::Slider& s) {
            REQUIRE (w.focus (s.getFrameworkSlider()));
            w.pressKey (juce::KeyPress (key));
        };
    };

    // GENERATE_COPY, because the rows use the local pressOnFocused, which plain GENERATE cannot
    // capture.
    const auto row = GENERATE_COPY (Row { "set with a synchronous notice", [] (auto&, orbisel::Slider& s) { s.setValue (-10.0, juce::sendNotificationSync); } },
                                    Row { "set with a notice told later", [] (auto&, orbisel::Slider& s) { s.setValue (-10.0, juce::sendNotificationAsync); } },
                                    Row { "an arrow key on the focused slider", pressOnFocused (juce::KeyPress::upKey) },
                                    Row { "Delete on the focused slider (told later)", pressOnFocused (juce::KeyPress::deleteKey) });
    INFO (row.description);

    row.change (window, *slider);
    CHECK (uitest::runUntil ([&] { return slider == nullptr; }));
}

TEST_CASE ("A slider refuses a value that is not a number")
{
    SliderFixture fixture;
    auto& slider = fixture.slider;
    slider.setValue (-20.0, juce::sendNotificationSync);
    const auto changes = fixture.changes;
    const auto thumb = slider.getThumb().getBounds();
    auto* handler = slider.getFrameworkSlider().getAccessibilityHandler();
    REQUIRE (handler != nullptr);
    REQUIRE (handler->getValueInterface() != nullptr);
    const auto spoken = handler->getValueInterface()->getCurrentValueAsString();

    const auto notification = GENERATE (juce::dontSendNotification, juce::sendNotificationSync, juce::sendNotificationAsync);
    CAPTURE (notification);

    // Comparisons with NaN are false, so limiting a value with < and > lets it through and the
    // refusal needs a check of its own. Both sign bits are tried.
    for (const auto notANumber : { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN() })
    {
        slider.setValue (notANumber, notification);
        // Lets a posted notice arrive first, so that an asynchronous change cannot slip past the
        // checks.
        uitest::runPending();
        CHECK (slider.getValue() == -20.0);
        CHECK (fixture.changes == changes);
        CHECK (slider.getThumb().getBounds() == thumb);
        CHECK (handler->getValueInterface()->getCurrentValueAsString() == spoken);
    }
}
