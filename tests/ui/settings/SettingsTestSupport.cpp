/*
 * Shared helpers for settings page tests: fixed look-and-feel values, scoped objects that undo
 * their effect when destroyed, and functions that drive a window or describe what it shows. Input
 * helpers send mouse or key events and stop the test through REQUIRE when the window cannot take
 * them. The describing functions turn components and accessibility handlers into strings, so a
 * test can compare a whole traversal with a plain list; describeFocus has the signature tabThrough
 * expects for its naming callback.
 */
#include "SettingsTestSupport.h"

#include <catch2/catch.hpp>

#include <orbisel/Actions.h>
#include <orbisel/ModelConstants.h>

#include <kestrane/widgets/Label.h>

#include <testing/UniqueFolder.h>

#include <cstdlib>

namespace uitest
{
PageTestLookAndFeel::PageTestLookAndFeel()
{
    setColour (1, surfaceStart);
    setColour (2, surfaceEnd);
    setColour (10, bannerOutline);
    // Dark text on the light surfaces, so snapshots can be read.
    setColour (kestrane::LookAndFeel::labelTextColourId, text);
}

// Margins are given as top, right, bottom, left, so this leaves 5 pixels below the check box and
// none elsewhere.
juce::FlexItem::Margin PageTestLookAndFeel::getCheckBoxMargin()
{
    return { 0, 0, 5, 0 };
}

int PageTestLookAndFeel::getCheckBoxTickSize()
{
    return 20;
}

juce::FlexItem::Margin PageTestLookAndFeel::getLinkMargin()
{
    return { 0, 0, 5, 0 };
}

// The log registers itself here and unregisters in its destructor, so the dispatcher must outlive
// it.
ActionLog::ActionLog (kestrane::AsyncActionDispatcher& d)
    : dispatcher (d)
{
    dispatcher.addListener (this);
}

ActionLog::~ActionLog()
{
    dispatcher.removeListener (this);
}

// An action of any other type is still recorded, as "other", so the length and order of the list
// match what was delivered.
void ActionLog::actionListener (const juce::Message& action)
{
    if (dynamic_cast<const orbisel::actions::GiveFeedback*> (&action) != nullptr)
        actions.push_back ("GiveFeedback");
    else if (dynamic_cast<const orbisel::actions::DismissFeedback*> (&action) != nullptr)
        actions.push_back ("DismissFeedback");
    else
        actions.push_back ("other");
}

ScopedLanguage::ScopedLanguage (orbisel::Model& m, orbisel::Language language)
    : model (m)
{
    model.getValueTree().setProperty (orbisel::applicationTreeConstant::language, static_cast<int> (language), nullptr);
}

// Goes back to English whatever the language was before, so nested scopes do not restore the outer
// language. This body runs before the members are destroyed, so localisation still exists when the
// property changes.
ScopedLanguage::~ScopedLanguage()
{
    model.getValueTree().setProperty (orbisel::applicationTreeConstant::language, static_cast<int> (orbisel::Language::english), nullptr);
}

ScopedTemporaryFolder::ScopedTemporaryFolder (const char* prefix)
    : folder (testing::makeUniqueFolder (prefix, juce::File ("/tmp")))
{
}

ScopedTemporaryFolder::~ScopedTemporaryFolder()
{
    folder.deleteRecursively();
}

void clickOnItsWindow (juce::Component& component)
{
    auto* peer = component.getPeer();
    REQUIRE (peer != nullptr);

    // The peer works in its own component's coordinates, so the centre is converted from the
    // clicked component, which may be nested deep inside the window.
    const auto position = peer->getComponent().getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
    const auto send = [&] (juce::ModifierKeys modifiers) { sendMouseEvent (*peer, position, modifiers); };

    // A move without buttons comes first so the pointer is over the component before the press;
    // the last event, again without buttons, is the release.
    send ({});
    send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    send ({});
}

std::vector<juce::String> tabThrough (DesktopWindow& window, juce::Component& first, const std::function<juce::String (juce::Component*)>& describe, int limit)
{
    std::vector<juce::String> visited;
    REQUIRE (window.focus (first));
    // Read back rather than assumed to be `first`, since focus may land on a child. The loop
    // compares against this to detect a full circle: with A, B and C, the third Tab returns to A
    // and the result is A, B, C.
    auto* start = juce::Component::getCurrentlyFocusedComponent();
    visited.push_back (describe (start));

    for (int i = 0; i < limit; ++i)
    {
        REQUIRE (window.pressKey (juce::KeyPress (juce::KeyPress::tabKey)));
        runPending();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        if (focused == start)
            break;

        // The starting entry is not counted by the limit, so a limit of 40 can give 41 entries.
        visited.push_back (describe (focused));
    }

    return visited;
}

namespace
{
    juce::String roleName (juce::AccessibilityRole role)
    {
        switch (role)
        {
            case juce::AccessibilityRole::staticText:
                return "text";
            case juce::AccessibilityRole::button:
                return "button";
            case juce::AccessibilityRole::hyperlink:
                return "link";
            case juce::AccessibilityRole::toggleButton:
                return "toggle";
            case juce::AccessibilityRole::radioButton:
                return "radio";
            case juce::AccessibilityRole::image:
                return "image";
            case juce::AccessibilityRole::group:
                return "group";
            case juce::AccessibilityRole::ignored:
                return "ignored";
            default:
                return "role " + juce::String (static_cast<int> (role));
        }
    }

    // Adds each child before descending into it, so parents precede their contents. The handler
    // passed in is not listed itself.
    void collect (juce::AccessibilityHandler& handler, std::vector<juce::String>& out)
    {
        for (auto* child : handler.getChildren())
        {
            out.push_back (roleName (child->getRole()) + ": " + child->getTitle());
            collect (*child, out);
        }
    }
} // namespace

std::vector<juce::String> accessibleElements (juce::Component& container)
{
    std::vector<juce::String> out;
    auto* handler = container.getAccessibilityHandler();
    REQUIRE (handler != nullptr);
    collect (*handler, out);
    return out;
}

// Tries label text, then title, then component id with a "#" in front, so an untitled component
// with id "save" gives "#save". A label's text is used even when empty, and null is accepted
// because focus can be nowhere.
juce::String describeFocus (juce::Component* component)
{
    if (component == nullptr)
        return "(nothing)";

    if (auto* label = dynamic_cast<kestrane::Label*> (component))
        return label->getText();

    if (component->getTitle().isNotEmpty())
        return component->getTitle();

    return "#" + component->getComponentID();
}
} // namespace uitest
