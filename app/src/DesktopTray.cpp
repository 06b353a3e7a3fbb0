#include "DesktopTray.h"

// Apart from the framework's headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

#include <string>

namespace orbisel
{
bool isSystemTrayRunning()
{
    // A connection of its own: the framework's is not ours to use, and this is asked rarely.
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
    const auto selection = XInternAtom (display, name.c_str(), False);
    const auto running = XGetSelectionOwner (display, selection) != None;
    XCloseDisplay (display);
    return running;
}
} // namespace orbisel
