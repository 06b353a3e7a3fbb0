/*
 * Carries out a fixture's commands on the running JUCE interface and turns the outcome into a
 * Response. The command's type is looked up in a table of functions, the arguments that name
 * components are checked for length, and the function found is run. Most of these functions find a
 * component, cast it where a certain type is needed, act on it or read from it, and reply with
 * values or the reason for failure. The table is the only thing kept between commands. Components
 * are touched directly, so commands have to run on the message thread.
 */
#include "kestrane/e2e/DefaultCommandHandler.h"

#include "kestrane/e2e/ClickableComponent.h"
#include "kestrane/e2e/ComponentSearch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>

namespace kestrane::e2e
{
namespace
{
    using Operation = std::function<Response (const Command&)>;

    const juce::String missingComponentId { "Missing component-id" };

    // Declared without a body, so using withComponentOfType with a type that has no text below
    // fails to compile.
    template <typename T>
    struct ClassName;

    // The texts fixtures already match on, independent of the compiler's own type names.
    template <>
    struct ClassName<juce::Slider>
    {
        static constexpr const char* text = "class juce::Slider";
    };

    template <>
    struct ClassName<juce::ComboBox>
    {
        static constexpr const char* text = "class juce::ComboBox";
    };

    /** Replies with `use` applied to the typed component of "component-id", or with why it
        cannot be found. */
    template <typename T, typename Use>
    Response withComponentOfType (const Command& command, Use&& use)
    {
        const auto id = command.getArgument ("component-id");
        if (id.isEmpty())
            return Response::failure (missingComponentId);

        auto* component = findComponentByPath (id, command.getArgument ("skip").getIntValue());
        if (component == nullptr)
            return Response::failure ("Component not found: " + id);

        if (auto* typed = dynamic_cast<T*> (component))
            return use (*typed);
        return Response::failure (juce::String ("Component is not a ") + ClassName<T>::text + ": " + id);
    }

    // Tries button, text editor and ClickableComponent in that order, and the first cast that fits
    // decides: a button that is also a ClickableComponent is clicked as a button.
    Response clickComponent (const Command& command)
    {
        const auto id = command.getArgument ("component-id");
        if (id.isEmpty())
            return Response::failure (missingComponentId);

        auto* component = findComponentByPath (id, command.getArgument ("skip").getIntValue());
        if (component == nullptr)
            return Response::failure ("Component not found: " + id);

        if (auto* button = dynamic_cast<juce::Button*> (component))
        {
            if (button->onClick)
            {
                // Toggled by hand because onClick is called directly; with a notification the
                // callback would run twice. The state changes first, so the callback reads the new
                // one.
                if (button->getClickingTogglesState())
                    button->setToggleState (! button->getToggleState(), juce::dontSendNotification);
                // Runs before the reply is made, whereas triggerClick below only posts the click,
                // so its effects may show after the reply.
                button->onClick();
            }
            else
            {
                button->triggerClick();
            }
            return Response::success();
        }

        if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
        {
            editor->grabKeyboardFocus();
            return Response::success();
        }

        if (auto* clickable = dynamic_cast<ClickableComponent*> (component))
        {
            // A missing count reads as 0 and means one click; 2 and anything above become a single
            // double click, so 3 does not click three times.
            if (command.getArgument ("num-clicks").getIntValue() <= 1)
                clickable->click();
            else
                clickable->doubleClick();
            return Response::success();
        }

        return Response::failure ("Component not clickable: " + id);
    }

    // With "focus-component" the key goes straight to that component's keyPressed, past its key
    // listeners and parents. Otherwise it enters through the window's peer, like a real key, and
    // goes to whatever has the focus. The result is not looked at either way: success means the
    // key was delivered, not that something used it.
    Response keyPress (const Command& command)
    {
        const auto keyCode = command.getArgument ("key-code");
        if (keyCode.isEmpty())
            return Response::failure ("Missing key-code argument");

        const auto key = keyPressFromArguments (keyCode, command.getArgument ("modifiers"));
        const auto focusId = command.getArgument ("focus-component");

        if (focusId.isNotEmpty())
        {
            auto* component = findComponentByPath (focusId);
            if (component == nullptr)
                return Response::failure ("Component not found for key press: " + focusId);
            component->keyPressed (key);
            return Response::success();
        }

        auto* window = findWindow (command.getArgument ("window-id"));
        if (window == nullptr)
            return Response::failure ("Couldn't find window");

        auto* peer = window->getPeer();
        if (peer == nullptr)
            return Response::failure ("Window doesn't have peer");

        peer->handleKeyPress (key);
        return Response::success();
    }

    // Gives an empty string on failure, which getScreenshot tests for; a component without area
    // already fails at the image. Scale 1 keeps the size independent of the display: 200 by 100
    // units give 200 by 100 pixels.
    juce::String snapshotAsBase64Png (juce::Component& component)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        if (! image.isValid())
            return {};

        juce::MemoryOutputStream png (256);
        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return {};
        return juce::Base64::toBase64 (png.getData(), png.getDataSize());
    }

    Response getScreenshot (const Command& command)
    {
        const auto id = command.getArgument ("component-id");
        auto* target = id.isNotEmpty() ? findComponentByPath (id) : findWindow (command.getArgument ("window-id"));
        if (target == nullptr)
            return Response::failure ("Component not found: " + id);

        const auto image = snapshotAsBase64Png (*target);
        if (image.isEmpty())
            return Response::failure ("Failed to snapshot component");
        return Response::success().with ("image", image);
    }

    // A component that is not there is an answer, not a failure: "exists" and the flag are both
    // false, so a fixture can wait for one to appear or go. The null test must come before the
    // call through the member pointer.
    Response getComponentFlag (const Command& command, const juce::String& key, bool (juce::Component::*flag)() const)
    {
        const auto id = command.getArgument ("component-id");
        if (id.isEmpty())
            return Response::failure (missingComponentId);

        auto* component = findComponentByPath (id);
        return Response::success()
            .with ("exists", component != nullptr)
            .with (key, component != nullptr && (component->*flag)());
    }

    Response getComponentText (const Command& command)
    {
        const auto id = command.getArgument ("component-id");
        if (id.isEmpty())
            return Response::failure (missingComponentId);

        auto* component = findComponentByPath (id);
        if (component == nullptr)
            return Response::failure ("No matching component");

        if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
            return Response::success().with ("text", editor->getText());
        // The false asks for the label's own text, not for what is being typed into its open
        // editor.
        if (auto* label = dynamic_cast<juce::Label*> (component))
            return Response::success().with ("text", label->getText (false));
        if (auto* button = dynamic_cast<juce::Button*> (component))
            return Response::success().with ("text", button->getButtonText());
        return Response::failure ("Component doesn't have text");
    }

    Response getFocusComponent (const Command&)
    {
        juce::String id;
        // Reads the testId property, not the component ID that the accessibility replies use. The
        // reply is an empty string when nothing has the focus or the property is not set.
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            id = focused->getProperties()[ids::testId].toString();
        return Response::success().with ("component-id", id);
    }

    Response getComponentCount (const Command& command)
    {
        const auto pattern = command.getArgument ("component-id");
        if (pattern.isEmpty())
            return Response::failure (missingComponentId);

        const auto rootId = command.getArgument ("root-id");
        // A root that is not found is a failure and not a count of 0, so a mistyped root does not
        // pass for an empty one.
        auto* root = rootId.isNotEmpty() ? findComponentByPath (rootId) : findWindow (command.getArgument ("window-id"));
        if (root == nullptr)
            return Response::failure ("Couldn't find specified root component");

        return Response::success().with ("count", countMatchingComponents (*root, pattern));
    }

    Response grabFocus (const Command& command)
    {
        if (auto* window = findWindow (command.getArgument ("window-id")))
            window->grabKeyboardFocus();
        return Response::success();
    }

    Response invokeMenu (const Command& command)
    {
        auto* application = juce::JUCEApplication::getInstance();
        if (application == nullptr)
            return Response::failure ("Invalid application");

        const auto title = command.getArgument ("title");
        if (title.isEmpty())
            return Response::failure ("Missing menu title");

        juce::Array<juce::CommandID> commands;
        application->getAllCommands (commands);
        // Titles are compared with the commands' short names exactly, case included. The first
        // match wins, so of two commands with the same name the later one cannot be reached from
        // here.
        for (const auto commandId : commands)
        {
            juce::ApplicationCommandInfo info (commandId);
            application->getCommandInfo (commandId, info);
            if (info.shortName == title)
            {
                application->invoke (juce::ApplicationCommandTarget::InvocationInfo (commandId), false);
                return Response::success();
            }
        }
        return Response::failure ("Not handled");
    }

    Response getSliderValue (const Command& command)
    {
        return withComponentOfType<juce::Slider> (command, [] (juce::Slider& slider) { return Response::success().with ("value", slider.getValue()); });
    }

    /** The whole text as a number, read as the framework reads one ("nan" and "inf" included),
        space around it allowed; nothing when any other character is left over, or no number
        is there at all. */
    std::optional<double> readWholeNumber (const juce::String& text)
    {
        // For " 12.5 " start is at the 1 and end stops behind the 5; only space follows, so 12.5
        // is returned. For "12px" end stops at the p, which is left over, and for an empty text
        // end has not moved: neither gives a number.
        const auto start = text.getCharPointer().findEndOfWhitespace();
        auto end = start;
        const auto value = juce::CharacterFunctions::readDoubleValue (end);

        if (end == start || ! end.findEndOfWhitespace().isEmpty())
            return std::nullopt;
        return value;
    }

    // A value outside the range is refused here because the slider itself would quietly pull it to
    // the nearest limit. On a slider from 0 to 10, 10 is accepted and 10.5 is not.
    Response setSliderValue (const Command& command)
    {
        return withComponentOfType<juce::Slider> (command, [&] (juce::Slider& slider) {
            const auto text = command.getArgument ("value");
            const auto number = readWholeNumber (text);
            if (! number.has_value())
                return Response::failure ("Slider value is not a number: \"" + text + "\"");

            const auto value = *number;
            // Written as "inside the range" so that NaN, which compares false both ways, is out.
            if (! (slider.getMinimum() <= value && value <= slider.getMaximum()))
                return Response::failure ("Slider value out of range: " + juce::String (value));

            // Synchronous, so listeners have run by the time the reply is made. The slider may
            // still snap the value to its interval, and get-slider-value then returns the snapped
            // one.
            slider.setValue (value, juce::sendNotificationSync);
            return Response::success();
        });
    }

    Response setTextEditorText (const Command& command)
    {
        const auto id = command.getArgument ("component-id");
        if (id.isEmpty())
            return Response::failure (missingComponentId);

        const auto value = command.getArgument ("value");
        auto* component = findComponentByPath (id);
        if (component == nullptr)
            return Response::failure (id + " not found");

        auto* editor = dynamic_cast<juce::TextEditor*> (component);
        if (editor == nullptr)
            return Response::failure (id + " is not a juce::TextEditor");

        // An empty value is allowed and clears the editor. The true asks for the change callbacks,
        // which JUCE posts as a message, so they may run after the reply.
        editor->setText (value, true);
        return Response::success();
    }

    // The index is -1 while no item is selected, and that too is a success.
    Response getComboBoxSelectedItemIndex (const Command& command)
    {
        return withComponentOfType<juce::ComboBox> (command, [] (juce::ComboBox& box) { return Response::success().with ("value", box.getSelectedItemIndex()); });
    }

    Response getComboBoxNumItems (const Command& command)
    {
        return withComponentOfType<juce::ComboBox> (command, [] (juce::ComboBox& box) { return Response::success().with ("value", box.getNumItems()); });
    }

    Response setComboBoxSelectedItemIndex (const Command& command)
    {
        return withComponentOfType<juce::ComboBox> (command, [&] (juce::ComboBox& box) {
            const auto index = command.getArgument ("value").getIntValue();
            // A box with 3 items takes 0 to 2, an empty one nothing. As -1 is refused too, this
            // command cannot clear the selection.
            if (index < 0 || index >= box.getNumItems())
                return Response::failure ("ComboBox value out of range: " + juce::String (index));

            box.setSelectedItemIndex (index, juce::sendNotificationSync);
            return Response::success();
        });
    }

    /** The handler of an accessible component, or null. */
    juce::AccessibilityHandler* handlerOf (juce::Component& component)
    {
        return component.isAccessible() ? component.getAccessibilityHandler() : nullptr;
    }

    Response getAccessibilityState (const Command& command)
    {
        const auto id = command.getArgument ("component-id");
        if (id.isEmpty())
            return Response::failure (missingComponentId);

        auto* component = findComponentByPath (id);
        if (component == nullptr)
            return Response::failure (id + " not found");

        auto* handler = handlerOf (*component);
        juce::String display;
        if (handler != nullptr)
        {
            // A value is preferred to text when the handler offers both; with neither, the display
            // text stays empty.
            if (auto* value = handler->getValueInterface())
                display = value->getCurrentValueAsString();
            else if (auto* text = handler->getTextInterface())
                display = text->getText ({ 0, std::max (0, text->getTotalNumCharacters()) });
        }

        // Without a handler the component's own title, description and help text stand in, so the
        // reply keeps the same fields. "accessible" and "handler" are separate because a component
        // can be accessible and still have no handler, for instance while it is in no window.
        return Response::success()
            .with ("title", handler != nullptr ? handler->getTitle() : component->getTitle())
            .with ("description", handler != nullptr ? handler->getDescription() : component->getDescription())
            .with ("help", handler != nullptr ? handler->getHelp() : component->getHelpText())
            .with ("accessible", component->isAccessible())
            .with ("handler", component->getAccessibilityHandler() != nullptr)
            .with ("display", display);
    }

    Response getAccessibilityParent (const Command& command)
    {
        const auto id = command.getArgument ("component-id");
        if (id.isEmpty())
            return Response::failure (missingComponentId);

        auto* component = findComponentByPath (id);
        if (component == nullptr)
            return Response::failure (id + " not found");

        juce::String parentId;
        // An empty string covers three cases: no handler, no parent in the accessibility tree, and
        // a parent without a component ID.
        if (auto* handler = handlerOf (*component))
            if (auto* parent = handler->getParent())
                parentId = parent->getComponent().getComponentID();
        return Response::success().with ("parent", parentId);
    }

    Response getAccessibilityChildren (const Command& command)
    {
        const auto id = command.getArgument ("component-id");
        if (id.isEmpty())
            return Response::failure (missingComponentId);

        auto* component = findComponentByPath (id);
        if (component == nullptr)
            component = findWindow (id);
        if (component == nullptr)
            return Response::failure (id + " not found");

        juce::Array<juce::var> children;
        // Children without a handler of their own are left out. One without an ID still adds an
        // empty string, so the array's length is the number of accessible children. If the
        // component itself has no handler, the reply is an empty array and not a failure.
        if (auto* handler = handlerOf (*component))
            for (auto* child : handler->getChildren())
                if (child != nullptr && handlerOf (child->getComponent()) != nullptr)
                    children.add (child->getComponent().getComponentID());
        return Response::success().with ("children", children);
    }

    // Built on the first call and shared from then on; C++ runs that initialisation once even with
    // several threads. The entry for "quit" does nothing but reply with success.
    const std::map<juce::String, Operation>& commandTable()
    {
        static const std::map<juce::String, Operation> table {
            { "click-component", clickComponent },
            { "key-press", keyPress },
            { "get-screenshot", getScreenshot },
            { "get-component-visibility",
              [] (const Command& c) { return getComponentFlag (c, "showing", &juce::Component::isShowing); } },
            { "get-component-enablement",
              [] (const Command& c) { return getComponentFlag (c, "enabled", &juce::Component::isEnabled); } },
            { "get-component-text", getComponentText },
            { "get-focus-component", getFocusComponent },
            { "get-component-count", getComponentCount },
            { "grab-focus", grabFocus },
            { "quit", [] (const Command&) { return Response::success(); } },
            { "invoke-menu", invokeMenu },
            { "get-slider-value", getSliderValue },
            { "set-slider-value", setSliderValue },
            { "set-text-editor-text", setTextEditorText },
            { "get-combo-box-selected-item-index", getComboBoxSelectedItemIndex },
            { "get-combo-box-num-items", getComboBoxNumItems },
            { "set-combo-box-selected-item-index", setComboBoxSelectedItemIndex },
            { "get-accessibility-state", getAccessibilityState },
            { "get-accessibility-parent", getAccessibilityParent },
            { "get-accessibility-children", getAccessibilityChildren },
        };
        return table;
    }
} // namespace

// An empty optional means the type is not in the table, unlike a failure Response, which means a
// known command could not be done. Types are matched exactly, case included.
std::optional<Response> DefaultCommandHandler::handle (const Command& command)
{
    const auto& table = commandTable();
    const auto entry = table.find (command.getType());
    if (entry == table.end())
        return std::nullopt;

    // Checked in one place, before an operation searches with them; the first refusal ends the
    // command and becomes its reply. An operation that searches by another argument needs that
    // name added here.
    for (const auto* name : { "component-id", "focus-component", "root-id", "window-id" })
        if (const auto refusal = checkPatternLength (name, command.getArgument (name)); refusal.isNotEmpty())
            return Response::failure (refusal);

    return entry->second (command);
}
} // namespace kestrane::e2e
