/*
 * Finds, clicks, unmaps and reads windows through Xlib, and probes the X server over a raw socket.
 * A caller looks up a window id by title and passes it to the click, unmap or capture call, all
 * over the one connection the constructor opens. A window may vanish between two calls, so X
 * errors are swallowed and each call judges by what Xlib returns. Click and unmap end in a sync,
 * so the server has handled their requests by the time they return.
 */
#include "XWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace apptest
{
namespace
{
    ::Display* asDisplay (void* display)
    {
        return static_cast<::Display*> (display);
    }

    // A program that closes its window while we walk the tree makes our calls fail: not an
    // error for a test that only looks.
    int ignoreErrors (::Display*, XErrorEvent*)
    {
        // Xlib ignores this value; what counts is returning at all, as the default handler ends
        // the process.
        return 0;
    }

    // The framework writes the title as UTF-8 text, which XFetchName does not read.
    bool isTitled (::Display* display, Window window, const std::string& title)
    {
        XTextProperty name {};
        if (XGetWMName (display, window, &name) == 0 || name.value == nullptr)
            return false;
        // The text is copied by its stated length before Xlib's buffer is freed.
        const std::string text (reinterpret_cast<const char*> (name.value), name.nitems);
        XFree (name.value);
        return text == title;
    }

    bool isMapped (::Display* display, Window window)
    {
        XWindowAttributes attributes {};
        // IsViewable also needs every ancestor mapped, so a window inside an unmapped frame does
        // not count.
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    std::vector<Window> childrenOf (::Display* display, Window window)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        // The list is null for a window without children, so a childless window and a failed query
        // both give an empty result.
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            result.assign (children, children + count);
            XFree (children);
        }
        return result;
    }
} // namespace

XDisplay::XDisplay()
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        throw std::runtime_error ("no X display: the test runs under Xvfb");
    // The handler holds for the whole process, not just this connection, and stays after the
    // display is closed.
    XSetErrorHandler (ignoreErrors);
}

XDisplay::~XDisplay()
{
    XCloseDisplay (asDisplay (display));
}

std::vector<unsigned long> XDisplay::findWindows (const std::string& title)
{
    auto* x = asDisplay (display);
    XSync (x, False);
    std::vector<unsigned long> found;
    for (auto window : childrenOf (x, DefaultRootWindow (x)))
    {
        if (! isMapped (x, window))
            continue;
        // A match is not searched further: a frame with the same title as the window inside it is
        // listed once, as the frame.
        if (isTitled (x, window, title))
            found.push_back (window);
        else
            for (auto child : childrenOf (x, window))
                if (isMapped (x, child) && isTitled (x, child, title))
                    found.push_back (child);
    }
    return found;
}

bool XDisplay::click (unsigned long window, int x, int y)
{
    auto* display = asDisplay (this->display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) == 0)
        return false;

    Window child = 0;
    int screenX = 0, screenY = 0;
    // XTest moves the pointer in root coordinates: point (10, 20) of a window whose origin is at
    // (100, 50) becomes (110, 70).
    if (XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &screenX, &screenY, &child) == 0)
        return false;

    // Released a while after the press, as a hand does: the pressed button has been drawn by
    // then (a release before that makes the framework flash it from a timer).
    constexpr unsigned long heldMs = 150;
    XTestFakeMotionEvent (display, -1, screenX, screenY, CurrentTime);
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XTestFakeButtonEvent (display, Button1, False, heldMs);
    XSync (display, False);
    return true;
}

bool XDisplay::unmap (unsigned long window)
{
    auto* x = asDisplay (display);
    XWindowAttributes attributes {};
    // XUnmapWindow does not report a missing window, so this query tells whether it is there.
    if (XGetWindowAttributes (x, window, &attributes) == 0)
        return false;
    XUnmapWindow (x, window);
    XSync (x, False);
    return true;
}

std::optional<XDisplay::Pixels> XDisplay::capture (unsigned long window)
{
    auto* x = asDisplay (display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (x, window, &attributes) == 0)
        return {};
    // The server refuses this for a window that is not viewable or lies partly off the screen,
    // which ends as a null image.
    auto* image = XGetImage (x, window, 0, 0, static_cast<unsigned> (attributes.width), static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    Pixels pixels;
    pixels.width = attributes.width;
    pixels.height = attributes.height;
    pixels.argb.reserve (static_cast<size_t> (pixels.width * pixels.height));
    // Row by row, the order Pixels::at relies on. The alpha is forced opaque: 0x00123456 is stored
    // as 0xFF123456.
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            pixels.argb.push_back (0xFF000000u | static_cast<std::uint32_t> (XGetPixel (image, x, y) & 0xFFFFFFu));
    XDestroyImage (image);
    return pixels;
}

bool canOpenDisplay (const std::string& name)
{
    auto* opened = XOpenDisplay (name.c_str());
    if (opened == nullptr)
        return false;
    XCloseDisplay (opened);
    return true;
}

bool keepsConnectingClientWhenLastLeaves()
{
    using namespace std::chrono_literals;

    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || name[0] != ':')
        throw std::runtime_error ("no local X display: the test runs under Xvfb");

    // Held in an optional so that it can be closed midway, while the raw socket is still open.
    std::optional<XDisplay> last;
    last.emplace();

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The number after the colon names the socket: ":7" and ":7.0" both give /tmp/.X11-unix/X7.
    std::snprintf (address.sun_path, sizeof (address.sun_path), "/tmp/.X11-unix/X%d", std::atoi (name + 1));
    const int connecting = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connecting < 0 || ::connect (connecting, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        if (connecting >= 0)
            ::close (connecting);
        throw std::runtime_error (std::string ("cannot connect to ") + address.sun_path + ": " + std::strerror (errno));
    }

    // The server takes the connection in; it sends nothing until the client speaks.
    std::this_thread::sleep_for (200ms);
    last.reset();

    pollfd watched { connecting, POLLIN, 0 };
    char byte = 0;
    // A timeout means the connection was kept. Readable with nothing to read, or a read error,
    // means the server closed it.
    const bool dropped = ::poll (&watched, 1, 1500) > 0 && ::read (connecting, &byte, 1) <= 0;
    ::close (connecting);
    return ! dropped;
}
} // namespace apptest
