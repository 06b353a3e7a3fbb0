// Kept apart from the framework's headers: Xlib's macros clash with its names.
#include "testing/XInput.h"

#define CATCH_CONFIG_EXTERNAL_INTERFACES
#include <catch2/catch.hpp>

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>
#include <vector>

namespace testing
{
namespace
{
    // Returning at all is what matters: Xlib ignores the value and carries on, and the caller sees
    // a failure only through the result of its own call.
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }

    /** Without a window manager some window properties name atoms that do not exist. The
        framework ignores such errors only inside an application; Xlib's default handler would
        end the run. */
    struct IgnoreXErrors : Catch::TestEventListenerBase
    {
        using TestEventListenerBase::TestEventListenerBase;

        void testRunStarting (const Catch::TestRunInfo&) override
        {
            // The handler holds for the whole process, so setting it once before the first test
            // covers connections opened later.
            XSetErrorHandler (ignoreXError);
        }
    };

    KeySym symbolOf (XKeyboard::Modifier modifier)
    {
        switch (modifier)
        {
            case XKeyboard::Modifier::shift:
                return XK_Shift_L;
            case XKeyboard::Modifier::control:
                return XK_Control_L;
            case XKeyboard::Modifier::alt:
                return XK_Alt_L;
        }

        return NoSymbol;
    }
} // namespace

CATCH_REGISTER_LISTENER (IgnoreXErrors)

namespace
{
    /** Runs `send` on a connection of its own with XTEST, and waits until the display has
        taken what it sent. */
    template <typename Send>
    bool withXTest (Send&& send)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        const bool hasXTest = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);

        // Without the extension nothing is sent, and the caller gets false, as it does without a
        // display.
        if (hasXTest)
        {
            send (display);
            XSync (display, False);
        }

        XCloseDisplay (display);
        return hasXTest;
    }
} // namespace

// Moves the pointer first, so that the press and release land on the given point; screen -1 means
// the one the pointer is on. True means that the display took the events, not that a window
// reacted to them.
bool clickAt (int screenX, int screenY)
{
    return withXTest ([&] (Display* display) {
        XTestFakeMotionEvent (display, -1, screenX, screenY, CurrentTime);
        XTestFakeButtonEvent (display, Button1, True, CurrentTime);
        XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    });
}

// Leaves the button down, for example for a drag. The display holds that state, not the
// connection, so releaseButton() can end it from a connection of its own.
bool pressAt (int screenX, int screenY)
{
    return withXTest ([&] (Display* display) {
        XTestFakeMotionEvent (display, -1, screenX, screenY, CurrentTime);
        XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    });
}

// Releases wherever the pointer is by then; it does not move it.
bool releaseButton()
{
    return withXTest ([] (Display* display) { XTestFakeButtonEvent (display, Button1, False, CurrentTime); });
}

struct XKeyboard::Connection
{
    Display* display = nullptr;
    bool xtest = false;
};

// A missing display fails the test at once, while a missing XTEST is only noted for isAvailable().
// When REQUIRE throws here the destructor does not run, so the destructor can count on an open
// display.
XKeyboard::XKeyboard()
    : connection (std::make_unique<Connection>())
{
    connection->display = XOpenDisplay (nullptr);
    REQUIRE (connection->display != nullptr);

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    connection->xtest = XTestQueryExtension (connection->display, &eventBase, &errorBase, &major, &minor) != False;
}

XKeyboard::~XKeyboard()
{
    XCloseDisplay (connection->display);
}

bool XKeyboard::isAvailable() const noexcept
{
    return connection->xtest;
}

namespace
{
    // Searches depth first, testing a window before its children, and returns 0 if no name
    // matches. Going down the whole tree also finds a window that a window manager has put inside
    // a frame.
    Window findNamed (Display* display, Window window, const char* name)
    {
        // The framework names its windows in UTF-8, which XFetchName does not read.
        XTextProperty property {};
        bool matches = false;

        if (XGetWMName (display, window, &property) != 0 && property.value != nullptr)
        {
            // Compares lengths first, so "Log" does not match "Login" and memcmp() stays within
            // both texts.
            matches = property.nitems == std::strlen (name) && std::memcmp (property.value, name, property.nitems) == 0;
            XFree (property.value);
        }

        if (matches)
            return window;

        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = findNamed (display, children[i], name);

            // Xlib allocates the list, and leaves the pointer null for a window without children.
            if (children != nullptr)
                XFree (children);
        }

        return found;
    }
} // namespace

// The window's number travels as a pointer value that must not be dereferenced; null means that
// nothing was found.
void* XKeyboard::findWindow (const char* name)
{
    auto* display = connection->display;
    return reinterpret_cast<void*> (findNamed (display, DefaultRootWindow (display), name));
}

// Key events go to the focused window, so this comes before press(). The sync makes the display
// handle the change before the call returns.
void XKeyboard::focus (void* nativeWindow)
{
    XSetInputFocus (connection->display, reinterpret_cast<Window> (nativeWindow), RevertToParent, CurrentTime);
    XSync (connection->display, False);
}

// Sends a whole key stroke, with the modifiers around it. Holding control and shift with XK_a
// gives control down, shift down, a down, a up, shift up, control up.
void XKeyboard::press (const std::vector<Modifier>& held, unsigned long keySymbol)
{
    REQUIRE (connection->xtest);
    auto* display = connection->display;

    const auto send = [display] (KeySym symbol, bool down) {
        // XTEST takes key codes, not symbols, so the symbol must exist in the current keyboard
        // layout. The code does not say whether shift is needed: a capital letter needs
        // Modifier::shift in `held`.
        const auto code = XKeysymToKeycode (display, symbol);
        REQUIRE (code != 0);
        XTestFakeKeyEvent (display, code, down ? True : False, CurrentTime);
    };

    for (const auto modifier : held)
        send (symbolOf (modifier), true);

    send (static_cast<KeySym> (keySymbol), true);
    send (static_cast<KeySym> (keySymbol), false);

    for (auto it = held.rbegin(); it != held.rend(); ++it)
        send (symbolOf (*it), false);

    XSync (display, False);
}
//==============================================================================
struct SystemTrayStandIn::Connection
{
    Display* display = nullptr;
    // Owns the tray selection and becomes the parent of docked icons; it stays 0 when no display
    // could be opened.
    Window window = 0;
};

// Becomes the system tray of the default screen by owning its selection, "_NET_SYSTEM_TRAY_S0" for
// screen 0, and then announces itself. Without a display it returns early and docks nothing.
SystemTrayStandIn::SystemTrayStandIn()
    : connection (std::make_unique<Connection>())
{
    auto& c = *connection;
    c.display = XOpenDisplay (nullptr);

    if (c.display == nullptr)
        return;

    const auto screen = DefaultScreen (c.display);
    const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (screen);
    const auto selection = XInternAtom (c.display, name.c_str(), False);
    // This window is never mapped here, so icons docked in it do not become viewable.
    c.window = XCreateSimpleWindow (c.display, RootWindow (c.display, screen), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (c.display, selection, c.window, CurrentTime);
    // XSetSelectionOwner reports no result of its own, so the owner is read back to see whether
    // the claim took effect.
    running = XGetSelectionOwner (c.display, selection) == c.window;

    if (running)
    {
        XEvent announcement {};
        announcement.xclient.type = ClientMessage;
        announcement.xclient.window = RootWindow (c.display, screen);
        announcement.xclient.message_type = XInternAtom (c.display, "MANAGER", False);
        announcement.xclient.format = 32;
        announcement.xclient.data.l[0] = CurrentTime;
        announcement.xclient.data.l[1] = static_cast<long> (selection);
        announcement.xclient.data.l[2] = static_cast<long> (c.window);
        // Sent to the root window for clients that started before the tray and watch for a new one
        // there; they learn the selection and its owner from the message.
        XSendEvent (c.display, RootWindow (c.display, screen), False, StructureNotifyMask, &announcement);
    }

    XSync (c.display, False);
}

SystemTrayStandIn::~SystemTrayStandIn()
{
    // The connection's end destroys the owner, which gives the selection up, and the server
    // puts the docked icons back on the screen.
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

// Handles the requests that have arrived so far and returns the running total over all calls, not
// the number docked by this one.
int SystemTrayStandIn::dockRequestedIcons()
{
    auto& c = *connection;

    if (c.display == nullptr)
        return docked;

    const auto opcode = XInternAtom (c.display, "_NET_SYSTEM_TRAY_OPCODE", False);

    // XPending does not wait for events, so the loop ends once the queue is empty, where
    // XNextEvent alone would block.
    while (XPending (c.display) > 0)
    {
        XEvent event;
        XNextEvent (c.display, &event);

        // data.l[1] 0 is a dock request; l[2] the icon's window.
        if (event.type != ClientMessage || event.xclient.message_type != opcode || event.xclient.data.l[1] != 0)
            continue;

        const auto icon = static_cast<Window> (event.xclient.data.l[2]);
        XReparentWindow (c.display, icon, c.window, 0, 0);
        // Without the save set, the icon would be destroyed with its new parent when this
        // connection closes.
        XAddToSaveSet (c.display, icon);
        XMapWindow (c.display, icon);
        ++docked;
    }

    XSync (c.display, False);
    return docked;
}

// Tells an icon back on the screen from a docked one: it must be viewable, which needs its
// ancestors mapped too, and a direct child of the root. A window inside a window manager's frame
// therefore gives false.
bool isMappedAtTopLevel (void* nativeWindow)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    const auto window = reinterpret_cast<Window> (nativeWindow);
    XWindowAttributes attributes {};
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    // A window that is gone is not mapped (the error is ignored).
    const auto mapped = XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
                        && XQueryTree (display, window, &root, &parent, &children, &count) != 0 && parent == root;

    // Still null if an earlier test failed and the tree was not queried.
    if (children != nullptr)
        XFree (children);

    XCloseDisplay (display);
    return mapped;
}
} // namespace testing
