/*
 * Finds components of the running user interface by wildcard patterns and builds key presses from
 * text. A path such as "dialog/ok*" is split at its slashes; the first piece is searched for below
 * each desktop window, and each later piece below the component found before it. Predicates made
 * from the patterns decide what matches, and the searches test descendants, not the component they
 * start from. The component tree is read live and raw pointers come back, so a result holds only
 * as long as that component exists.
 */
#include "kestrane/e2e/ComponentSearch.h"

#include <map>

namespace kestrane::e2e
{
namespace
{
    // Empty pieces are kept: "a//b" gives "a", "" and "b". An empty path gives no pieces at all,
    // which findComponentByPath takes as nothing to find.
    juce::StringArray splitPath (const juce::String& path)
    {
        juce::StringArray pieces;
        if (path.isEmpty())
            return pieces;

        int start = 0;
        for (int slash = path.indexOfChar ('/'); slash >= 0; slash = path.indexOfChar (start, '/'))
        {
            pieces.add (path.substring (start, slash));
            start = slash + 1;
        }
        pieces.add (path.substring (start));
        return pieces;
    }

    juce::Array<juce::Component*> findMatchingChildren (juce::Component& parent, const ComponentPredicate& predicate)
    {
        juce::Array<juce::Component*> matches;
        for (auto* child : parent.getChildren())
            if (child != nullptr && predicate (*child))
                matches.add (child);
        return matches;
    }

    /** The usual two-pointer wildcard matcher. On a mismatch only the last star seen takes one
        more character: any match through an earlier star could be had through that one. */
    bool wildcardMatch (juce::String::CharPointerType t, juce::String::CharPointerType p)
    {
        auto afterStar = p;
        auto textAtStar = t;
        bool seenStar = false;

        while (! t.isEmpty())
        {
            // Tested before the plain comparison, so a star in the pattern is a wildcard even when
            // the text has a star there too.
            if (*p == '*')
            {
                seenStar = true;
                afterStar = ++p;
                textAtStar = t;
            }
            else if (! p.isEmpty() && (*p == '?' || *p == *t))
            {
                ++p;
                ++t;
            }
            else if (seenStar)
            {
                // For text "xaab" and pattern "*ab" the star first takes nothing; x fails, so it
                // takes "x". Then "a" fits but the next a is not b, so the star takes "xa" and the
                // rest, "ab", fits.
                p = afterStar;
                t = ++textAtStar;
            }
            else
            {
                return false;
            }
        }

        // The text is used up, so what is left of the pattern may be stars alone: "ab" fits "ab*"
        // but not "abc".
        while (*p == '*')
            ++p;

        return p.isEmpty();
    }

    using KeyNameTable = std::map<juce::String, int>;

    // Built at the first call and shared from then on. Names are case-sensitive: "F1" is a key
    // here, "f1" is not.
    const KeyNameTable& keyNameTable()
    {
        static const KeyNameTable table = [] {
            using K = juce::KeyPress;
            KeyNameTable t {
                { "space", K::spaceKey },
                { "escape", K::escapeKey },
                { "return", K::returnKey },
                { "tab", K::tabKey },
                { "delete", K::deleteKey },
                { "backspace", K::backspaceKey },
                { "insert", K::insertKey },
                { "up", K::upKey },
                { "down", K::downKey },
                { "left", K::leftKey },
                { "right", K::rightKey },
                { "page-up", K::pageUpKey },
                { "page-down", K::pageDownKey },
                { "home", K::homeKey },
                { "end", K::endKey },
                { "num-pad-add", K::numberPadAdd },
                { "num-pad-subtract", K::numberPadSubtract },
                { "num-pad-multiply", K::numberPadMultiply },
                { "num-pad-divide", K::numberPadDivide },
                { "num-pad-separator", K::numberPadSeparator },
                { "num-pad-decimal-point", K::numberPadDecimalPoint },
                { "num-pad-equals", K::numberPadEquals },
                { "num-pad-delete", K::numberPadDelete },
                { "play", K::playKey },
                { "stop", K::stopKey },
                { "fast-forward", K::fastForwardKey },
                { "rewind", K::rewindKey },
            };

            const int functionKeys[] = { K::F1Key, K::F2Key, K::F3Key, K::F4Key, K::F5Key, K::F6Key, K::F7Key, K::F8Key, K::F9Key, K::F10Key, K::F11Key, K::F12Key, K::F13Key, K::F14Key, K::F15Key, K::F16Key, K::F17Key, K::F18Key, K::F19Key, K::F20Key, K::F21Key, K::F22Key, K::F23Key, K::F24Key, K::F25Key, K::F26Key, K::F27Key, K::F28Key, K::F29Key, K::F30Key, K::F31Key, K::F32Key, K::F33Key, K::F34Key, K::F35Key };
            // Index 0 becomes "F1" and index 34 "F35"; the array must stay in this order.
            for (int i = 0; i < 35; ++i)
                t["F" + juce::String (i + 1)] = functionKeys[i];

            const int numberPad[] = { K::numberPad0, K::numberPad1, K::numberPad2, K::numberPad3, K::numberPad4, K::numberPad5, K::numberPad6, K::numberPad7, K::numberPad8, K::numberPad9 };
            for (int i = 0; i < 10; ++i)
                t["num-pad-" + juce::String (i)] = numberPad[i];

            return t;
        }();
        return table;
    }
} // namespace

// Empty text means the pattern is acceptable; one of exactly maxPatternLength characters still is.
juce::String checkPatternLength (const juce::String& argumentName, const juce::String& pattern)
{
    if (pattern.length() <= maxPatternLength)
        return {};

    return argumentName + " is longer than " + juce::String (maxPatternLength) + " characters";
}

bool matchesPattern (const juce::String& text, const juce::String& pattern)
{
    return wildcardMatch (text.getCharPointer(), pattern.getCharPointer());
}

// Either the property or the component ID may match. A property that is not set reads as empty
// text, which "*" matches, so that pattern accepts components without any ID.
bool componentMatchesId (juce::Component& component, const juce::String& pattern, const juce::Identifier& property)
{
    return matchesPattern (component.getProperties()[property].toString(), pattern)
           || matchesPattern (component.getComponentID(), pattern);
}

ComponentPredicate isVisibleComponentWithTestId (const juce::String& pattern)
{
    // The pattern is captured by copy, since the predicate can outlive the argument. isVisible
    // looks at the component's own flag; isShowing also needs its parents to be visible.
    return [pattern] (juce::Component& component) {
        return componentMatchesId (component, pattern, ids::testId) && component.isVisible() && component.isShowing();
    };
}

juce::Array<juce::Component*> getDesktopComponents()
{
    juce::Array<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            windows.add (window);
    return windows;
}

// No ID means the first desktop component. Otherwise the first match counts, whether the window is
// visible or not.
juce::Component* findWindow (const juce::String& windowId)
{
    const auto windows = getDesktopComponents();
    if (windows.isEmpty())
        return nullptr;
    if (windowId.isEmpty())
        return windows.getFirst();

    for (auto* window : windows)
        if (componentMatchesId (*window, windowId, ids::windowId))
            return window;
    return nullptr;
}

// Matching children of root come before anything deeper; then each child's subtree is searched in
// turn. skip is shared by the whole recursion and counts down the matches passed over. Say root
// has children A, which matches, and B, which doesn't, with matching children A1 and B1: skip 2
// drops to 1 after A and to 0 after A1, so B1 is returned.
juce::Component* findNthMatchingComponent (juce::Component& root, const ComponentPredicate& predicate, int& skip)
{
    skip = std::max (skip, 0);

    const auto matches = findMatchingChildren (root, predicate);
    if (skip < matches.size())
        return matches[skip];

    skip -= matches.size();
    for (auto* child : root.getChildren())
        if (child != nullptr)
            if (auto* found = findNthMatchingComponent (*child, predicate, skip))
                return found;
    return nullptr;
}

juce::Component* findComponentByPath (const juce::String& path, int skip)
{
    const auto pieces = splitPath (path);
    if (pieces.isEmpty())
        return nullptr;

    juce::Component* found = nullptr;
    const auto firstPredicate = isVisibleComponentWithTestId (pieces[0]);
    for (auto* window : getDesktopComponents())
    {
        // Counted afresh for each window: skip 1 takes the second match in the first window that
        // has two, not the second match over all windows.
        auto remaining = std::max (skip, 0);
        if ((found = findNthMatchingComponent (*window, firstPredicate, remaining)) != nullptr)
            break;
    }

    for (int i = 1; i < pieces.size() && found != nullptr; ++i)
    {
        // Pieces after the first take their first match, at any depth. There is no way back: if a
        // piece is not found below the component chosen so far, the result is null even if another
        // match of an earlier piece would have led further.
        int first = 0;
        found = findNthMatchingComponent (*found, isVisibleComponentWithTestId (pieces[i]), first);
    }
    return found;
}

int countMatchingComponents (juce::Component& root, const juce::String& pattern)
{
    const auto predicate = isVisibleComponentWithTestId (pattern);
    int count = 0;
    // A std::function because the lambda has to call itself by name.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (child == nullptr)
                continue;
            if (predicate (*child))
                ++count;
            // Descends into matches as well, so nested matches each count. These are the
            // components findNthMatchingComponent steps through with the same predicate: for a
            // count of 3, skips 0 to 2 find one.
            visit (*child);
        }
    };
    visit (root);
    return count;
}

int keyCodeFromText (const juce::String& text)
{
    const auto& table = keyNameTable();
    if (const auto entry = table.find (text); entry != table.end())
        return entry->second;
    // Text that is no key name stands for its first character: "a" gives 97 and so does "abc".
    // Codes above 255 keep their remainder, and the unsigned cast keeps that from being negative.
    return static_cast<int> (static_cast<uint32_t> (text[0]) % 256u);
}

// Looks for the words anywhere in the text, so order and separators don't matter: "shift+alt" and
// "alt shift" give the same flags. Case does matter, and unknown words are ignored.
int modifierFlagsFromText (const juce::String& text)
{
    int flags = 0;
    if (text.contains ("shift"))
        flags |= juce::ModifierKeys::shiftModifier;
    if (text.contains ("control"))
        flags |= juce::ModifierKeys::ctrlModifier;
    if (text.contains ("alt"))
        flags |= juce::ModifierKeys::altModifier;
    return flags;
}

juce::KeyPress keyPressFromArguments (const juce::String& keyCode, const juce::String& modifiers)
{
    // The last argument, 0, leaves the key press without a text character.
    return juce::KeyPress (keyCodeFromText (keyCode), juce::ModifierKeys (modifierFlagsFromText (modifiers)), 0);
}
} // namespace kestrane::e2e
