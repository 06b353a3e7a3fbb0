#include "UiTestSupport.h"

#include <catch2/catch.hpp>

#include <kestrane/keyboard/KeyMapper.h>

namespace
{
/** Like the application's buttons: an outer component with a focusable framework button
    inside and the key map on the outer component. */
class CompositeButton : public juce::Component
{
public:
    CompositeButton()
    {
        addAndMakeVisible (inner);
        inner.setWantsKeyboardFocus (true);
        inner.onClick = [this] { ++clicks; };
    }

    void resized() override
    {
        inner.setBounds (getLocalBounds());
    }

    // The key map is built on this outer class, so the outer class needs a triggerClick() of its
    // own. It forwards to the inner button, whose JUCE version posts the click as a message and
    // returns before onClick runs.
    void triggerClick()
    {
        inner.triggerClick();
    }

    juce::TextButton inner { "inner" };
    kestrane::ButtonKeyMapper<CompositeButton> keys { *this };
    int clicks = 0;
};

/** Like the clip indicator: the focused framework button carries its own key map. */
class SelfMappedButton : public juce::TextButton
{
public:
    SelfMappedButton()
    {
        setWantsKeyboardFocus (true);
        onClick = [this] { ++clicks; };
    }

    kestrane::ButtonKeyMapper<SelfMappedButton> keys { *this };
    int clicks = 0;
};

/** Like the combo box: Return and Space open a popup. */
class PopupOwner : public juce::Component
{
public:
    PopupOwner()
    {
        setWantsKeyboardFocus (true);
    }

    // This class has no triggerClick(), so the same mapper template must also work with an owner
    // that offers showPopup(). The counter goes up at once, without the message loop.
    void showPopup()
    {
        ++popups;
    }

    kestrane::ButtonKeyMapper<PopupOwner> keys { *this };
    int popups = 0;
};

/** Like the application's slider: a focusable framework slider inside, the key map outside. */
class CompositeSlider : public juce::Component
{
public:
    CompositeSlider()
    {
        inner.setSliderStyle (juce::Slider::LinearVertical);
        inner.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        inner.setWantsKeyboardFocus (true);
        inner.setRange (-128.0, 0.0, 1.0);
        inner.setDoubleClickReturnValue (true, -18.0);
        inner.onValueChange = [this] { ++changes; };
        addAndMakeVisible (inner);
    }

    void resized() override
    {
        inner.setBounds (getLocalBounds());
    }

    // The outer class is not a juce::Slider itself; this gives access to the one inside, which
    // holds the range, the interval and the double-click value used as the default.
    juce::Slider& getFrameworkSlider()
    {
        return inner;
    }

    juce::Slider inner;
    kestrane::SliderKeyMapper<CompositeSlider> keys { *this };
    int changes = 0;
};

/** A framework slider carrying its own key map, so the map sees the arrows first. */
class SelfMappedSlider : public juce::Slider
{
public:
    SelfMappedSlider()
    {
        setSliderStyle (juce::Slider::LinearHorizontal);
        setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        setWantsKeyboardFocus (true);
        setRange (0.0, 10.0, 0.5);
        setValue (5.0, juce::dontSendNotification);
        setDoubleClickReturnValue (true, 2.0);
        onValueChange = [this] { ++changes; };
    }

    kestrane::SliderKeyMapper<SelfMappedSlider> keys { *this };
    int changes = 0;
};

const juce::KeyPress returnKey { juce::KeyPress::returnKey };
const juce::KeyPress spaceKey { juce::KeyPress::spaceKey };
} // namespace

TEST_CASE ("Return and Space click a button once, through whichever part takes the key")
{
    uitest::DesktopWindow window (300, 100);

    SECTION ("composite button")
    {
        CompositeButton button;
        button.setBounds (10, 10, 100, 30);
        window.addAndMakeVisible (button);
        REQUIRE (window.focus (button.inner));

        // GENERATE runs the test case again from its top for each key, so both keys get a new
        // window and a new button with its counter at 0.
        const auto& key = GENERATE (returnKey, spaceKey);
        INFO (key.getTextDescription());
        CHECK (window.pressKey (key));
        CHECK (uitest::runUntil ([&] { return button.clicks > 0; }));
        // The wait above ends at the first click. Running what is still queued lets a second one
        // arrive, as would happen if both the inner button and the map acted on the same key.
        uitest::runPending();
        CHECK (button.clicks == 1);
    }

    SECTION ("button carrying its own map")
    {
        SelfMappedButton button;
        button.setBounds (10, 10, 100, 30);
        window.addAndMakeVisible (button);
        REQUIRE (window.focus (button));

        const auto& key = GENERATE (returnKey, spaceKey);
        INFO (key.getTextDescription());
        CHECK (window.pressKey (key));
        CHECK (uitest::runUntil ([&] { return button.clicks > 0; }));
        uitest::runPending();
        CHECK (button.clicks == 1);
    }

    SECTION ("popup owner")
    {
        PopupOwner owner;
        owner.setBounds (10, 10, 100, 30);
        window.addAndMakeVisible (owner);
        REQUIRE (window.focus (owner));

        CHECK (window.pressKey (returnKey));
        CHECK (window.pressKey (spaceKey));
        CHECK (owner.popups == 2);
    }
}

TEST_CASE ("Modified keys and keys from other components are not the map's")
{
    uitest::DesktopWindow window (300, 100);
    CompositeButton button;
    button.setBounds (10, 10, 100, 30);
    window.addAndMakeVisible (button);
    REQUIRE (window.focus (button.inner));

    const auto shiftSpace = juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0);
    // False means that no component on the way up from the focus used the key, so a press with
    // Shift stays free for others.
    CHECK_FALSE (window.pressKey (shiftSpace));

    // A plain Space would click if it came through the map's own component. JUCE passes the
    // component the listener is attached to, here the outer button, so the inner button or null as
    // the origin must be refused.
    CHECK_FALSE (button.keys.keyPressed (spaceKey, &button.inner));
    CHECK_FALSE (button.keys.keyPressed (spaceKey, nullptr));

    // Clicks are posted, so without this the count would be 0 even if one were on its way.
    uitest::runPending();
    CHECK (button.clicks == 0);
}

TEST_CASE ("Arrows step a slider by its interval; Delete and Backspace return it to its default")
{
    uitest::DesktopWindow window (300, 300);

    SECTION ("arrows through the map, notified asynchronously")
    {
        SelfMappedSlider slider;
        slider.setBounds (10, 10, 200, 30);
        window.addAndMakeVisible (slider);
        REQUIRE (window.focus (slider));

        struct Row
        {
            int keyCode;
            double value;
        };

        const auto row = GENERATE (Row { juce::KeyPress::upKey, 5.5 },
                                   Row { juce::KeyPress::rightKey, 5.5 },
                                   Row { juce::KeyPress::downKey, 4.5 },
                                   Row { juce::KeyPress::leftKey, 4.5 },
                                   Row { juce::KeyPress::deleteKey, 2.0 },
                                   Row { juce::KeyPress::backspaceKey, 2.0 });

        CHECK (window.pressKey (juce::KeyPress (row.keyCode)));
        // Up from 5.0 with an interval of 0.5 gives 5.5, and Delete gives the default of 2.0. The
        // value changes at once but the callback does not, so the zero count has to be checked
        // before runUntil lets messages through.
        CHECK (slider.getValue() == row.value);
        CHECK (slider.changes == 0);
        CHECK (uitest::runUntil ([&] { return slider.changes == 1; }));
    }

    SECTION ("Delete reaches the map past the focused inner slider")
    {
        CompositeSlider slider;
        slider.setBounds (10, 10, 30, 250);
        window.addAndMakeVisible (slider);
        // Starts away from the default of -18, so that the reset is a real change and sends a
        // notification.
        slider.inner.setValue (-40.0, juce::dontSendNotification);
        REQUIRE (window.focus (slider.inner));

        const auto keyCode = GENERATE (juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey);
        CHECK (window.pressKey (juce::KeyPress (keyCode)));
        CHECK (slider.inner.getValue() == -18.0);
        CHECK (uitest::runUntil ([&] { return slider.changes == 1; }));
    }

    SECTION ("Delete leaves a slider without a default alone")
    {
        CompositeSlider slider;
        slider.setBounds (10, 10, 30, 250);
        window.addAndMakeVisible (slider);
        slider.inner.setRange (20.0, 70.0, 1.0);
        // Switches the default off. The 0.0 left behind is outside 20 to 70, so a reset by mistake
        // would move the value from 45 to the range's end at 20 and be noticed. The key still
        // counts as handled.
        slider.inner.setDoubleClickReturnValue (false, 0.0);
        slider.inner.setValue (45.0, juce::dontSendNotification);
        REQUIRE (window.focus (slider.inner));

        CHECK (window.pressKey (juce::KeyPress (juce::KeyPress::deleteKey)));
        uitest::runPending();
        CHECK (slider.inner.getValue() == 45.0);
        CHECK (slider.changes == 0);
    }

    SECTION ("the steps stay inside the range")
    {
        SelfMappedSlider slider;
        slider.setBounds (10, 10, 200, 30);
        window.addAndMakeVisible (slider);
        slider.setValue (10.0, juce::dontSendNotification);
        REQUIRE (window.focus (slider));

        // The slider is already at its maximum, so a step of 0.5 would give 10.5; the value has to
        // stay at 10 while the key is still reported as used.
        CHECK (window.pressKey (juce::KeyPress (juce::KeyPress::upKey)));
        CHECK (slider.getValue() == 10.0);
    }
}
