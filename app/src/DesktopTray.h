#pragma once

namespace orbisel
{
/** Whether the desktop has a system tray that takes icons (a tray manager holds the tray's
    selection on the default screen). False without a display. */
bool isSystemTrayRunning();
} // namespace orbisel
