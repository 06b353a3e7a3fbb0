#pragma once

namespace orbisel
{
/** Makes the loss of the X server a request to quit, which the application carries out in
    order, instead of the end the X library gives it (exit status 1 at once, from inside the
    call that found the connection broken). After the loss every call on the display returns
    at once without reaching a server, so the shut-down's few window calls do no harm (their
    requests wait in the X library's buffer, which the paint scheduler no longer fills). Call on the
    message thread once the framework runs; does nothing without an X display. */
void quitInOrderWhenTheDisplayIsLost();

/** Whether the X server was lost: the program then ends with status 1. */
bool wasTheDisplayLost();
} // namespace orbisel
