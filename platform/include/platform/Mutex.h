#pragma once

// Mutexes as waitable handles: owned by one thread at a time, recursively, taken through
// WaitForSingleObject/WaitForMultipleObjects and given back with ReleaseMutex. A named
// mutex is one object for every handle created or opened under its name in this process,
// and excludes the named mutexes of that name in other processes of the same user (and the
// same device-interface directory) through a lock file in "<device-interface directory>.mutexes".
#include "platform/Handles.h"

#include <string>

// Creates the mutex, or opens the existing one of that name (the last error is then
// ERROR_ALREADY_EXISTS and initialOwner is ignored).
HANDLE CreateMutexA (LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);

// ERROR_NOT_OWNER (288) when the calling thread does not own the mutex.
BOOL ReleaseMutex (HANDLE mutex);

namespace platform
{
    // The lock file behind a named mutex (another process holds it while owning the mutex).
    std::string namedMutexLockFile (const std::string& name);
} // namespace platform
