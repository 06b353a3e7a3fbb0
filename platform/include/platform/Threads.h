#pragma once

// Threads as waitable handles (signalled when the thread ends), thread priority, the
// multimedia scheduling class and the timer resolution. Raising a priority needs the
// real-time scheduling right here; without it the call fails with ERROR_ACCESS_DENIED and
// the thread runs on at its ordinary priority, which callers only trace.
#include "platform/Handles.h"

using LPTHREAD_START_ROUTINE = DWORD (*) (LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x4; // not supported: refused with ERROR_INVALID_PARAMETER
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

HANDLE CreateThread (LPSECURITY_ATTRIBUTES attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags, LPDWORD threadId);
BOOL GetExitCodeThread (HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();

// A pseudo handle meaning "the calling thread"; only the calling thread's priority can be set.
HANDLE GetCurrentThread();
BOOL SetThreadPriority (HANDLE thread, int priority);
int GetThreadPriority (HANDLE thread);

enum AVRT_PRIORITY
{
    AVRT_PRIORITY_VERYLOW = -2,
    AVRT_PRIORITY_LOW = -1,
    AVRT_PRIORITY_NORMAL = 0,
    AVRT_PRIORITY_HIGH = 1,
    AVRT_PRIORITY_CRITICAL = 2
};

// Joins the calling thread to a multimedia task ("Pro Audio", "Audio", ...): a handle for the
// two calls below, or null with the last error set.
HANDLE AvSetMmThreadCharacteristicsA (LPCSTR taskName, LPDWORD taskIndex);
BOOL AvSetMmThreadPriority (HANDLE task, AVRT_PRIORITY priority);
BOOL AvRevertMmThreadCharacteristics (HANDLE task);

constexpr UINT TIMERR_NOERROR = 0;
constexpr UINT TIMERR_NOCANDO = 97;

// The timer resolution is always fine here; the calls only check their argument.
UINT timeBeginPeriod (UINT milliseconds);
UINT timeEndPeriod (UINT milliseconds);
