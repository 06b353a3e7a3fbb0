#include "DesktopTray.h"

// Apart from the framework's headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

#include <string>
#include <utility>

namespace orbisel
{
struct SystemTrayWatch::Connection
{
    Display* display = nullptr;
    Window root = 0;
    Atom selection = 0;
    Atom manager = 0;
    Window owner = 0;
    bool changed = false;

    /** Takes the selection's owner now and hears when its window goes. */
    void followOwner()
    {
        // Held, so the owner cannot go between the question and the subscription.
        XGrabServer (display);
        const auto current = XGetSelectionOwner (display, selection);

        if (current != None)
            XSelectInput (display, current, StructureNotifyMask);

        XUngrabServer (display);
        XFlush (display);

        if (current != owner)
            changed = true;

        owner = current;
    }
};

SystemTrayWatch::SystemTrayWatch()
    : connection (std::make_unique<Connection>())
{
    auto& c = *connection;
    c.display = XOpenDisplay (nullptr);

    if (c.display == nullptr)
        return;

    const auto screen = DefaultScreen (c.display);
    const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (screen);
    c.root = RootWindow (c.display, screen);
    c.selection = XInternAtom (c.display, name.c_str(), False);
    c.manager = XInternAtom (c.display, "MANAGER", False);

    // A tray that starts announces itself to the root window's structure listeners.
    XSelectInput (c.display, c.root, StructureNotifyMask);
    c.followOwner();
    c.changed = false;
}

SystemTrayWatch::~SystemTrayWatch()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

int SystemTrayWatch::getDescriptor() const
{
    return connection->display != nullptr ? ConnectionNumber (connection->display) : -1;
}

bool SystemTrayWatch::isTrayRunning() const
{
    return connection->owner != None;
}

bool SystemTrayWatch::readEvents()
{
    auto& c = *connection;

    if (c.display == nullptr)
        return false;

    // XPending reads the descriptor; the loop also takes what followOwner's round trip queued.
    while (XPending (c.display) > 0)
    {
        XEvent event;
        XNextEvent (c.display, &event);

        const auto trayStarted = event.type == ClientMessage && event.xclient.window == c.root && event.xclient.message_type == c.manager
                                 && static_cast<Atom> (event.xclient.data.l[1]) == c.selection;
        const auto trayEnded = event.type == DestroyNotify && event.xdestroywindow.window == c.owner;

        if (trayStarted || trayEnded)
        {
            // A tray taking over from another is a change too, though a tray is there all along.
            if (trayStarted && static_cast<Window> (event.xclient.data.l[2]) != c.owner)
                c.changed = true;

            c.followOwner();
        }
    }

    return std::exchange (c.changed, false);
}
} // namespace orbisel
