#pragma once

#include "platform/Handles.h"

// Events with manual or automatic reset, and waiting on one or several waitable handles.
HANDLE CreateEventA (LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent (HANDLE event);
BOOL ResetEvent (HANDLE event);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForSingleObject (HANDLE handle, DWORD milliseconds);

// waitAll false: returns WAIT_OBJECT_0 + the index of the first signalled handle.
// waitAll true: returns WAIT_OBJECT_0 once every handle is signalled at the same time.
DWORD WaitForMultipleObjects (DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
