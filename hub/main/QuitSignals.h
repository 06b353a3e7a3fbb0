#pragma once

namespace orbisel
{
/** Turns SIGINT and SIGTERM into the system's request to quit, as a session ending is on the
    desktop: the running application hears `systemRequestedQuit` on the message thread and shuts
    down in order. A second signal ends the process at once (a shutdown that hangs can still be
    stopped). Call once, from main, before the framework starts. */
void installQuitSignalHandlers();
} // namespace orbisel
