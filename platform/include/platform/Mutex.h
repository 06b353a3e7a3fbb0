#pragma once

// Mutexes as waitable handles: owned by one thread at a time, recursively, taken through
// WaitForSingleObject/WaitForMultipleObjects and given back with ReleaseMutex. A named
// mutex is one object for every handle created or opened under its name in this process.
#include "platform/Handles.h"

// Creates the mutex, or opens the existing one of that name (the last error is then
// ERROR_ALREADY_EXISTS and initialOwner is ignored).
HANDLE CreateMutexA (LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);

// ERROR_NOT_OWNER (288) when the calling thread does not own the mutex.
BOOL ReleaseMutex (HANDLE mutex);
