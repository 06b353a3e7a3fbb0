/*
 * Provides the Windows thread, multimedia-task and timer-period calls on top of POSIX threads. A
 * new thread is detached and shares a Thread object with its handle; when its routine returns, it
 * stores the exit code and wakes the waiters under waitLock(). Priority calls act on the calling
 * thread, whose real-time priority is remembered in a thread-local value so that lendTo can raise
 * another thread to it. Joining a multimedia task saves the old scheduling and CPU set, and
 * reverting on the same thread puts them back.
 */
#include "platform/Threads.h"

#include "platform/Events.h"
#include "platform/LastError.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform
{
    namespace
    {
        class Thread final : public HandleObject
        {
        public:
            bool isWaitable() const override { return true; }
            // Acquiring takes nothing away, so a finished thread satisfies every later wait on it
            // as well.
            Acquired tryAcquire() override { return finished ? Acquired::yes : Acquired::no; }

            bool finished = false; // guarded by waitLock()
            DWORD exitCode = STILL_ACTIVE;
        };

        // The calling thread's multimedia task: the scheduling and placement it had before joining.
        class MmTask final : public HandleObject
        {
        public:
            pthread_t thread {};
            int policy = SCHED_OTHER;
            sched_param parameters {};
            cpu_set_t cpus {};
            int realtimePriority = 0;
        };

        HANDLE const currentThreadPseudoHandle = reinterpret_cast<HANDLE> (static_cast<std::intptr_t> (-2));

        thread_local int currentPriority = THREAD_PRIORITY_NORMAL;
        // The SCHED_FIFO priority this thread last gave itself, 0 when it has none; a priority
        // lent by another thread does not show here.
        thread_local int currentRealtimePriority = 0;

        // Sets the calling thread's scheduling; real-time policies need the right to use them.
        bool schedule (int policy, int priority)
        {
            sched_param parameters {};
            parameters.sched_priority = priority;
            const int error = pthread_setschedparam (pthread_self(), policy, &parameters);
            if (error != 0)
            {
                SetLastError (error == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
                return false;
            }
            currentRealtimePriority = policy == SCHED_FIFO ? priority : 0;
            return true;
        }

        // Picks the CPU for real-time threads, or -1 for no placement. With CPUs 0 to 7 allowed,
        // KESTRANE_AUDIO_CPU=3 gives 3 and "none" gives -1; unset, 12 or 3x falls through to the
        // highest allowed one, 7.
        int findAudioCpu()
        {
            cpu_set_t allowed;
            CPU_ZERO (&allowed);
            if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
                return -1;
            if (const char* chosen = std::getenv ("KESTRANE_AUDIO_CPU"); chosen != nullptr && *chosen != 0)
            {
                if (std::strcmp (chosen, "none") == 0)
                    return -1;
                char* end = nullptr;
                const long cpu = std::strtol (chosen, &end, 10);
                if (*end == 0 && cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET (static_cast<int> (cpu), &allowed))
                    return static_cast<int> (cpu);
            }
            for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
                if (CPU_ISSET (cpu, &allowed))
                    return cpu;
            return -1;
        }

        bool placeOnAudioCpu (pthread_t thread)
        {
            const int cpu = realtime::audioCpu();
            // Having no audio CPU counts as success, and the thread keeps its CPU set.
            if (cpu < 0)
                return true;
            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (cpu, &one);
            return pthread_setaffinity_np (thread, sizeof (one), &one) == 0;
        }
    } // namespace
} // namespace platform

HANDLE CreateThread (LPSECURITY_ATTRIBUTES, std::size_t, LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags, LPDWORD threadId)
{
    // A suspended start is refused, because the thread made below begins to run at once.
    if (routine == nullptr || (flags & CREATE_SUSPENDED) != 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<platform::Thread>();
    std::atomic<DWORD> id { 0 };
    std::atomic<bool> idKnown { false };
    try
    {
        std::thread ([state, routine, parameter, &id, &idKnown] {
            id = GetCurrentThreadId();
            idKnown = true;
            idKnown.notify_one();
            const DWORD code = routine (parameter);
            // Exit code, flag and wake-up go under one lock: a waiter tests the flag under it too,
            // so it either sees the flag or is already listed to be woken. The captured state
            // keeps the object alive even if the handle is closed first.
            std::lock_guard<std::mutex> lock (platform::waitLock());
            state->exitCode = code;
            state->finished = true;
            platform::wakeWaiters (*state);
        })
            .detach();
    }
    catch (const std::system_error&)
    {
        SetLastError (ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Blocks until the new thread has stored its id, which it reads for itself, so *threadId is
    // filled on return.
    idKnown.wait (false);
    if (threadId != nullptr)
        *threadId = id;
    return platform::makeHandle (state);
}

BOOL GetExitCodeThread (HANDLE handle, LPDWORD exitCode)
{
    auto thread = platform::lookupHandleAs<platform::Thread> (handle);
    if (thread == nullptr || exitCode == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The ending thread writes the code under this lock; until then it reads as STILL_ACTIVE.
    std::lock_guard<std::mutex> lock (platform::waitLock());
    *exitCode = thread->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD> (::syscall (SYS_gettid));
}

HANDLE GetCurrentThread()
{
    return platform::currentThreadPseudoHandle;
}

BOOL SetThreadPriority (HANDLE thread, int priority)
{
    // Only the pseudo-handle is accepted, because schedule acts on the calling thread and the
    // remembered level is thread-local.
    if (thread != platform::currentThreadPseudoHandle)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool done = false;
    // Going from time-critical to an ordinary level also leaves SCHED_FIFO: the second branch sets
    // SCHED_OTHER with 0, the one priority that policy takes.
    if (priority == THREAD_PRIORITY_TIME_CRITICAL)
        done = platform::schedule (SCHED_FIFO, platform::realtime::timeCriticalPriority);
    else if (priority >= THREAD_PRIORITY_IDLE && priority <= THREAD_PRIORITY_HIGHEST)
        done = platform::schedule (SCHED_OTHER, 0); // niceness is per process here; the level is only remembered
    else
        SetLastError (ERROR_INVALID_PARAMETER);
    // A refused change keeps the old level, so GetThreadPriority reports the last one granted.
    if (done)
        platform::currentPriority = priority;
    return done ? TRUE : FALSE;
}

int GetThreadPriority (HANDLE thread)
{
    return thread == platform::currentThreadPseudoHandle ? platform::currentPriority : 0x7FFFFFFF;
}

HANDLE AvSetMmThreadCharacteristicsA (LPCSTR taskName, LPDWORD taskIndex)
{
    static const char* const tasks[] = { "Audio", "Capture", "Distribution", "Games", "Playback", "Pro Audio", "Window Manager" };
    bool known = false;
    for (const char* task : tasks)
        known = known || (taskName != nullptr && std::strcmp (task, taskName) == 0);
    if (! known)
    {
        SetLastError (1552); // ERROR_INVALID_TASK_NAME
        return nullptr;
    }
    auto task = std::make_shared<platform::MmTask>();
    task->thread = pthread_self();
    // Must be read before enter, which replaces the scheduling, the CPU set and the remembered
    // priority.
    pthread_getschedparam (task->thread, &task->policy, &task->parameters);
    pthread_getaffinity_np (task->thread, sizeof (task->cpus), &task->cpus);
    task->realtimePriority = platform::currentRealtimePriority;
    // On failure enter has set the last error, and it places the thread only after the scheduling
    // succeeded, so there is nothing to undo.
    if (! platform::realtime::enter (platform::realtime::multimediaTaskPriority))
        return nullptr;
    if (taskIndex != nullptr)
        *taskIndex = 1;
    return platform::makeHandle (task);
}

BOOL AvSetMmThreadPriority (HANDLE handle, AVRT_PRIORITY priority)
{
    auto task = platform::lookupHandleAs<platform::MmTask> (handle);
    if (task == nullptr || ! pthread_equal (task->thread, pthread_self()))
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Each step counts double: priority 1 runs two above the task's base and -1 two below.
    return platform::schedule (SCHED_FIFO, platform::realtime::multimediaTaskPriority + 2 * static_cast<int> (priority)) ? TRUE : FALSE;
}

BOOL AvRevertMmThreadCharacteristics (HANDLE handle)
{
    auto task = platform::lookupHandleAs<platform::MmTask> (handle);
    if (task == nullptr || ! pthread_equal (task->thread, pthread_self()))
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool done = pthread_setschedparam (task->thread, task->policy, &task->parameters) == 0
                      && pthread_setaffinity_np (task->thread, sizeof (task->cpus), &task->cpus) == 0;
    // Goes back to the value from before this task joined, which is itself real-time when tasks
    // are nested; they must therefore be reverted innermost first.
    if (done)
        platform::currentRealtimePriority = task->realtimePriority;
    // The handle goes whether or not restoring worked, so a task can be reverted only once.
    CloseHandle (handle);
    return done ? TRUE : FALSE;
}

UINT timeBeginPeriod (UINT milliseconds)
{
    return milliseconds == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

UINT timeEndPeriod (UINT milliseconds)
{
    return milliseconds == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

namespace platform::realtime
{
    int audioCpu()
    {
        // Chosen once, on the first call, from that thread's allowed CPUs; later changes of the
        // environment or the CPU set are not seen.
        static const int cpu = findAudioCpu();
        return cpu;
    }

    // Unlike schedule, this also moves the thread to the audio CPU.
    bool enter (int priority)
    {
        sched_param parameters {};
        parameters.sched_priority = priority;
        const int error = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters);
        if (error != 0)
        {
            SetLastError (error == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
            return false;
        }
        // Placement only helps; a CPU taken away meanwhile leaves the thread where it was.
        placeOnAudioCpu (pthread_self());
        currentRealtimePriority = priority;
        return true;
    }

    int currentPriority()
    {
        return currentRealtimePriority;
    }

    // Raises another thread to the caller's real-time priority and returns the priority to count
    // with afterwards. A caller at 10 lifts a thread from 4 to 10; a thread at 12 is left alone
    // and 12 comes back. The old value also comes back when the change is refused. A caller
    // without real-time priority has 0, so it lifts no thread given as 0 or more.
    int lendTo (pthread_t thread, int threadPriority)
    {
        const int priority = currentRealtimePriority;
        if (priority <= threadPriority)
            return threadPriority;
        sched_param parameters {};
        parameters.sched_priority = priority;
        if (pthread_setschedparam (thread, SCHED_FIFO, &parameters) != 0)
            return threadPriority;
        placeOnAudioCpu (thread);
        return priority;
    }
} // namespace platform::realtime
