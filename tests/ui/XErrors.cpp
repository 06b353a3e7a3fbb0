// Kept apart from the framework's headers: Xlib's macros clash with its names.
#include <X11/Xlib.h>

namespace uitest
{
namespace
{
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }
} // namespace

/** Without a window manager some window properties name atoms that do not exist. The framework
    ignores such errors only inside an application; Xlib's default handler would end the run. */
void ignoreXErrors()
{
    XSetErrorHandler (ignoreXError);
}

/** A left click at `x`, `y` in `window`, sent by a client of its own, which waits until the
    display has taken it: whatever the window's program asks of the display after this
    returns, its reply comes behind the click. */
bool clickFromAnotherClient (unsigned long window, int x, int y)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    XEvent event {};
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow (display);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;

    event.type = ButtonPress;
    auto sent = XSendEvent (display, window, False, ButtonPressMask, &event) != 0;
    event.type = ButtonRelease;
    event.xbutton.state = Button1Mask;
    sent = XSendEvent (display, window, False, ButtonReleaseMask, &event) != 0 && sent;
    XSync (display, False);
    XCloseDisplay (display);
    return sent;
}

/** Maps or unmaps `window` from a client of its own, as a desktop does when it minimises a
    window and restores it, and waits until the display has done it. */
bool setMappedFromAnotherClient (unsigned long window, bool mapped)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    if (mapped)
        XMapWindow (display, window);
    else
        XUnmapWindow (display, window);

    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace uitest
