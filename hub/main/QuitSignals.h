#pragma once

namespace orbisel
{
/** Turns SIGINT and SIGTERM into the system's request to quit, as a session ending is on the
    desktop: the running application hears `systemRequestedQuit` on the message thread and shuts
    down in order. A second signal ends the process at once, also while the application object
    is still being built and the message loop does not run yet (a start or a shutdown that hangs
    can still be stopped), except while a step that must not be cut runs (ForcedExit): then it
    ends the process once that step has ended or passed its deadline. Call after the framework has started: it takes SIGINT for a handler of
    its own, which only asks the message loop to quit. Calling again only installs the handlers
    again. */
void installQuitSignalHandlers();
} // namespace orbisel
