/*
 * Probes for an X display by opening a connection and closing it at once, before the framework
 * depends on one. The name comes from DISPLAY or a fallback, and it also selects which of two
 * messages explains a failure.
 */
#include "NoDisplay.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace orbisel
{
bool canOpenTheDisplay()
{
    const char* const named = std::getenv ("DISPLAY");
    // An empty DISPLAY counts as unset, so DISPLAY="" probes ":0.0" and gets the second message.
    const bool isNamed = named != nullptr && *named != '\0';
    // The framework's own choice without DISPLAY, and its second try after a first failure.
    const char* const name = isNamed ? named : ":0.0";

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (auto* display = XOpenDisplay (name))
        {
            // The connection was only a probe and is not handed on, so it must be closed here.
            XCloseDisplay (display);
            return true;
        }
    }

    if (isNamed)
        std::fprintf (stderr,
                      "Orbisel Hub: cannot open the X display \"%s\" that DISPLAY names; set DISPLAY to a display that runs, "
                      "or unset it and start the Hub with scripts/run.sh, which runs it under Xvfb\n",
                      name);
    else
        std::fprintf (stderr,
                      "Orbisel Hub: no X display: DISPLAY is not set and no X server answers at :0; set DISPLAY, "
                      "or start the Hub with scripts/run.sh, which runs it under Xvfb\n");
    return false;
}
} // namespace orbisel
