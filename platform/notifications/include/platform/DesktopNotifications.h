#pragma once

// Desktop notifications: the balloon a tray icon shows on Windows. The framework shows none on
// Linux, so the balloon goes to the desktop's notification service (org.freedesktop.Notifications
// on the session bus) with the same title, message and picture.
//
// Threads: show and close may be called on any thread and return at once. A worker thread of
// this library talks to the bus, one request after the other in call order, so a slow or
// missing service never blocks the caller. Where no service answers, the worker writes a trace
// line and drops the request. At exit the worker finishes what was asked before it stops, so a
// notification closed while the program ends does leave the screen.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::notifications
{
    /** Straight (not premultiplied) 8-bit RGBA, rows top to bottom without padding. */
    struct Image
    {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;

        bool isValid() const noexcept
        {
            return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t> (width) * static_cast<std::size_t> (height) * 4;
        }
    };

    struct Notification
    {
        std::string appName;
        std::string title;
        std::string message; // plain text; escaped where the service reads markup
        Image image;         // sent only when valid
    };

    /** Names one shown notification in this process; 0 names none. */
    using Handle = std::uint64_t;

    /** Queues the notification and returns its handle. */
    Handle show (Notification notification);

    /** Queues the removal of a notification shown before; a handle of 0, or of a notification that
        the service never took or has closed already, changes nothing. */
    void close (Handle handle);

    /** Blocks until the worker has handled every request made before the call. */
    void flush();

    /** What a recorder sees. */
    struct Event
    {
        enum class Kind
        {
            shown,
            closed
        };

        Kind kind = Kind::shown;
        Handle handle = 0;
        Notification notification; // empty for `closed`
    };

    /** Replaces the bus (tests): show and close call the recorder at once, on the caller's thread.
        An empty function restores the bus. */
    void setRecorder (std::function<void (const Event&)> recorder);

    /** Where trace lines go, on the worker thread (default: stderr). An empty function restores
        the default. */
    void setTraceHandler (std::function<void (const std::string&)> handler);
} // namespace platform::notifications
