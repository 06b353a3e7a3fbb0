// A small window driven by the end-to-end tests through the remote control. Every control
// reports what happened to it in the "status" label, which the tests read back remotely.
#include "kestrane/e2e/ClickableComponent.h"
#include "kestrane/e2e/TestCentre.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The property that holds a component's id for the tests. It is separate from JUCE's component ID,
// and components below carry one, the other or both.
const juce::Identifier testId { "test-id" };

// Sets the id and hands back the same component in its own type, so that a setter of the concrete
// class, such as setButtonText, can follow in one expression. A second call replaces the earlier
// id.
template <typename C>
C& tagged (C& component, const juce::String& id)
{
    component.getProperties().set (testId, id);
    return component;
}

// A type of its own, so that the application's menu command can find this label among the window's
// children with a dynamic_cast.
class StatusLabel : public juce::Label
{
public:
    StatusLabel()
    {
        tagged (*this, "status");
    }
    void show (const juce::String& text)
    {
        setText (text, juce::dontSendNotification);
    }
};

/** Counts the clicks it receives through the remote control. */
class ClickCounter : public juce::Component
    , public kestrane::e2e::ClickableComponent
{
public:
    explicit ClickCounter (StatusLabel& s)
        : status (s)
    {
    }

    void click() override
    {
        // The counter goes up before it is reported, so the first click shows "clicks:1
        // doubles:0". A double click raises only its own counter.
        report (++clicks, doubleClicks);
    }
    void doubleClick() override
    {
        report (clicks, ++doubleClicks);
    }

private:
    void report (int c, int d)
    {
        status.show ("clicks:" + juce::String (c) + " doubles:" + juce::String (d));
    }

    StatusLabel& status;
    int clicks = 0;
    int doubleClicks = 0;
};

/** Reports each key press it is given. */
class KeyRecorder : public juce::Component
{
public:
    explicit KeyRecorder (StatusLabel& s)
        : status (s)
    {
        // Without this the component could not take the keyboard focus, and key presses would not
        // reach it.
        setWantsKeyboardFocus (true);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        // Shows the key code and then the raw modifier flags: 'A' with shift is "key:65:1".
        // Returning true marks the key as used, so it is not offered to the parent components.
        status.show ("key:" + juce::String (key.getKeyCode()) + ":" + juce::String (key.getModifiers().getRawFlags()));
        return true;
    }

private:
    StatusLabel& status;
};

// The first window's content: one control of each kind the tests operate, plus a panel with nested
// parts for look-ups. Most controls write a short "name:value" text into the status label when
// they change, so a test can operate one remotely and then read the label to see that the real
// callbacks ran.
class MainContent : public juce::Component
    , private juce::Button::Listener
{
public:
    MainContent()
    {
        // Only the direct children are listed here; title, untagged and inner go into the panel
        // further down, and item goes into the row.
        for (auto* c : std::initializer_list<juce::Component*> { &status, &toggle, &press, &disabled, &editor, &slider, &twin, &combo, &clickable, &keys, &hidden, &panel })
            addAndMakeVisible (c);

        tagged (toggle, "toggle").setButtonText ("Toggle");
        toggle.addListener (this);
        // JUCE calls a button's listeners before its onClick, so the count already includes the
        // current click: the first one shows "toggle:1 listener:1".
        toggle.onClick = [this] {
            status.show ("toggle:" + juce::String (toggle.getToggleState() ? 1 : 0)
                         + " listener:" + juce::String (toggleListenerCalls));
        };

        tagged (press, "press").setButtonText ("Press me");
        press.addListener (this);

        tagged (disabled, "disabled").setButtonText ("Disabled");
        disabled.setEnabled (false);

        tagged (editor, "editor");
        editor.onTextChange = [this] { status.show ("editor:" + editor.getText()); };

        // Has a component ID but no test id, unlike its neighbours, so a look-up by test id does
        // not find it.
        slider.setComponentID ("sliderMain");
        slider.setRange (0.0, 10.0);
        // Set without notification, so that the starting value leaves the status label empty.
        slider.setValue (5.0, juce::dontSendNotification);
        slider.onValueChange = [this] { status.show ("slider:" + juce::String (slider.getValue())); };

        // The second window has a slider with this id too. The values differ, 1 here and 2 there,
        // so a reply shows which of the two was found.
        tagged (twin, "twin").setRange (0.0, 10.0);
        twin.setValue (1.0, juce::dontSendNotification);

        // Item ids start at 1 because JUCE keeps 0 for "nothing selected". The label shows the
        // index, which starts at 0, so choosing "Two" gives "combo:1".
        tagged (combo, "combo").addItemList ({ "One", "Two", "Three" }, 1);
        combo.onChange = [this] { status.show ("combo:" + juce::String (combo.getSelectedItemIndex())); };

        tagged (clickable, "clickable");
        tagged (keys, "keys");
        // Has to come after addAndMakeVisible above, which would show the label again.
        tagged (hidden, "hidden").setVisible (false);

        panel.setComponentID ("panel");
        tagged (panel, "panel").setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
        // Title, description and help text are three different strings, so a test can tell which
        // of them it has read.
        panel.setTitle ("Settings panel");
        panel.setDescription ("Holds nested parts");
        panel.setHelpText ("Nested lookup");
        for (auto* c : std::initializer_list<juce::Component*> { &title, &untagged, &inner, &row })
            panel.addAndMakeVisible (c);
        tagged (title, "title").setText ("Title", juce::dontSendNotification);
        title.setComponentID ("titleLabel");
        // The counterpart of the title label: it has a component ID and no test id.
        untagged.setComponentID ("untaggedLabel");
        untagged.setText ("untagged", juce::dontSendNotification);
        tagged (inner, "inner").setButtonText ("Inner");
        inner.setComponentID ("innerButton");
        // Nests one level deeper: the panel holds the row, and the row holds the item.
        tagged (row, "row").addAndMakeVisible (tagged (item, "item"));
        item.setText ("nested item", juce::dontSendNotification);

        // Comes last, since setting the size calls resized(), which lays out the children added
        // above.
        setSize (400, 300);
    }

    ~MainContent() override
    {
        // The destructor's body runs before the members are destroyed, so both buttons still exist
        // here.
        toggle.removeListener (this);
        press.removeListener (this);
    }

    void resized() override
    {
        status.setBounds (0, 0, 400, 20);
        toggle.setBounds (0, 20, 100, 20);
        press.setBounds (100, 20, 100, 20);
        disabled.setBounds (200, 20, 100, 20);
        editor.setBounds (0, 40, 200, 20);
        slider.setBounds (0, 60, 200, 20);
        twin.setBounds (200, 60, 200, 20);
        combo.setBounds (0, 80, 200, 20);
        clickable.setBounds (200, 80, 50, 20);
        keys.setBounds (250, 80, 50, 20);
        hidden.setBounds (300, 80, 50, 20);
        // Bounds are relative to the parent: the title at 0, 0 inside this panel lies 100 below
        // the top of the content.
        panel.setBounds (0, 100, 400, 200);
        title.setBounds (0, 0, 200, 20);
        untagged.setBounds (0, 20, 200, 20);
        inner.setBounds (0, 40, 200, 20);
        row.setBounds (0, 60, 400, 40);
        item.setBounds (0, 0, 200, 20);
    }

private:
    void buttonClicked (juce::Button* button) override
    {
        // Only counts. The text for the toggle is written by its onClick, which runs after this.
        if (button == &toggle)
            ++toggleListenerCalls;
        else if (button == &press)
            status.show ("pressed");
    }

    // Declared before the click counter and the key recorder, which keep a reference to it: it is
    // built before them and destroyed after them.
    StatusLabel status;
    juce::ToggleButton toggle;
    juce::TextButton press, disabled, inner;
    juce::TextEditor editor;
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider twin { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::ComboBox combo;
    ClickCounter clickable { status };
    KeyRecorder keys { status };
    juce::Label hidden, title, untagged, item;
    juce::Component panel, row;
    int toggleListenerCalls = 0;
};

/** Second window: the same "twin" id as the first, and the nesting that shows the search order
    of a skipped look-up: sliders A (10) with A1 (11) inside, B holding B1 (21), and C (30). */
class SecondContent : public juce::Component
{
public:
    SecondContent()
    {
        for (auto* s : { &a, &a1, &b1, &c, &twin })
        {
            s->setRange (0.0, 100.0);
            // All five first get the id "m"; the twin is given its own id below, which leaves four
            // sliders that only the search order can tell apart.
            tagged (*s, "m");
        }
        a.setValue (10.0);
        a1.setValue (11.0);
        b1.setValue (21.0);
        c.setValue (30.0);
        tagged (twin, "twin").setValue (2.0);

        setComponentID ("secondContent");
        a.setComponentID ("A");
        a1.setComponentID ("A1");
        b.setComponentID ("B");
        b1.setComponentID ("B1");
        c.setComponentID ("C");
        twin.setComponentID ("twinSecond");
        only.setComponentID ("onlyLabel");

        addAndMakeVisible (a);
        // A slider inside another slider, so a matching component also has a matching descendant.
        a.addAndMakeVisible (a1);
        addAndMakeVisible (b);
        b.addAndMakeVisible (b1);
        addAndMakeVisible (c);
        addAndMakeVisible (twin);
        addAndMakeVisible (tagged (only, "only-second"));
        only.setText ("second window", juce::dontSendNotification);
        setSize (300, 200);
    }

    void resized() override
    {
        a.setBounds (0, 0, 100, 40);
        a1.setBounds (0, 20, 100, 20);
        b.setBounds (100, 0, 100, 40);
        b1.setBounds (0, 0, 100, 20);
        c.setBounds (200, 0, 100, 40);
        twin.setBounds (0, 50, 100, 20);
        only.setBounds (0, 80, 200, 20);
    }

private:
    using S = juce::Slider;
    S a { S::LinearHorizontal, S::NoTextBox }, a1 { S::LinearHorizontal, S::NoTextBox },
        b1 { S::LinearHorizontal, S::NoTextBox }, c { S::LinearHorizontal, S::NoTextBox },
        twin { S::LinearHorizontal, S::NoTextBox };
    juce::Component b;
    juce::Label only;
};

// A top-level window without title bar buttons. It is shown as soon as it is built and carries its
// id in the "window-id" property, apart from the name in its title.
class TestWindow : public juce::DocumentWindow
{
public:
    TestWindow (const juce::String& name, const juce::String& windowId, juce::Component* content)
        : juce::DocumentWindow (name, juce::Colours::darkgrey, 0)
    {
        getProperties().set ("window-id", windowId);
        // The window takes ownership of the content and, because of the true, fits its own size to
        // it.
        setContentOwned (content, true);
        setVisible (true);
    }

    void closeButtonPressed() override
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }
};

/** An application handler: answers "app-ping" with its own number. */
class PingHandler : public kestrane::e2e::CommandHandler
{
public:
    explicit PingHandler (int n)
        : number (n)
    {
    }

    std::optional<kestrane::e2e::Response> handle (const kestrane::e2e::Command& command) override
    {
        // An empty result means "not mine", as opposed to a failure, which would be an answer.
        if (command.getType() != "app-ping")
            return std::nullopt;
        // Two of these handlers are registered at once; the number in the reply shows which one
        // answered.
        return kestrane::e2e::Response::success().with ("handler", number).with ("echo", command.getArgument ("text"));
    }

private:
    int number;
};

class TestWindowApplication : public juce::JUCEApplication
{
public:
    enum CommandIds
    {
        showGreeting = 0x7001
    };

    const juce::String getApplicationName() override
    {
        return "E2E Test Window";
    }
    const juce::String getApplicationVersion() override
    {
        return "1.0";
    }
    // Lets test runs that overlap each start a window of their own.
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }

    void initialise (const juce::String&) override
    {
        // Both windows stand before the centre is made, so there is no moment at which a request
        // could find them missing.
        mainWindow = std::make_unique<TestWindow> ("Main", "main", new MainContent());
        secondWindow = std::make_unique<TestWindow> ("Second", "second", new SecondContent());

        centre = kestrane::e2e::E2ETestCentre::create (getCommandLineParameterArray().contains ("--verbose"));
        centre->addCommandHandler (&first);
        centre->addCommandHandler (&second);
    }

    void shutdown() override
    {
        // Takes things down in the reverse order: first the handlers, then the centre, and the
        // windows last, so that no request can reach a component that is already gone.
        centre->removeCommandHandler (&second);
        centre->removeCommandHandler (&first);
        centre.reset();
        secondWindow.reset();
        mainWindow.reset();
    }

    void getAllCommands (juce::Array<juce::CommandID>& commands) override
    {
        // The base class adds the framework's standard commands; leaving it out would drop them
        // from the list.
        juce::JUCEApplication::getAllCommands (commands);
        commands.add (showGreeting);
    }

    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        if (id == showGreeting)
            info.setInfo ("Show greeting", "Writes a greeting into the status label", "Test", 0);
        else
            juce::JUCEApplication::getCommandInfo (id, info);
    }

    bool perform (const InvocationInfo& info) override
    {
        // Commands other than the greeting go to the base class, as in getCommandInfo, which keeps
        // the standard ones such as quit working.
        if (info.commandID != showGreeting)
            return juce::JUCEApplication::perform (info);

        // The label is a private member of the content, so it is found by its type among the
        // direct children.
        for (auto* child : mainWindow->getContentComponent()->getChildren())
            if (auto* label = dynamic_cast<StatusLabel*> (child))
                label->show ("hello from the menu");
        return true;
    }

private:
    std::unique_ptr<TestWindow> mainWindow, secondWindow;
    std::unique_ptr<kestrane::e2e::E2ETestCentre> centre;
    // Declared after the centre and so destroyed before it, which is one more reason why
    // shutdown() has to remove them and reset the centre itself.
    PingHandler first { 1 }, second { 2 };
};
} // namespace

START_JUCE_APPLICATION (TestWindowApplication)
