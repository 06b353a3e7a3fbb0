/*
 * Catch2 tests for the orbisel buttons and the radio group: sizes, layout, accessibility roles,
 * click delivery, pressed and toggled looks, and links. A test builds the shared fixture, puts a
 * button in its window and sends mouse or key input through that window to the inner button, which
 * covers the visible parts and reports back to the outer one. Mouse clicks take effect at once,
 * while click() and the space key go through the message loop, so those tests pump messages before
 * they check. Parts are looked up by the component IDs "label", "icon" and "button".
 */
#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <catch2/catch.hpp>

#include <mutex>

#include <platform/Shell.h>

#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/RadioGroup.h>

namespace
{
using LAF = uitest::TestLookAndFeel;

/** The window's look and feel is also the default, as the application's is, so widgets that
    read colours while being built find them. */
struct ButtonFixture
{
    // Member order matters: the look and feel is built first and destroyed last, because the
    // default setting and the window both refer to it.
    LAF lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    uitest::DesktopWindow window { 400, 200, &lookAndFeel };
};

// The shadow is a sibling of the button in the button's parent, not its child, so the search goes
// through the parent's children and compares targets. Gives null when the button has no parent or
// no shadow.
orbisel::InnerShadowComponent* findPressedShadow (orbisel::Button& button)
{
    if (auto* parent = button.getParentComponent())
        for (auto* child : parent->getChildren())
            if (auto* shadow = dynamic_cast<orbisel::InnerShadowComponent*> (child); shadow != nullptr && shadow->getTarget() == &button)
                return shadow;

    return nullptr;
}

// Writes its name into a list shared with the other listeners and onClick, so that the list shows
// the order of the calls.
struct ClickLog : orbisel::Button::Listener
{
    void buttonClicked (orbisel::Button&) override
    {
        entries.push_back (name);
    }

    // Held by reference: the list has to outlive the listener.
    std::vector<std::string>& entries;
    std::string name;

    ClickLog (std::vector<std::string>& e, std::string n)
        : entries (e)
        , name (std::move (n))
    {
    }
};

// Builds a drawing of one rectangle that fills its 10 by 10 view box. The colour is pasted into
// the attribute as it is, so it must be valid there: parseXML gives null for malformed text, and
// the callers dereference the result.
std::unique_ptr<juce::XmlElement> makeIconSvg (const char* colour)
{
    return juce::parseXML (juce::String (R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)")
                           + R"(<rect width="10" height="10" fill=")" + colour + R"("/></svg>)");
}
} // namespace

TEST_CASE ("A button is measured by its label, else by its icon size, never by both")
{
    ButtonFixture fixture;
    kestrane::Label reference; // measures a text as the button's label does
    // Added without being shown: the label only has to inherit the window's look and feel, so that
    // it measures with the same text styles.
    fixture.window.addChildComponent (reference);

    struct Row
    {
        const char* description;
        juce::String text;
        std::optional<juce::Point<int>> iconSize;
    };

    const auto row = GENERATE (Row { "nothing, padding only", {}, {} },
                               Row { "an icon without a size", {}, {} },
                               Row { "an icon size", {}, juce::Point<int> { 16, 12 } },
                               Row { "a text", "Auto Gain", {} },
                               Row { "a text and an icon size", "Auto Gain", juce::Point<int> { 40, 40 } });
    INFO (row.description);

    orbisel::Button button;
    // The order is top, left, bottom, right, so the width gains 5 + 11 = 16 and the height 3 + 7 =
    // 10. Four different numbers make a mixed-up side show in the sums.
    button.setPadding ({ 3, 5, 7, 11 });
    fixture.window.addAndMakeVisible (button);

    if (row.iconSize)
    {
        button.setIcon (uitest::makeSquareIconSvg());
        button.setIconSize (row.iconSize->x, row.iconSize->y);
    }

    button.setText (row.text);
    reference.setText (row.text);

    if (row.text.isNotEmpty())
    {
        // The label's size is fractional and rounded up, so that the text isn't cut. The row with
        // a 40 by 40 icon has to give the same result as the row without one: once there is a
        // text, the icon no longer counts.
        CHECK (button.getMinimumRequiredWidth() == 16 + static_cast<int> (std::ceil (reference.getRequiredWidth())));
        // The huge width keeps the reference text on one line.
        CHECK (button.getMinimumRequiredHeight() == 10 + static_cast<int> (std::ceil (reference.getRequiredHeight (10'000'000.0f))));
        // Guards the two checks above: if the text measured zero, they could agree without proving
        // anything.
        CHECK (button.getMinimumRequiredWidth() > 16);
    }
    else if (row.iconSize)
    {
        // For the 16 by 12 icon this gives 32 by 22.
        CHECK (button.getMinimumRequiredWidth() == 16 + row.iconSize->x);
        CHECK (button.getMinimumRequiredHeight() == 10 + row.iconSize->y);
    }
    else
    {
        // Padding around nothing isn't counted: the result is 0 by 0, not 16 by 10.
        CHECK (button.getMinimumRequiredWidth() == 0);
        CHECK (button.getMinimumRequiredHeight() == 0);
    }
}

TEST_CASE ("The icon sits at the right of a label and in the middle without one")
{
    ButtonFixture fixture;
    orbisel::Button button;
    fixture.window.addAndMakeVisible (button);
    button.setBounds (10, 10, 100, 40);
    button.setPadding ({ 2, 4, 2, 4 });
    button.setIcon (uitest::makeSquareIconSvg());
    button.setIconSize (16, 16);
    button.setText ("Mute");

    auto* label = button.findChildWithID ("label");
    auto* icon = button.findChildWithID ("icon");
    REQUIRE (label != nullptr);
    REQUIRE (icon != nullptr);
    CHECK (label->isVisible());
    // The padding leaves a content area of 100 - 8 by 40 - 4, starting at (4, 2). The label takes
    // all of it and isn't shortened for the icon.
    CHECK (label->getBounds() == juce::Rectangle<int> (4, 2, 92, 36));
    // The icon ends where the content ends: 4 + 92 - 16 = 80. It takes the full content height
    // here, not its own 16 pixels.
    CHECK (icon->getBounds() == juce::Rectangle<int> (80, 2, 16, 36));

    // Clearing the text has to lay the button out again by itself, since its bounds don't change.
    button.setText ({});
    CHECK_FALSE (label->isVisible());
    // Centred in the content area: 4 + (92 - 16) / 2 = 42 and 2 + (36 - 16) / 2 = 12.
    CHECK (icon->getBounds() == juce::Rectangle<int> (42, 12, 16, 16));

    // Neither is for assistive technology or the mouse: the inner button is, above them both.
    CHECK_FALSE (label->isAccessible());
    CHECK_FALSE (icon->isAccessible());
    // The last child is the topmost one in JUCE, so the inner button gets the mouse before the
    // label and the icon do.
    CHECK (button.getIndexOfChildComponent (&button.getInnerButton()) == button.getNumChildComponents() - 1);
    // (50, 20) lies inside the centred icon, yet the hit has to go to the inner button.
    CHECK (button.getComponentAt (50, 20) == &button.getInnerButton());
}

TEST_CASE ("Assistive technology sees the inner button, with its kind's role and the button's text")
{
    ButtonFixture fixture;

    struct Row
    {
        const char* description;
        // A factory rather than a ready button: components can't be copied, and this way the
        // button is built while the fixture's default look and feel is in force.
        std::function<std::unique_ptr<orbisel::Button>()> make;
        juce::AccessibilityRole role;
        orbisel::Button::Style style;
    };

    // A radio button shares the push style but has the toggle button role, so role and style can't
    // be derived from each other.
    const auto row = GENERATE (Row { "push", [] { return std::make_unique<orbisel::PushButton>(); }, juce::AccessibilityRole::button, orbisel::Button::Style::push },
                               Row { "toggle", [] { return std::make_unique<orbisel::ToggleButton>(); }, juce::AccessibilityRole::toggleButton, orbisel::Button::Style::toggle },
                               Row { "check box", [] { return std::make_unique<orbisel::CheckBox>(); }, juce::AccessibilityRole::toggleButton, orbisel::Button::Style::checkBox },
                               Row { "radio", [] { return std::make_unique<orbisel::RadioButton>(); }, juce::AccessibilityRole::toggleButton, orbisel::Button::Style::push },
                               Row { "hyperlink", [] { return std::make_unique<orbisel::HyperlinkButton>(); }, juce::AccessibilityRole::hyperlink, orbisel::Button::Style::hyperlink });
    INFO (row.description);

    auto button = row.make();
    fixture.window.addAndMakeVisible (*button);
    button->setBounds (10, 10, 120, 30);
    CHECK (button->getStyle() == row.style);

    // The outer component is ignored, so that the button isn't announced twice, once for itself
    // and once for the inner button.
    auto* outer = button->getAccessibilityHandler();
    REQUIRE (outer != nullptr);
    CHECK (outer->getRole() == juce::AccessibilityRole::ignored);

    auto* inner = button->findChildWithID ("button");
    REQUIRE (inner == &button->getInnerButton());
    REQUIRE (inner->getAccessibilityHandler() != nullptr);
    CHECK (inner->getAccessibilityHandler()->getRole() == row.role);
    CHECK (inner->getAccessibilityHandler()->getTitle().isEmpty());

    button->setText ("Cancel Auto Gain");
    // The handler was already in use before the text was set, so the title has to follow later
    // changes.
    CHECK (inner->getAccessibilityHandler()->getTitle() == "Cancel Auto Gain");
    CHECK (button->getTitle() == "Cancel Auto Gain");

    // An icon-only button is named for assistive technology; its label stays empty and hidden.
    button->setText ({});
    button->setAccessibleTitle ("Mute");
    // The accessible title takes the place of the text that was just cleared.
    CHECK (inner->getAccessibilityHandler()->getTitle() == "Mute");
    CHECK_FALSE (button->findChildWithID ("label")->isVisible());
}

TEST_CASE ("A click tells the listeners, last added first, then runs onClick; the button may go meanwhile")
{
    ButtonFixture fixture;
    // Held by pointer so that one section can delete the button in the middle of a click.
    auto button = std::make_unique<orbisel::PushButton>();
    fixture.window.addAndMakeVisible (*button);
    button->setBounds (10, 10, 100, 30);

    std::vector<std::string> log;
    ClickLog first (log, "first"), second (log, "second");
    button->addListener (&first);
    button->addListener (&second);
    // Adding a listener again neither doubles its calls nor moves it: "second" is still told
    // before "first" below.
    button->addListener (&first); // once only
    button->onClick = [&] { log.push_back ("onClick"); };

    SECTION ("a mouse click")
    {
        // A mouse click is delivered before this call returns, so the log can be checked without
        // running messages.
        fixture.window.click (*button);
        CHECK (log == std::vector<std::string> { "second", "first", "onClick" });
    }

    SECTION ("a remote click arrives later, like a keyboard click")
    {
        // click() only posts the click: the log is still empty when it returns and fills once
        // messages run.
        button->click();
        CHECK (log.empty());
        CHECK (uitest::runUntil ([&] { return log.size() == 3; }));
        // A double click has to add nothing to the three entries, even after the pending messages
        // have run.
        button->doubleClick();
        uitest::runPending();
        CHECK (log.size() == 3);
    }

    SECTION ("a listener that deletes the button ends the click")
    {
        struct Deleter : orbisel::Button::Listener
        {
            std::unique_ptr<orbisel::PushButton>& owned;
            explicit Deleter (std::unique_ptr<orbisel::PushButton>& o)
                : owned (o)
            {
            }
            void buttonClicked (orbisel::Button&) override
            {
                owned.reset();
            }
        } deleter (button);

        // Added last and therefore told first. The button is gone before the other listeners and
        // onClick get their turn, so the log has to stay empty.
        button->addListener (&deleter);
        // The click names the window, which survives it, and not the button, which doesn't. (60,
        // 25) is the centre of the button's bounds (10, 10, 100, 30).
        fixture.window.click (fixture.window, juce::Point<int> { 60, 25 });
        CHECK (button == nullptr);
        CHECK (log.empty());
    }

    // The listeners are declared after the button and die before it, so they are taken off first,
    // unless the button has already been deleted.
    if (button != nullptr)
    {
        button->removeListener (&first);
        button->removeListener (&second);
    }
}

TEST_CASE ("Space clicks a focused button once; Shift+Space does not")
{
    ButtonFixture fixture;
    orbisel::PushButton button;
    fixture.window.addAndMakeVisible (button);
    button.setBounds (10, 10, 100, 30);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // The inner button is the one that takes the keyboard focus; without it the key presses below
    // would prove nothing.
    REQUIRE (fixture.window.focus (button.getInnerButton()));

    // False means that nobody used the key. Messages run before the count is checked, as a click
    // from the keyboard would arrive late.
    CHECK_FALSE (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    uitest::runPending();
    CHECK (clicks == 0);

    CHECK (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey)));
    CHECK (uitest::runUntil ([&] { return clicks > 0; }));
    // Runs what is left after the first click, so that a second one from the same key press would
    // be counted too.
    uitest::runPending();
    CHECK (clicks == 1);
}

TEST_CASE ("A toggle flips on every click and shows its pressed look only while held and enabled")
{
    ButtonFixture fixture;
    orbisel::ToggleButton toggle;
    fixture.window.addAndMakeVisible (toggle);
    toggle.setBounds (20, 20, 80, 30);
    toggle.setText ("Enhance");

    // The shadow exists from the start and is only shown and hidden, so the same pointer serves
    // until the style changes.
    auto* shadow = findPressedShadow (toggle);
    REQUIRE (shadow != nullptr);
    CHECK_FALSE (shadow->isVisible());
    CHECK (shadow->getShadow().radius == 4);
    CHECK (shadow->getShadow().offset == juce::Point<int> (2, 4));
    // The shape is the 80 by 30 button drawn in by half a pixel on each side, which leaves 79 by
    // 29.
    CHECK (shadow->getShape().getBounds() == juce::Rectangle<float> (0.5f, 0.5f, 79.0f, 29.0f));

    int clicks = 0;
    toggle.onClick = [&] { ++clicks; };

    fixture.window.mouseDown (toggle);
    // The pressed look comes with the press, but the state flips and onClick runs only once the
    // button is released.
    CHECK (shadow->isVisible());
    fixture.window.mouseUp (toggle);
    CHECK_FALSE (shadow->isVisible());
    CHECK (toggle.getToggleState());
    CHECK (clicks == 1);

    // Label and icon take the toggled-on colour.
    auto* label = dynamic_cast<kestrane::Label*> (toggle.findChildWithID ("label"));
    REQUIRE (label != nullptr);
    CHECK (label->findColour (kestrane::LookAndFeel::labelTextColourId) == LAF::toggledText);

    // Shown again, it does not look pressed.
    toggle.setVisible (false);
    // Hiding and showing the button must not bring the shadow along, although the toggle is on at
    // this point.
    toggle.setVisible (true);
    CHECK_FALSE (shadow->isVisible());

    toggle.setEnabled (false);
    fixture.window.mouseDown (toggle);
    CHECK_FALSE (shadow->isVisible());
    fixture.window.mouseUp (toggle);
    // Still on from the first click: a press on a disabled button neither shows as pressed nor
    // flips the state.
    CHECK (toggle.getToggleState());

    toggle.setEnabled (true);
    toggle.click();
    // Reaching exactly 2 also shows that the press while disabled didn't count as a click.
    CHECK (uitest::runUntil ([&] { return clicks == 2; }));
    CHECK_FALSE (toggle.getToggleState());
    CHECK (label->findColour (kestrane::LookAndFeel::labelTextColourId) == LAF::text);

    // Restyled, the button loses the pressed look.
    toggle.setStyle (orbisel::Button::Style::push);
    // The restyle removes the shadow component altogether instead of hiding it, so the pointer
    // held above is no longer to be used.
    CHECK (findPressedShadow (toggle) == nullptr);
}

TEST_CASE ("A mute button switches icon and colour when its state is set, not when the inner button toggles alone")
{
    ButtonFixture fixture;
    // Both icons are the same drawing, so the checks below rest on colours alone. The two XML
    // trees die at the end of this declaration, so the button can use them only while it is being
    // built.
    orbisel::MuteButton mute (*makeIconSvg ("#000000"), *makeIconSvg ("#000000"));
    fixture.window.addAndMakeVisible (mute);
    mute.setBounds (10, 10, 40, 40);

    CHECK (mute.getStyle() == orbisel::Button::Style::push);
    CHECK (findPressedShadow (mute) == nullptr);
    CHECK (mute.getPadding() == juce::BorderSize<int> (5));
    CHECK (mute.findColour (orbisel::Button::fillColourId) == juce::Colours::transparentBlack);
    CHECK (mute.findColour (orbisel::Button::textColourId) == LAF::icon);

    // Looks the icon up on each call, so that no pointer is kept across a change of state.
    const auto iconColour = [&] { return mute.findChildWithID ("icon")->findColour (orbisel::IconComponent::iconColourId); };
    CHECK (iconColour() == LAF::icon);

    // No notification is sent, yet the colours have to change: the switch comes from setting the
    // state, not from a listener hearing about it.
    mute.setToggleState (true, juce::dontSendNotification);
    CHECK (mute.findColour (orbisel::Button::textColourId) == LAF::mutedIcon);
    CHECK (iconColour() == juce::Colour (0xffce383d));

    mute.setToggleState (false, juce::dontSendNotification);
    CHECK (mute.findColour (orbisel::Button::textColourId) == LAF::icon);

    // A click toggles the inner button only; the owner sets the state it wants.
    fixture.window.click (mute);
    // State and look differ on purpose after a click: the inner button is on, while the colour
    // still shows the state last set.
    CHECK (mute.getToggleState());
    CHECK (mute.findColour (orbisel::Button::textColourId) == LAF::icon);
}

TEST_CASE ("A check box keeps its label clear of the tick box")
{
    ButtonFixture fixture;
    orbisel::CheckBox box;
    box.setTickBoxSize (18);
    CHECK (box.getTickBoxSize() == 18);
    // The 18-pixel tick box plus 10 more pixels make the left padding of 28 that the label starts
    // after.
    CHECK (box.getPadding() == juce::BorderSize<int> (0, 28, 0, 0));

    fixture.window.addAndMakeVisible (box);
    box.setBounds (10, 10, 200, 18);
    box.setText ("Share usage data");
    // x = 100 is well to the right of the tick box, so this shows that the label's area toggles
    // the box as well.
    fixture.window.click (box, juce::Point<int> { 100, 9 });
    CHECK (box.getToggleState());
}

TEST_CASE ("A hyperlink opens its address through the shell, never through a command line")
{
    ButtonFixture fixture;
    // The shell is asked off the message thread.
    std::mutex launchesMutex;
    std::vector<platform::ShellLaunch> recorded;
    // Replaces the real launch with a recorder that reports success, so nothing is opened while
    // the test runs. It holds references to the mutex and the list above.
    platform::setShellLauncher ([&] (const platform::ShellLaunch& launch) {
        const std::lock_guard lock (launchesMutex);
        recorded.push_back (launch);
        return true;
    });
    // Returns a copy made under the lock, so the checks never read the list while another thread
    // adds to it.
    const auto launchesSoFar = [&] {
        const std::lock_guard lock (launchesMutex);
        return recorded;
    };

    orbisel::HyperlinkButton link;
    fixture.window.addAndMakeVisible (link);
    link.setBounds (10, 10, 120, 20);
    link.setText ("Privacy Policy");

    CHECK (link.getInnerButton().getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    // A disabled link also loses the pointing hand, so it doesn't look as if it could be clicked.
    link.setEnabled (false);
    CHECK (link.getInnerButton().getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    link.setEnabled (true);

    fixture.window.click (link);
    CHECK (launchesSoFar().empty()); // no address yet

    // A file address, a bare path and a script: none is a web address, so a click has to leave the
    // shell alone.
    for (const auto* notAWebPage : { "file:///usr/bin/xterm", "/usr/bin/xterm", "javascript:alert(1)" })
    {
        link.setURL (juce::URL (notAWebPage));
        fixture.window.click (link);
        CHECK (launchesSoFar().empty());
    }

    // The query holds command-line syntax. It has to reach the shell as part of a plain address to
    // open, with nothing expanded or run.
    link.setURL (juce::URL ("https://example.org/privacy?a=$(touch /tmp/x)"));
    fixture.window.click (link);
    // The launch is made on another thread, so the test waits for it to turn up.
    REQUIRE (uitest::runUntil ([&] { return ! launchesSoFar().empty(); }));
    const auto launches = launchesSoFar();
    REQUIRE (launches.size() == 1);
    CHECK (launches[0].verb == "open");
    // Compared with the link's own string form, parameters included, so the check doesn't depend
    // on how juce::URL writes special characters.
    CHECK (launches[0].file == link.getURL().toString (true).toStdString());

    // The recorder refers to locals of this test, so it is taken out before they go.
    platform::setShellLauncher ({});
}

TEST_CASE ("A radio group keeps exactly one button on and hides the separators beside it")
{
    ButtonFixture fixture;
    orbisel::RadioGroup group;
    fixture.window.addAndMakeVisible (group);

    auto* handler = group.getAccessibilityHandler();
    REQUIRE (handler != nullptr);
    CHECK (handler->getRole() == juce::AccessibilityRole::ignored);

    group.addButton (std::make_unique<orbisel::RadioButton>());
    // A separator comes with the second and each later button; one button alone has none.
    CHECK (group.getSeparator (0) == nullptr);

    for (auto* text : { "-12 dB", "-18 dB" })
    {
        auto button = std::make_unique<orbisel::RadioButton>();
        button->setText (text);
        group.addButton (std::move (button));
    }

    // The text is set after the button was added, so the group has to cope with buttons that
    // change later.
    group.getButton (0)->setText ("-6 dB");
    // Inset 1, three 60-pixel button columns and two 1-pixel separator columns.
    group.setBounds (10, 10, 184, 30);

    int changes = 0;
    group.onChange = [&] { ++changes; };

    // Separators lie above the background and below every button, coloured like the outline.
    for (int i = 0; i < 2; ++i)
    {
        // Separator i stands between buttons i and i + 1.
        auto* separator = group.getSeparator (i);
        REQUIRE (separator != nullptr);
        CHECK (separator->findColour (orbisel::Separator::lineColourId) == LAF::outline);

        for (int b = 0; b < 3; ++b)
            CHECK (group.getIndexOfChildComponent (separator) < group.getIndexOfChildComponent (group.getButton (b)));
    }

    const auto states = [&] {
        std::vector<bool> on;
        for (int i = 0; i < group.getNumButtons(); ++i)
            on.push_back (group.getButton (i)->getToggleState());
        return on;
    };

    // One click and the state expected after it. The number of changes is the running total, not
    // the number for this step.
    struct Step
    {
        const char* description;
        int click;
        int selected;
        int changes;
        std::vector<bool> separatorsShown;
    };

    // The steps build on each other and must stay in this order. A separator shows only while
    // neither of its neighbours is selected: the middle button hides both, an outer button just
    // the one beside it.
    const Step steps[] {
        { "first", 0, 0, 1, { false, true } },
        { "the middle one", 1, 1, 2, { false, false } },
        { "the middle one again: it stays on, nothing changes", 1, 1, 2, { false, false } },
        { "last", 2, 2, 3, { true, false } },
    };

    for (const auto& step : steps)
    {
        INFO (step.description);
        fixture.window.click (*group.getButton (step.click));
        CHECK (group.getSelectedIndex() == step.selected);
        CHECK (changes == step.changes);

        auto expected = std::vector<bool> (3, false);
        expected[static_cast<size_t> (step.selected)] = true;
        CHECK (states() == expected);

        for (int i = 0; i < 2; ++i)
            CHECK (group.getSeparator (i)->isVisible() == step.separatorsShown[static_cast<size_t> (i)]);
    }

    SECTION ("a selected button spans the separator columns beside it")
    {
        using R = juce::Rectangle<int>;
        const auto bounds = [&] (int i) { return group.getButton (i)->getBounds(); };

        group.setSelectedIndex (1);
        // Each SECTION starts after the steps above, with button 2 selected. Column 0 covers x
        // from 1 to 61; one pixel of inset on each side leaves 2 and 58.
        CHECK (bounds (0) == R (2, 2, 58, 26));
        // Selected, the middle button also takes the separator columns at 61 and 122: 62 pixels
        // less the inset leave 60.
        CHECK (bounds (1) == R (62, 2, 60, 26));
        CHECK (bounds (2) == R (124, 2, 58, 26));

        group.setSelectedIndex (0);
        // An outer button has a separator on one side only, so it grows by one pixel, from 58 to
        // 59.
        CHECK (bounds (0) == R (2, 2, 59, 26));
        CHECK (bounds (1) == R (63, 2, 58, 26));
        // The second separator keeps its column at 122 and stops 4 pixels short of the top and the
        // bottom: 30 - 8 = 22.
        CHECK (group.getSeparator (1)->getBounds() == R (122, 4, 1, 22));
    }

    SECTION ("out-of-range indices are ignored")
    {
        // One below the first index, one past the last and one far outside: the selection and the
        // count stay as the steps left them.
        for (const auto index : { -1, 3, 100 })
        {
            group.setSelectedIndex (index);
            CHECK (group.getSelectedIndex() == 2);
            CHECK (changes == 3);
        }
    }

    SECTION ("selecting by index behaves like a click")
    {
        group.setSelectedIndex (0);
        CHECK (group.getSelectedIndex() == 0);
        CHECK (changes == 4);
        CHECK (states() == std::vector<bool> { true, false, false });
        // Selecting the button that is already on is no change, so onChange stays silent.
        group.setSelectedIndex (0);
        CHECK (changes == 4);
    }

    SECTION ("minimum size")
    {
        int widest = 0, tallest = 0;
        for (int i = 0; i < 3; ++i)
        {
            widest = juce::jmax (widest, group.getButton (i)->getMinimumRequiredWidth());
            tallest = juce::jmax (tallest, group.getButton (i)->getMinimumRequiredHeight());
        }

        // The columns are equally wide, so the widest button sets them all. With a widest of 50:
        // three columns of 52, two separator pixels and two of outer inset make 160.
        CHECK (group.getMinimumRequiredWidth() == 3 * (widest + 2) + 2 + 2);
        // One pixel of group inset and one of button inset, above and below, make the 4.
        CHECK (group.getMinimumRequiredHeight() == tallest + 4);
    }
}
