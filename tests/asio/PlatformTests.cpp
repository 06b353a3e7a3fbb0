// Stand-ins the drivers need beyond device I/O: named mutexes and thread handles.
#include "AsioTestSupport.h"

#include <platform/Events.h>
#include <platform/LastError.h>
#include <platform/Mutex.h>
#include <platform/Threads.h>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

TEST_CASE ("A named mutex is one object, owned by one thread at a time and recursively")
{
    asio_test::TestEnvironment environment;
    HANDLE first = CreateMutexA (nullptr, FALSE, "asio-test-frames");
    REQUIRE (first != nullptr);
    CHECK (GetLastError() == ERROR_SUCCESS);
    HANDLE second = CreateMutexA (nullptr, TRUE, "asio-test-frames");
    REQUIRE (second != nullptr);
    CHECK (GetLastError() == ERROR_ALREADY_EXISTS);

    CHECK (WaitForSingleObject (first, 0) == WAIT_OBJECT_0);
    CHECK (WaitForSingleObject (second, 0) == WAIT_OBJECT_0); // the owner may take it again

    auto tryFromOtherThread = [] (HANDLE mutex) {
        DWORD result = 0;
        BOOL released = TRUE;
        std::thread ([&] { result = WaitForSingleObject (mutex, 0); released = ReleaseMutex (mutex); }).join();
        return std::pair { result, released };
    };
    CHECK (tryFromOtherThread (second) == std::pair<DWORD, BOOL> { WAIT_TIMEOUT, FALSE });

    CHECK (ReleaseMutex (first) == TRUE);
    CHECK (tryFromOtherThread (second).first == WAIT_TIMEOUT); // still held once
    CHECK (ReleaseMutex (second) == TRUE);
    CHECK (ReleaseMutex (second) == FALSE);

    // Free again: another thread can take it and give it back.
    CHECK (tryFromOtherThread (first) == std::pair<DWORD, BOOL> { WAIT_OBJECT_0, TRUE });

    // Unnamed mutexes are separate objects.
    HANDLE a = CreateMutexA (nullptr, TRUE, nullptr);
    HANDLE b = CreateMutexA (nullptr, FALSE, nullptr);
    CHECK (tryFromOtherThread (b).first == WAIT_OBJECT_0);
    CHECK (tryFromOtherThread (a).first == WAIT_TIMEOUT);
    for (HANDLE handle : { first, second, a, b })
        CloseHandle (handle);
}

TEST_CASE ("A named mutex excludes other processes through its lock file")
{
    asio_test::TestEnvironment environment;
    HANDLE mutex = CreateMutexA (nullptr, FALSE, "343714AA-B0D8-4A51-AFBD-3BB26C8343E1");
    REQUIRE (mutex != nullptr);

    // Another process holding the mutex holds its lock file.
    const int other = ::open (platform::namedMutexLockFile ("343714AA-B0D8-4A51-AFBD-3BB26C8343E1").c_str(), O_RDWR);
    REQUIRE (other >= 0);
    REQUIRE (::flock (other, LOCK_EX | LOCK_NB) == 0);
    CHECK (WaitForSingleObject (mutex, 0) == WAIT_TIMEOUT);

    // Its release reaches a waiter here without any notice from that process.
    std::thread release ([other] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); ::flock (other, LOCK_UN); });
    CHECK (WaitForSingleObject (mutex, 10000) == WAIT_OBJECT_0);
    release.join();

    // Now the other process must wait.
    CHECK (::flock (other, LOCK_EX | LOCK_NB) != 0);
    CHECK (ReleaseMutex (mutex) == TRUE);
    CHECK (::flock (other, LOCK_EX | LOCK_NB) == 0);
    ::close (other);
    CloseHandle (mutex);
}

TEST_CASE ("A thread handle is signalled when the thread ends and keeps its exit code")
{
    HANDLE gate = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread (
        nullptr, 0, [] (LPVOID gate) -> DWORD { WaitForSingleObject (gate, INFINITE); return 42; }, gate, 0, &id);
    REQUIRE (thread != nullptr);
    CHECK (id != 0);
    CHECK (id != GetCurrentThreadId());

    DWORD code = 0;
    CHECK (WaitForSingleObject (thread, 0) == WAIT_TIMEOUT);
    CHECK (GetExitCodeThread (thread, &code) == TRUE);
    CHECK (code == STILL_ACTIVE);

    SetEvent (gate);
    CHECK (WaitForSingleObject (thread, 10000) == WAIT_OBJECT_0);
    CHECK (GetExitCodeThread (thread, &code) == TRUE);
    CHECK (code == 42);
    CloseHandle (thread);
    CloseHandle (gate);
}

TEST_CASE ("Raising a thread's priority works or fails cleanly, and reverts")
{
    std::thread ([] {
        DWORD index = 0;
        CHECK (AvSetMmThreadCharacteristicsA ("No Such Task", &index) == nullptr);
        HANDLE task = AvSetMmThreadCharacteristicsA ("Pro Audio", &index);
        if (task == nullptr)
        {
            CHECK (GetLastError() == ERROR_ACCESS_DENIED);
        }
        else
        {
            CHECK (AvSetMmThreadPriority (task, AVRT_PRIORITY_HIGH) == TRUE);
            CHECK (AvRevertMmThreadCharacteristics (task) == TRUE);
        }
        const BOOL raised = SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        CHECK ((raised == TRUE || GetLastError() == ERROR_ACCESS_DENIED));
        CHECK (GetThreadPriority (GetCurrentThread()) == (raised ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_NORMAL));
        CHECK (SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_NORMAL) == TRUE);
        CHECK (timeBeginPeriod (10) == TIMERR_NOERROR);
        CHECK (timeEndPeriod (10) == TIMERR_NOERROR);
    })
        .join();
}
