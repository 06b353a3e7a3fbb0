// Kept apart from the framework's headers: Xlib's macros clash with its names.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

/** Without a window manager some window properties name atoms that do not exist; Xlib's
    default handler would end the run. */
void ignoreXErrors()
{
    XSetErrorHandler (ignoreXError);
}
