#pragma once

#include <initializer_list>
#include <memory>

namespace supporttest
{
/** Key presses as a person makes them: the X server generates the events (XTEST) and sends
    them to the window with the input focus, where the framework reads them like any other. */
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

    /** Holds the modifiers down in order, presses and releases the key, then lets the modifiers
        go in reverse order. The key is a Latin-1 key symbol (its character: '=', '-', 'a'). */
    void press (std::initializer_list<Modifier> modifiers, unsigned long keySymbol);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace supporttest
