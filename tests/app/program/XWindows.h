#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace apptest
{
/** The X display of $DISPLAY, as another program on the desktop sees it. */
class XDisplay
{
public:
    XDisplay();
    ~XDisplay();

    XDisplay (const XDisplay&) = delete;
    XDisplay& operator= (const XDisplay&) = delete;

    /** The mapped top-level windows titled `title` (children of the root, as without a
        window manager, or one level below a frame). */
    std::vector<unsigned long> findWindows (const std::string& title);

    struct Pixels
    {
        int width = 0, height = 0;
        std::vector<std::uint32_t> argb; // row by row

        std::uint32_t at (int x, int y) const
        {
            return argb[static_cast<size_t> (y * width + x)];
        }
    };

    /** Clicks the first mouse button at a point of the window, as a person would (XTest): the
        button is held for 150 ms. False when the display has no XTest or the window is gone.
        The pointer stays there. */
    bool click (unsigned long window, int x, int y);

    /** Unmaps the window, as a desktop does when it minimises it. False when it is gone. */
    bool unmap (unsigned long window);

    /** The window's pixels as the screen shows them; empty when it cannot be read. */
    std::optional<Pixels> capture (unsigned long window);

private:
    void* display = nullptr;
};

/** Whether an X display of that name (":7") can be opened from here. */
bool canOpenDisplay (const std::string& name);

/** Whether the X server of $DISPLAY keeps a client that is still connecting when the last
    client it has taken in leaves. A server that resets then drops it: the next test's display,
    opened as the last one closes, would fail now and then. Throws when it cannot be asked. */
bool keepsConnectingClientWhenLastLeaves();
} // namespace apptest
