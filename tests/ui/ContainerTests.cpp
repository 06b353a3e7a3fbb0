/*
 * Catch2 tests for the orbisel containers: the lightbox and its targets, the panel, the shadow
 * container, the tabs and the combo box. In the lightbox tests a component's target asks the
 * lightbox in its window to take the component in; it is moved there at once if the lightbox is
 * free and otherwise waits at home until the lightbox is emptied. Taking it out again returns it
 * to its old parent and position. Moves between parents are checked directly, while some focus
 * changes, combo box notifications and popups need the message loop first.
 */
#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <catch2/catch.hpp>

#include <orbisel/base-components/ComboBox.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/base-components/PanelComponent.h>
#include <orbisel/base-components/ShadowContainer.h>
#include <orbisel/base-components/TabbedComponent.h>

namespace
{
using LAF = uitest::TestLookAndFeel;
using R = juce::Rectangle<int>;
using P = juce::Point<int>;

/** A component that can be lifted, as the preamp panels are. */
struct Liftable : juce::Component
{
    // As a member the target is destroyed before the Component base, so it goes while the
    // component is still a child of whatever holds it.
    orbisel::LightboxTarget target { *this };
};

/** A window holding a lightbox over all of it, a home parent at (10, 10) and two liftable
    components in it. */
struct LightboxFixture
{
    LightboxFixture()
    {
        // Added without being shown: the lightbox has to make itself visible when it gets a
        // component.
        window.addChildComponent (lightbox);
        lightbox.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (home);
        home.setBounds (10, 10, 80, 80);
        home.addAndMakeVisible (first);
        // Home starts at (10, 10), so in the window this component is at (20, 20) and the second
        // one, below, at (30, 30). The lightbox starts at the window's origin and so has the same
        // coordinates.
        first.setBounds (10, 10, 60, 60);
        home.addAndMakeVisible (*second);
        second->setBounds (20, 20, 30, 30);
        // Below the lightbox in z-order would be wrong for a real window; this keeps the
        // lightbox on top, as the main window does.
        lightbox.toFront (false);
    }

    // Members are destroyed in reverse order: the liftable components go first, then home, the
    // lightbox and the window, and last the look and feel that they use.
    LAF lookAndFeel;
    uitest::DesktopWindow window { 100, 100, &lookAndFeel };
    orbisel::Lightbox lightbox;
    juce::Component home;
    Liftable first;
    // Held by pointer so that a test can delete it while it is lifted or waiting.
    std::unique_ptr<Liftable> second = std::make_unique<Liftable>();
};

// Keeps the order of the notifications, so a missing or doubled one shows in the list.
struct ContentLog : orbisel::Lightbox::Listener
{
    void lightboxContentAdded() override
    {
        entries.push_back ("added");
    }
    void lightboxContentRemoved() override
    {
        entries.push_back ("removed");
    }
    std::vector<std::string> entries;
};
} // namespace

TEST_CASE ("A lightbox shows itself only while it holds a component, and then takes the mouse")
{
    LightboxFixture fixture;
    auto& lightbox = fixture.lightbox;
    CHECK (lightbox.getComponentID() == "lightbox");
    CHECK_FALSE (lightbox.isVisible());

    ContentLog log;
    lightbox.addListener (&log);
    // Added a second time on purpose: each event must still be logged once.
    lightbox.addListener (&log);

    int clicks = 0;
    juce::TextButton underneath;
    fixture.home.addAndMakeVisible (underneath);
    underneath.setBounds (0, 0, 80, 80);
    underneath.onClick = [&] { ++clicks; };

    juce::Component content;
    content.setSize (20, 20);
    // The lightbox gets a plain pointer and doesn't become the owner; content is a local of this
    // test and lives on after its removal.
    lightbox.addComponent (&content);
    CHECK (lightbox.isVisible());
    CHECK (content.getParentComponent() == &lightbox);
    CHECK (content.isVisible());
    // The last child is the topmost, so the content lies above whatever else the lightbox holds.
    CHECK (lightbox.getIndexOfChildComponent (&content) == lightbox.getNumChildComponents() - 1);
    CHECK (log.entries == std::vector<std::string> { "added" });

    // The veil (half black) covers the white window; what lies under it cannot be clicked.
    CHECK (uitest::isClose (uitest::snapshot (fixture.window).getPixelAt (50, 50), juce::Colour (0xff7f7f7f)));
    // The same click is repeated once the lightbox is empty and counts there, so it is the
    // lightbox that stops it here.
    fixture.window.click (underneath, P { 60, 60 });
    CHECK (clicks == 0);

    lightbox.removeComponent();
    CHECK_FALSE (lightbox.isVisible());
    // Removed straight from the lightbox, the content gets no new parent: only a target knows
    // where its component came from.
    CHECK (content.getParentComponent() == nullptr);
    CHECK (lightbox.getLightboxedComponent() == nullptr);
    CHECK (log.entries == std::vector<std::string> { "added", "removed" });

    fixture.window.click (underneath, P { 60, 60 });
    CHECK (clicks == 1);
    // The log is declared after the fixture and dies before the lightbox, so it has to be taken
    // off.
    lightbox.removeListener (&log);
}

TEST_CASE ("A lightbox target keeps its component where it was on screen and brings it home")
{
    LightboxFixture fixture;
    auto& component = fixture.first;
    auto& lightbox = fixture.lightbox;

    component.target.addToLightbox();
    REQUIRE (component.getParentComponent() == &lightbox);
    // Home's (10, 10) plus the component's own (10, 10): the parent changes, the place on screen
    // doesn't.
    CHECK (component.getPosition() == P (20, 20));
    CHECK (lightbox.isVisible());

    SECTION ("removed as it was")
    {
        component.target.removeFromLightbox();
        CHECK (component.getParentComponent() == &fixture.home);
        CHECK (component.getPosition() == P (10, 10));
        CHECK_FALSE (lightbox.isVisible());
    }

    SECTION ("moved by its owner in its home's coordinates while lifted")
    {
        // An owner that lays out its children doesn't know that one is lifted and still uses
        // home's coordinates. The target moves the component on by home's offset: 25 + 10 = 35.
        component.setTopLeftPosition (25, 25);
        CHECK (component.getPosition() == P (35, 35));

        component.target.setLightboxed (false);
        CHECK (component.getParentComponent() == &fixture.home);
        // It comes home to the position given while it was lifted, not to the one it left from.
        CHECK (component.getPosition() == P (25, 25));
    }

    SECTION ("asked twice, it is lifted once and does not wait on itself")
    {
        // If the second request were queued, the component would wait behind itself and be lifted
        // again as soon as the lightbox was emptied below.
        component.target.addToLightbox();
        // Emptied past the target, so the component is left without a parent and the test puts it
        // back into home itself.
        lightbox.removeComponent();
        CHECK (component.getParentComponent() == nullptr);
        CHECK_FALSE (lightbox.isVisible());
        fixture.home.addAndMakeVisible (component);
    }
}

TEST_CASE ("Targets take turns in the lightbox")
{
    LightboxFixture fixture;
    auto& lightbox = fixture.lightbox;
    auto& first = fixture.first;
    auto& second = *fixture.second;

    first.target.addToLightbox();
    // The lightbox holds one component at a time, so the second request only waits and its
    // component stays in home.
    second.target.addToLightbox();
    CHECK (first.getParentComponent() == &lightbox);
    CHECK (second.getParentComponent() == &fixture.home);

    SECTION ("the first is removed: the second is lifted")
    {
        // Handing over happens within this call: the first component is home and the second lifted
        // before any message runs.
        first.target.removeFromLightbox();
        CHECK (first.getParentComponent() == &fixture.home);
        CHECK (second.getParentComponent() == &lightbox);
        // Home's (10, 10) plus (20, 20).
        CHECK (second.getPosition() == P (30, 30));
        CHECK (lightbox.isVisible());

        second.target.removeFromLightbox();
        CHECK_FALSE (lightbox.isVisible());
    }

    SECTION ("a waiting target that goes is never told again")
    {
        // Deletes the component together with its waiting target. The reference to it above is
        // dead from here on, so only the lightbox is checked.
        fixture.second.reset();
        first.target.removeFromLightbox();
        CHECK_FALSE (lightbox.isVisible());
        CHECK (lightbox.getLightboxedComponent() == nullptr);
    }

    SECTION ("a lifted component taken elsewhere by its owner frees the lightbox for the next")
    {
        // Adding the component to home takes it out of the lightbox without asking the target. The
        // lightbox has to notice the loss of its child and go on to the next in line.
        fixture.home.addAndMakeVisible (first);
        CHECK (lightbox.getLightboxedComponent() == &second);
        CHECK (lightbox.isVisible());

        // The same again with nobody left waiting: now the lightbox has to hide.
        fixture.home.addAndMakeVisible (second);
        CHECK (lightbox.getLightboxedComponent() == nullptr);
        CHECK_FALSE (lightbox.isVisible());
    }
}

TEST_CASE ("A lifted component that is deleted leaves the lightbox as if it had been removed")
{
    // A device unplugged during automatic gain deletes the lifted preamp panel.
    LightboxFixture fixture;
    auto& lightbox = fixture.lightbox;
    fixture.second->target.addToLightbox();
    REQUIRE (lightbox.getLightboxedComponent() == fixture.second.get());

    SECTION ("a waiting target is lifted next")
    {
        // The lightbox is taken, so this component waits in home until the other one is gone.
        fixture.first.target.addToLightbox();
        REQUIRE (fixture.first.getParentComponent() == &fixture.home);

        // The next component is lifted while the old one is being destroyed, so the lightbox must
        // not touch the old one any more.
        fixture.second.reset();
        CHECK (lightbox.getLightboxedComponent() == &fixture.first);
        CHECK (lightbox.isVisible());
        CHECK (fixture.first.getPosition() == P (20, 20));
    }

    SECTION ("with nobody waiting the window is no longer dimmed")
    {
        fixture.second.reset();
        CHECK_FALSE (lightbox.isVisible());
        CHECK (lightbox.getLightboxedComponent() == nullptr);

        // A deletion must not leave the lightbox believing that it is occupied: a later request is
        // met at once.
        fixture.first.target.addToLightbox();
        CHECK (lightbox.getLightboxedComponent() == &fixture.first);
    }
}

TEST_CASE ("While a lightbox shows, the keyboard focus stays in the lifted component; then it goes back where it was")
{
    LightboxFixture fixture;
    auto& lifted = fixture.first;
    auto& window = fixture.window;
    // Asked anew on each call, since the focus moves throughout the test.
    const auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };

    // A control beside the home parent, and two in the component to lift.
    juce::TextButton outside ("outside"), one ("one"), two ("two");
    window.addAndMakeVisible (outside);
    outside.setBounds (0, 0, 10, 10);
    lifted.addAndMakeVisible (one);
    one.setBounds (0, 0, 20, 20);
    lifted.addAndMakeVisible (two);
    two.setBounds (30, 30, 20, 20);
    // The control added to the window above landed on top, so the lightbox is brought to the front
    // again.
    fixture.lightbox.toFront (false);
    // Gives the focus a known place outside the lifted component, which is where it has to return
    // at the end.
    REQUIRE (window.focus (outside));

    lifted.target.addToLightbox();
    REQUIRE (fixture.lightbox.getLightboxedComponent() == &lifted);
    // The focus moves in as part of the lifting, with no messages run in between. With no focus at
    // all this fails too, as isParentOf is false for null.
    CHECK (lifted.isParentOf (focused()));

    for (const auto& key : { juce::KeyPress (juce::KeyPress::tabKey), juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0) })
    {
        // With two buttons inside, three presses have to go round the end at least once in either
        // direction, which is where the focus could slip out.
        for (int press = 0; press < 3; ++press)
        {
            CAPTURE (key.getTextDescription(), press);
            const auto* before = focused();
            CHECK (window.pressKey (key));
            // Rules out a key press that keeps the focus inside merely by not moving it.
            CHECK (focused() != before);
            CHECK (lifted.isParentOf (focused()));
        }
    }

    // Something under the lightbox takes the focus: the lightbox takes it back.
    outside.grabKeyboardFocus();
    CHECK (uitest::runUntil ([&] { return lifted.isParentOf (focused()); }));

    // The focus goes back to the control that had it before the lifting, again only once messages
    // have run.
    lifted.target.removeFromLightbox();
    CHECK (uitest::runUntil ([&] { return focused() == &outside; }));
}

TEST_CASE ("Without a lightbox in the window a target stays where it is")
{
    LAF lookAndFeel;
    uitest::DesktopWindow window (100, 100, &lookAndFeel);
    Liftable component;
    window.addAndMakeVisible (component);
    component.setBounds (5, 5, 10, 10);

    // With no lightbox to be found in the window, the request has no effect, and the removal that
    // follows it must not move the component either.
    component.target.addToLightbox();
    CHECK (component.getParentComponent() == &window);
    component.target.removeFromLightbox();
    CHECK (component.getParentComponent() == &window);
    CHECK (component.getPosition() == P (5, 5));
}

TEST_CASE ("A panel frames its content with a shadow, a title for assistive technology and a header")
{
    LAF lookAndFeel;
    uitest::DesktopWindow window (400, 300, &lookAndFeel);

    // Lays the header out on every resize, as panels have to do for themselves. The 40 is the
    // header height that the bounds below are worked out from.
    struct Panel : orbisel::PanelComponent
    {
        void resized() override
        {
            layOutHeader (40);
        }
    } panel;

    window.addAndMakeVisible (panel);
    panel.setBounds (20, 30, 300, 200);
    // The panel groups its content for assistive technology, but Tab still runs through it and on
    // to the next control.
    CHECK (panel.isFocusContainer());
    CHECK_FALSE (panel.isKeyboardFocusContainer());

    auto* handler = panel.getAccessibilityHandler();
    REQUIRE (handler != nullptr);
    CHECK (handler->getRole() == juce::AccessibilityRole::unspecified);
    CHECK (handler->getTitle().isEmpty());

    auto* title = dynamic_cast<kestrane::Label*> (panel.findChildWithID ("titleLabel"));
    REQUIRE (title != nullptr);
    // The panel itself carries the title, so the label that draws it is kept out; otherwise it
    // would be read twice.
    CHECK_FALSE (title->isAccessible());

    panel.setTitle ("ABC");
    CHECK (handler->getTitle() == "ABC");
    CHECK (title->getText() == "ABC");
    CHECK_FALSE (title->isAccessible());
    // The header leaves 10 pixels on the left and 8 on the other sides: 300 - 18 = 282 wide and 40
    // - 16 = 24 high.
    CHECK (title->getBounds() == R (10, 8, 282, 24));

    panel.setHeaderButton (std::make_unique<orbisel::PushButton>());
    auto button = std::make_unique<orbisel::PushButton>();
    button->setText ("Edit");
    // Ownership moves into the panel below, so a plain pointer is kept for the checks.
    auto* header = button.get();
    panel.setHeaderButton (std::move (button)); // replaces the first
    // The panel's size hasn't changed, so the layout is run by hand to place the new button.
    panel.resized();

    CHECK (panel.findChildWithID ("headerButton") == header);
    // The count would be 5 if the replaced button were still there.
    CHECK (panel.getNumChildComponents() == 4); // background, title, view listener, header
    CHECK (header->getPadding() == juce::BorderSize<int> (3, 9, 3, 9));
    const auto width = header->getMinimumRequiredWidth();
    // The button ends where the title ended before, at 10 + 282 = 292, and is as wide as it needs
    // to be. A button 50 wide would start at 242 and leave the title 232.
    CHECK (header->getBounds() == R (292 - width, 8, width, 24));
    CHECK (title->getBounds() == R (10, 8, 282 - width, 24));
    REQUIRE (header->getAccessibilityHandler() != nullptr);
    CHECK (header->getAccessibilityHandler()->getRole() == juce::AccessibilityRole::ignored);
    CHECK (header->getInnerButton().getAccessibilityHandler() != nullptr);

    // The standard shadow, behind the panel in its parent.
    orbisel::OuterShadowComponent* shadow = nullptr;
    // The shadow is a sibling of the panel, so it is looked for in the window and recognised by
    // its target.
    for (auto* child : window.getChildren())
        if (auto* outer = dynamic_cast<orbisel::OuterShadowComponent*> (child); outer != nullptr && outer->getTarget() == &panel)
            shadow = outer;

    REQUIRE (shadow != nullptr);
    // Directly behind the panel, so that no other component can come between the two.
    CHECK (window.getIndexOfChildComponent (shadow) == window.getIndexOfChildComponent (&panel) - 1);
    CHECK (shadow->getShadow().colour == LAF::shadow);
    // Against the panel's (20, 30, 300, 200) the shadow reaches 2 pixels further to the left, 6 to
    // the right and 8 down, and not at all upwards.
    CHECK (shadow->getBounds() == R (18, 30, 308, 208));

    panel.setSize (100, 60);
    // The shadow follows the panel's size by itself and keeps the same 8 extra pixels each way.
    CHECK (shadow->getBounds() == R (18, 30, 108, 68));
    CHECK (uitest::isClose (uitest::snapshot (panel).getPixelAt (50, 50), LAF::panel));
}

TEST_CASE ("A shadow container widens itself by the room its children's shadows need")
{
    // Records each area it is asked to lay out, which shows both the size and the number of calls.
    struct Container : orbisel::ShadowContainer
    {
        void layOutContent (juce::Rectangle<int> area) override
        {
            areas.push_back (area);
        }
        std::vector<R> areas;
    };

    SECTION ("under a look and feel that gives insets")
    {
        LAF lookAndFeel;
        uitest::DesktopWindow window (400, 300, &lookAndFeel);
        Container container;
        window.addAndMakeVisible (container);
        container.setBounds (100, 100, 200, 100);
        // The container grows by 6 pixels to the right and downwards, while its top left corner
        // stays put.
        CHECK (container.getBounds() == R (100, 100, 206, 106));
        // The content still gets the size that was asked for, and just once, although the
        // container resizes itself along the way.
        CHECK (container.areas == std::vector<R> { R (0, 0, 200, 100) });
    }

    SECTION ("without one")
    {
        Container container;
        container.setBounds (100, 100, 200, 100);
        CHECK (container.getBounds() == R (100, 100, 200, 100));
        CHECK (container.areas == std::vector<R> { R (0, 0, 200, 100) });
    }
}

TEST_CASE ("Tabs are in-house buttons; nothing on the tab bar is exposed to assistive technology, whenever it was added")
{
    LAF lookAndFeel;
    uitest::DesktopWindow window (400, 300, &lookAndFeel);
    orbisel::TabbedComponent tabs;
    auto& bar = tabs.getTabbedButtonBar();

    // Goes through whatever children the bar has at the time, so it is run again after each step
    // that may add some.
    const auto checkBarHidden = [&] {
        for (auto* child : bar.getChildren())
        {
            CAPTURE (child->getTitle(), child->getName());
            CHECK_FALSE (child->isAccessible());
        }
    };
    // Run before any tab exists and before the component is in a window.
    checkBarHidden();

    window.addAndMakeVisible (tabs);
    tabs.setBounds (10, 10, 300, 200);
    // The depth comes from the look and feel, so it can be checked only once the tabs are in the
    // window.
    CHECK (tabs.getTabBarDepth() == LAF::tabBarDepth);
    CHECK (tabs.getTabbedButtonBar().getOrientation() == juce::TabbedButtonBar::TabsAtTop);

    juce::Component host, guest;
    // The false leaves the page with the test: the tabs must not delete it.
    tabs.addTab ("Host", juce::Colours::transparentBlack, &host, false);
    tabs.addTab ("Guest", juce::Colours::transparentBlack, &guest, false);

    auto* guestTab = dynamic_cast<orbisel::TabButton*> (tabs.getTabbedButtonBar().getTabButton (1));
    REQUIRE (guestTab != nullptr);
    CHECK (guestTab->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    // The label is the tab's only child and fills it, so nothing else is there to draw a second
    // title.
    REQUIRE (guestTab->getNumChildComponents() == 1);
    auto* label = dynamic_cast<kestrane::Label*> (guestTab->getChildComponent (0));
    REQUIRE (label != nullptr);
    CHECK (label->getText() == "Guest");
    CHECK_FALSE (label->isAccessible());
    CHECK (label->getBounds() == guestTab->getLocalBounds());

    CHECK (tabs.getCurrentTabIndex() == 0);
    // The click lands on the label's area and still has to select the tab, so the label must not
    // keep the mouse to itself.
    window.click (*guestTab);
    CHECK (tabs.getCurrentTabIndex() == 1);
    CHECK (guest.isVisible());
    checkBarHidden();

    // More tabs than fit: the framework adds its button for the ones left over.
    juce::OwnedArray<juce::Component> pages;
    for (int i = 0; i < 12; ++i)
        tabs.addTab ("Channel " + juce::String (i + 1), juce::Colours::transparentBlack, pages.add (new juce::Component()), false);

    const auto numTabs = bar.getNumTabs();
    // There are 2 + 12 = 14 tabs by now, so more than 15 children shows that the extra button has
    // really been added before the last check.
    CHECK (bar.getNumChildComponents() > numTabs + 1);
    checkBarHidden();
}

TEST_CASE ("A combo box shows its choice on a button and opens its popup from the mouse and the keyboard")
{
    LAF lookAndFeel;
    uitest::DesktopWindow window (300, 200, &lookAndFeel);
    orbisel::ComboBox combo;
    window.addAndMakeVisible (combo);
    combo.setBounds (10, 10, 160, 30);

    for (auto* name : { "Natural", "Warm", "Bright" })
    {
        juce::PopupMenu::Item item (name);
        // Gives the IDs 1, 2 and 3. They can't start at 0, which JUCE's combo box reads as nothing
        // selected.
        item.itemID = combo.getFrameworkComboBox().getNumItems() + 1;
        combo.addItem (item);
    }

    int changes = 0;
    combo.onChange = [&] { ++changes; };
    // Starts from a known item without a notification, so the count of changes is still 0.
    combo.setSelectedItemIndex (0, juce::dontSendNotification);

    auto& framework = combo.getFrameworkComboBox();
    // The work is divided: the framework's combo box has the focus and the role, while this inner
    // button shows the choice and takes the mouse. It stays out of the focus order so that Tab
    // stops here once.
    auto& inner = combo.getButton().getInnerButton();

    CHECK (combo.getAccessibilityHandler()->getRole() == juce::AccessibilityRole::ignored);
    CHECK_FALSE (inner.isAccessible());
    CHECK_FALSE (inner.getWantsKeyboardFocus());
    REQUIRE (framework.getAccessibilityHandler() != nullptr);
    CHECK (framework.getAccessibilityHandler()->getRole() == juce::AccessibilityRole::comboBox);

    combo.setPadding ({ 0, 14, 0, 8 });
    // Until an offset is set, it follows from the padding; one that is set replaces it.
    CHECK (combo.getPopupMenuOffset() == P (-6, 0));
    combo.setPopupMenuOffset ({ 3, 4 });
    CHECK (combo.getPopupMenuOffset() == P (3, 4));

    // The framework opens the popup a message later; it is a modal window on the desktop.
    const auto popupIsShown = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };
    // Waits both for the combo box to forget its popup and for the modal window to go. Otherwise
    // the next check for a popup could be met by the old one.
    const auto closePopup = [&] {
        CHECK (juce::PopupMenu::dismissAllActiveMenus());
        CHECK (uitest::runUntil ([&] { return ! framework.isPopupActive() && ! popupIsShown(); }));
    };

    SECTION ("keys on the focused combo box")
    {
        REQUIRE (window.focus (framework));

        struct Step
        {
            int key, index;
        };

        // From item 0 the keys lead to 1, 2, 1 and 0. Down and right go forward, up and left go
        // back, and no step runs past an end of the list.
        for (const auto step : { Step { juce::KeyPress::downKey, 1 }, Step { juce::KeyPress::rightKey, 2 }, Step { juce::KeyPress::upKey, 1 }, Step { juce::KeyPress::leftKey, 0 } })
        {
            const auto before = changes;
            CHECK (window.pressKey (juce::KeyPress (step.key)));
            CHECK (combo.getSelectedItemIndex() == step.index);
            // The index changes with the key press, but the notification comes as a message.
            // Waiting for exactly one more keeps one step's notification from being counted in the
            // next.
            CHECK (uitest::runUntil ([&] { return changes == before + 1; }));
        }

        for (const auto key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
        {
            CHECK (window.pressKey (juce::KeyPress (key)));
            CHECK (uitest::runUntil (popupIsShown));
            closePopup();
        }
    }

    SECTION ("a press on the button")
    {
        window.mouseDown (combo.getButton());
        // The popup has to open on the press alone, so the button is released only after it is
        // shown.
        CHECK (uitest::runUntil (popupIsShown));
        window.mouseUp (combo.getButton());
        closePopup();
    }
}
