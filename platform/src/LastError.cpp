/*
 * Keeps one last-error code per thread, starting as ERROR_SUCCESS, and provides a sleep in
 * milliseconds.
 */
#include "platform/LastError.h"
#include "platform/Sleep.h"

#include <chrono>
#include <thread>

namespace
{
    thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError (DWORD error)
{
    lastError = error;
}

void Sleep (DWORD milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}
