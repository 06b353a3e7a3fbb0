#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestrane::e2e
{
/** How the remote control addresses components: wildcard patterns on the "test-id" property
    (or "window-id" for windows) or the component ID, and paths of patterns joined by "/". */
using ComponentPredicate = std::function<bool (juce::Component&)>;

/** The longest pattern looked for, in characters. Every component is matched against it, and
    ids and paths are far shorter. */
inline constexpr int maxPatternLength = 1024;

/** Why the pattern given in the named argument is refused before any search ("component-id is
    longer than 1024 characters"), or empty text when it is not. */
juce::String checkPatternLength (const juce::String& argumentName, const juce::String& pattern);

/** Case-sensitive wildcard match of the whole text: '*' stands for any run of characters, the
    empty run included, '?' for one character. Without recursion, in steps bounded by the
    product of the two lengths, whatever the stars. */
bool matchesPattern (const juce::String& text, const juce::String& pattern);

bool componentMatchesId (juce::Component& component, const juce::String& pattern, const juce::Identifier& property);

/** A visible, showing component matching the pattern on "test-id". */
ComponentPredicate isVisibleComponentWithTestId (const juce::String& pattern);

/** The desktop's top-level components, in desktop order. */
juce::Array<juce::Component*> getDesktopComponents();

/** The first window matching the text (the first window of all for empty text). */
juce::Component* findWindow (const juce::String& windowId);

/** The skip-th match below the root: a component's matching children come before their
    descendants. The skip count goes down as matches are passed. */
juce::Component* findNthMatchingComponent (juce::Component& root, const ComponentPredicate& predicate, int& skip);

/** Resolves a path from the windows downwards; the skip count applies to the first piece only,
    starts afresh in every window and counts as 0 when negative. */
juce::Component* findComponentByPath (const juce::String& path, int skip = 0);

/** Components below the root (not the root) matching one pattern. */
int countMatchingComponents (juce::Component& root, const juce::String& pattern);

/** Key code from a key name ("F5", "page-up") or else the low eight bits of the first character. */
int keyCodeFromText (const juce::String& text);
/** Modifier flags of the words "shift", "control" and "alt" found in the text. */
int modifierFlagsFromText (const juce::String& text);
juce::KeyPress keyPressFromArguments (const juce::String& keyCode, const juce::String& modifiers);

/** Identifiers of the properties the addressing reads. */
namespace ids
{
    inline const juce::Identifier testId { "test-id" };
    inline const juce::Identifier windowId { "window-id" };
} // namespace ids
} // namespace kestrane::e2e
