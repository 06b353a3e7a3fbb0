#pragma once

#include <memory>

namespace orbisel
{
/** Watches the desktop's system tray on a connection to the X server of its own: whether a tray
    manager holds the tray's selection of the default screen, and when that changes. A tray that
    starts announces itself (a MANAGER message to the root window); one that ends destroys the
    window that held the selection. Both are events, so nothing is asked while nothing changes.

    The owner makes the event loop call readEvents whenever the descriptor can be read. Message
    thread only. */
class SystemTrayWatch
{
public:
    SystemTrayWatch();
    ~SystemTrayWatch();

    SystemTrayWatch (const SystemTrayWatch&) = delete;
    SystemTrayWatch& operator= (const SystemTrayWatch&) = delete;

    /** The connection's descriptor; -1 without a display. */
    int getDescriptor() const;

    /** Whether a tray is there to dock icons; false without a display. */
    bool isTrayRunning() const;

    /** Takes every event the X server has sent; true when the tray changed since the last call
        (it ended, one started, or another took its place), so icons are docked again. */
    bool readEvents();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace orbisel
