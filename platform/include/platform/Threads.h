#pragma once

// Threads as waitable handles (signalled when the thread ends), thread priority, the
// multimedia scheduling class and the timer resolution. Raising a priority needs the
// real-time scheduling right here; without it the call fails with ERROR_ACCESS_DENIED and
// the thread runs on at its ordinary priority, which callers only trace.
//
// A multimedia task ("Pro Audio" and the like) runs SCHED_FIFO on the audio CPU (see
// platform::realtime below); THREAD_PRIORITY_TIME_CRITICAL is SCHED_FIFO above the tasks.
#include "platform/Handles.h"

#include <pthread.h>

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

// Real-time placement of the audio path. Every thread of a stream's path (the emulated
// kernel's clock and request threads, the completion of requests in the stand-in, the
// driver's event thread) runs SCHED_FIFO on one CPU: a wake-up that crosses CPUs costs an
// inter-processor interrupt (tens of microseconds on a virtual machine), one within a CPU a
// context switch. Priorities, highest first: the emulated clock (the hardware's interrupt),
// time-critical threads, the emulated kernel's request handling (below the threads that send
// the requests: a request is queued at once and handled once its sender waits, rather than
// preempting it), multimedia tasks.
namespace platform::realtime
{
    constexpr int emulatedClockPriority = 90;
    constexpr int timeCriticalPriority = 80;
    constexpr int emulatedRequestPriority = 76;
    constexpr int multimediaTaskPriority = 70; // AvSetMmThreadPriority moves it 2 per step

    // The audio CPU: KESTRANE_AUDIO_CPU when it names one this process may use, else the last
    // such CPU; -1 (no placement, priority only) when KESTRANE_AUDIO_CPU is "none".
    int audioCpu();

    // Moves the calling thread to SCHED_FIFO at this priority on the audio CPU. False (the
    // thread left as it was, the last error ERROR_ACCESS_DENIED) without the right to.
    bool enter (int priority);

    // The calling thread's SCHED_FIFO priority as these calls set it; 0 for an ordinary thread.
    int currentPriority();

    // Lends the calling thread's real-time priority and placement to another thread of the
    // process that works for it (the thread that completes its requests), unless that one has
    // as much already. Returns the priority the other thread has now.
    int lendTo (pthread_t thread, int threadPriority);
} // namespace platform::realtime
