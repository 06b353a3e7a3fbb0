#pragma once

// Mutexes as waitable handles: owned by one thread at a time, recursively, taken through
// WaitForSingleObject/WaitForMultipleObjects and given back with ReleaseMutex. A named
// mutex is one object for every handle created or opened under its name in this process,
// and excludes the named mutexes of that name in other processes of the same user (and the
// same device-interface directory) through a word shared in a file of
// "<device-interface directory>.mutexes"; the file, and the folder once empty, go when the
// last process that has the mutex closes it. The word is a priority-inheriting futex: a
// real-time waiter lends its priority to the owner, in whatever process. An owner that ends
// without releasing leaves the mutex abandoned: the next wait takes it and returns
// WAIT_ABANDONED_0 (plus the handle's index).
#include "platform/Handles.h"

#include <string>

// Creates the mutex, or opens the existing one of that name (the last error is then
// ERROR_ALREADY_EXISTS and initialOwner is ignored).
HANDLE CreateMutexA (LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);

// ERROR_NOT_OWNER (288) when the calling thread does not own the mutex.
BOOL ReleaseMutex (HANDLE mutex);

namespace platform
{
    // The file that holds a named mutex's shared word.
    std::string namedMutexFile (const std::string& name);
} // namespace platform
