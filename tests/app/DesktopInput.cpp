// Kept apart from the framework's headers: Xlib's macros clash with its names.
#include "DesktopInput.h"

#define CATCH_CONFIG_EXTERNAL_INTERFACES
#include <catch2/catch.hpp>

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace apptest
{
namespace
{
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }

    /** Without a window manager some window properties name atoms that do not exist. The
        framework ignores such errors only inside an application; Xlib's default handler would
        end the run. */
    struct XErrorListener : Catch::TestEventListenerBase
    {
        using TestEventListenerBase::TestEventListenerBase;

        void testRunStarting (const Catch::TestRunInfo&) override
        {
            XSetErrorHandler (ignoreXError);
        }
    };
} // namespace

CATCH_REGISTER_LISTENER (XErrorListener)

bool clickAt (juce::Point<int> screenPosition)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool hasXTest = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);

    if (hasXTest)
    {
        XTestFakeMotionEvent (display, -1, screenPosition.x, screenPosition.y, CurrentTime);
        XTestFakeButtonEvent (display, Button1, True, CurrentTime);
        XTestFakeButtonEvent (display, Button1, False, CurrentTime);
        XSync (display, False);
    }

    XCloseDisplay (display);
    return hasXTest;
}
} // namespace apptest
