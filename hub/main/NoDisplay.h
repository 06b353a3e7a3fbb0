#pragma once

namespace orbisel
{
/** Whether the X display the framework will open can be opened. When it cannot, says so in one
    line on stderr, with what to do. Call before the framework starts: without a display it
    makes the main window on none and crashes. */
bool canOpenTheDisplay();
} // namespace orbisel
