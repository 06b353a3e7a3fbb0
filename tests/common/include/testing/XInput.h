#pragma once

#include <memory>
#include <vector>

namespace testing
{
/** Input as a person makes it: the X server generates the events (XTEST) and sends them where
    they would go, where the framework reads them like any other. Linking this library also
    keeps X errors from ending the run: without a window manager some window properties name
    atoms that do not exist, which the framework ignores only inside an application. */

/** Clicks the left mouse button at a point of the X screen: the press and release reach
    whichever window is there. False when the display or the extension is missing. */
bool clickAt (int screenX, int screenY);

/** The same, at a point type with x and y (a juce::Point<int>). */
template <typename PointType>
bool clickAt (PointType screenPosition)
{
    return clickAt (static_cast<int> (screenPosition.x), static_cast<int> (screenPosition.y));
}

/** The left mouse button pressed at a point of the X screen, and released wherever the
    pointer then is: a click whose press the program handles (and paints) before the release
    comes. False when the display or the extension is missing. */
bool pressAt (int screenX, int screenY);
bool releaseButton();

/** Key presses into the window with the input focus. */
class XKeyboard
{
public:
    enum class Modifier
    {
        shift,
        control,
        alt,
    };

    XKeyboard();
    ~XKeyboard();

    XKeyboard (const XKeyboard&) = delete;
    XKeyboard& operator= (const XKeyboard&) = delete;

    /** Whether this X server generates events (XTEST is present). */
    bool isAvailable() const noexcept;

    /** The first window, depth first from the screen's root, whose name is `name` (another
        program's too); null when there is none. */
    void* findWindow (const char* name);

    /** Gives the X input focus to a native window (a peer's window handle). */
    void focus (void* nativeWindow);

    /** Key symbols of keys without a character, for `press`. */
    static constexpr unsigned long tabKey = 0xff09;
    static constexpr unsigned long upKey = 0xff52;

    /** Holds the modifiers down in order, presses and releases the key, then lets the modifiers
        go in reverse order. The key is a key symbol: a Latin-1 character ('=', '-', 'a', ' ')
        or one of the keys above. */
    void press (const std::vector<Modifier>& modifiers, unsigned long keySymbol);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

/** Whether a native window is mapped straight on the screen (its parent the root window), as
    a loose window is, rather than inside another window or not at all. */
bool isMappedAtTopLevel (void* nativeWindow);

/** A system tray as far as a tray icon can tell: while it lives it holds the tray's selection
    of the default screen, which it announces when it starts (as a desktop's tray does); it
    docks icons only when asked to. It ends as a tray's process does: the X server puts the
    icons it docked back on the screen. */
class SystemTrayStandIn
{
public:
    SystemTrayStandIn();
    ~SystemTrayStandIn();

    /** Docks the icons whose dock requests have come (into its own window, kept in its save
        set as a tray does); how many it has docked in all. */
    int dockRequestedIcons();

    SystemTrayStandIn (const SystemTrayStandIn&) = delete;
    SystemTrayStandIn& operator= (const SystemTrayStandIn&) = delete;

    /** False when there is no display, or another tray holds the selection. */
    bool isRunning() const noexcept
    {
        return running;
    }

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    bool running = false;
    int docked = 0;
};
} // namespace testing
