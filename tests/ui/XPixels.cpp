// Kept apart from the framework's headers: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace uitest
{
/** The pixels of `area` of a native window as the X server holds them, read by a client of
    its own as a screenshot tool reads them: opaque 0xffRRGGBB, row by row. Empty when the
    window cannot be read (gone, or not viewable). */
std::vector<std::uint32_t> readFromServer (unsigned long window, int x, int y, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return pixels;

    if (auto* image = XGetImage (display, window, x, y, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap))
    {
        pixels.reserve (static_cast<size_t> (width * height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back (0xff000000u | static_cast<std::uint32_t> (XGetPixel (image, column, row) & 0xffffffu));
        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return pixels;
}
} // namespace uitest

namespace uitest
{
/** Reads one column of a window from the X server again and again on a thread and a
    connection of its own, until `stop` holds: each reading is one request, which the server
    answers whole, between the requests of other programs. */
std::vector<std::vector<std::uint32_t>> sampleColumn (unsigned long window, int x, int height, const std::atomic<bool>& stop)
{
    std::vector<std::vector<std::uint32_t>> samples;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return samples;

    while (! stop.load())
    {
        auto* image = XGetImage (display, window, x, 0, 1, static_cast<unsigned> (height), AllPlanes, ZPixmap);
        if (image == nullptr)
            break;

        std::vector<std::uint32_t> column;
        column.reserve (static_cast<size_t> (height));
        for (int row = 0; row < height; ++row)
            column.push_back (0xff000000u | static_cast<std::uint32_t> (XGetPixel (image, 0, row) & 0xffffffu));
        XDestroyImage (image);
        samples.push_back (std::move (column));
    }

    XCloseDisplay (display);
    return samples;
}
} // namespace uitest
