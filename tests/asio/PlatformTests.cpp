// Stand-ins the drivers need beyond device I/O: named mutexes and thread handles.
#include "AsioTestSupport.h"

#include <platform/Events.h>
#include <platform/LastError.h>
#include <platform/Mutex.h>
#include <platform/Threads.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Checks mutexes, thread handles and thread priorities through the Win32-style calls the drivers
// use. Exclusion between processes needs a second process, so the program spawns itself with one
// hidden test case selected and drives it over two pipes: a command line goes in, and a line
// starting with "mutex " comes back. Both sides must agree on the command words, that prefix, the
// environment variable and the mutex name. The holder carries out its commands one after another
// on one thread, so ownership lasts from one command to the next, and a "take" that has to wait
// holds up whatever is sent after it.
extern char** environ;

TEST_CASE ("A named mutex is one object, owned by one thread at a time and recursively")
{
    asio_test::TestEnvironment environment;
    HANDLE first = CreateMutexA (nullptr, FALSE, "asio-test-frames");
    REQUIRE (first != nullptr);
    CHECK (GetLastError() == ERROR_SUCCESS);
    // TRUE asks for ownership at creation, but the name already exists, so the request has no
    // effect. The counts below depend on that: only the two waits add to the ownership.
    HANDLE second = CreateMutexA (nullptr, TRUE, "asio-test-frames");
    REQUIRE (second != nullptr);
    CHECK (GetLastError() == ERROR_ALREADY_EXISTS);

    CHECK (WaitForSingleObject (first, 0) == WAIT_OBJECT_0);
    CHECK (WaitForSingleObject (second, 0) == WAIT_OBJECT_0); // the owner may take it again

    // Each call uses a new thread, which tries without waiting and then releases. If the try
    // succeeded, the release gives the mutex back, so the state is the same afterwards; if it
    // timed out, the release comes from a thread that owns nothing and must be refused.
    auto tryFromOtherThread = [] (HANDLE mutex) {
        DWORD result = 0;
        BOOL released = TRUE;
        std::thread ([&] { result = WaitForSingleObject (mutex, 0); released = ReleaseMutex (mutex); }).join();
        return std::pair { result, released };
    };
    CHECK (tryFromOtherThread (second) == std::pair<DWORD, BOOL> { WAIT_TIMEOUT, FALSE });

    // Both handles work on one count: two waits made it 2, this release leaves 1, the next leaves
    // 0, and the third is refused.
    CHECK (ReleaseMutex (first) == TRUE);
    CHECK (tryFromOtherThread (second).first == WAIT_TIMEOUT); // still held once
    CHECK (ReleaseMutex (second) == TRUE);
    CHECK (ReleaseMutex (second) == FALSE);

    // Free again: another thread can take it and give it back.
    CHECK (tryFromOtherThread (first) == std::pair<DWORD, BOOL> { WAIT_OBJECT_0, TRUE });

    // Unnamed mutexes are separate objects.
    HANDLE a = CreateMutexA (nullptr, TRUE, nullptr);
    // This thread owns a from its creation, so if the two shared one object, the other thread's
    // try on b would time out as well.
    HANDLE b = CreateMutexA (nullptr, FALSE, nullptr);
    CHECK (tryFromOtherThread (b).first == WAIT_OBJECT_0);
    CHECK (tryFromOtherThread (a).first == WAIT_TIMEOUT);
    for (HANDLE handle : { first, second, a, b })
        CloseHandle (handle);
}

namespace
{
// The tests and the holder process meet only because both open this same name.
constexpr const char* frameMutexName = "343714AA-B0D8-4A51-AFBD-3BB26C8343E1";

// This test program run again as another process that holds the frame mutex on command.
class MutexHolder
{
public:
    MutexHolder()
    {
        int toChild[2], fromChild[2];
        // With O_CLOEXEC the child keeps just the copies made by dup2 below. Had it inherited the
        // write end of its own input, it would never see end of file there.
        REQUIRE (::pipe2 (toChild, O_CLOEXEC) == 0);
        REQUIRE (::pipe2 (fromChild, O_CLOEXEC) == 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fromChild[1], STDOUT_FILENO);
        // On Linux this path leads to the running program's own file, so the test needs no
        // knowledge of where it was built.
        char program[] = "/proc/self/exe";
        char test[] = "[.mutex-holder]";
        // The second argument is a Catch2 filter: it selects the one hidden case by its tag.
        char* argv[] = { program, test, nullptr };
        ::setenv ("KESTRANE_TEST_MUTEX_HOLDER", "1", 1);
        // The variable is set just around the spawn: the child gets it through environ, and this
        // process does not keep it.
        const int spawned = ::posix_spawn (&pid, program, &actions, nullptr, argv, environ);
        ::unsetenv ("KESTRANE_TEST_MUTEX_HOLDER");
        posix_spawn_file_actions_destroy (&actions);
        ::close (toChild[0]);
        ::close (fromChild[1]);
        // The child's ends are closed here by now. If the write end of its output stayed open,
        // reading would not report end of file after the child died.
        input = toChild[1];
        output = ::fdopen (fromChild[0], "r");
        REQUIRE (spawned == 0);
    }

    // Returns only when the child has ended, so a mutex handle it held open is closed by then.
    // "quit" matches no command and so ends the child's loop, as does the end of its input. The
    // output pipe is closed last because the child may still print its test report.
    ~MutexHolder()
    {
        // A child already collected has left the pipe without a reader, and writing to it would
        // raise SIGPIPE.
        if (! reaped)
            (void) ! ::write (input, "quit\n", 5);
        ::close (input);
        if (! reaped)
        {
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        std::fclose (output);
    }

    // Sends a command and returns the holder's answer line. Asserts nothing, so that other
    // threads may ask too (Catch2's assertions belong to the test's thread).
    std::string ask (const std::string& command)
    {
        // Neither "<not sent>" nor "<ended>" is a text the holder sends, so a broken connection
        // shows up as a failed comparison.
        return tell (command) ? answer() : "<not sent>";
    }

    // Sends without waiting for an answer, which "die" needs because it gives none. True means the
    // whole line went out: "take" is 4 characters and 5 bytes with the newline that ends the
    // command.
    bool tell (const std::string& command)
    {
        return ::write (input, (command + "\n").c_str(), command.size() + 1) == static_cast<ssize_t> (command.size() + 1);
    }

    // Blocks until an answer line comes or the pipe closes. From "mutex held\n" it returns "held".
    std::string answer()
    {
        char line[64] {};
        while (std::fgets (line, sizeof (line), output) != nullptr)
            if (std::strncmp (line, "mutex ", 6) == 0) // Catch2's own output may come between
                return std::string (line + 6, std::strcspn (line + 6, "\n"));
        return "<ended>";
    }

    // Whether the holder ended (after "die").
    bool ended()
    {
        int status = 0;
        // Blocks until the child is gone, so call it only after "die" was sent.
        reaped = ::waitpid (pid, &status, 0) == pid;
        return reaped;
    }

private:
    pid_t pid = -1;
    // Set once waitpid has collected the child. From then on the pid may not be waited for again,
    // and the destructor skips both "quit" and the wait.
    bool reaped = false;
    int input = -1;
    FILE* output = nullptr;
};
} // namespace

// The other side of MutexHolder; hidden, so it runs only when named.
TEST_CASE ("Holds the frame mutex as another process", "[.mutex-holder]")
{
    // Without the variable the case passes at once; someone who selects the tag by hand would
    // otherwise be left waiting on standard input.
    if (std::getenv ("KESTRANE_TEST_MUTEX_HOLDER") == nullptr)
        return;
    HANDLE mutex = CreateMutexA (nullptr, FALSE, frameMutexName);
    REQUIRE (mutex != nullptr);
    auto say = [] (const char* text) {
        std::printf ("mutex %s\n", text);
        // Standard output is a pipe here and therefore fully buffered. Without the flush the
        // answer would stay in this process while the asker blocks.
        std::fflush (stdout);
    };
    char line[64];
    while (std::fgets (line, sizeof (line), stdin) != nullptr)
    {
        const std::string command (line, std::strcspn (line, "\n"));
        // "take" waits as long as needed, while "try" answers at once. Both report "held" for
        // WAIT_OBJECT_0 alone, so an abandoned mutex would read as "failed" or "busy". _Exit runs
        // no destructors and skips the CloseHandle below, which is what makes "die" differ from
        // "quit".
        if (command == "take")
            say (WaitForSingleObject (mutex, INFINITE) == WAIT_OBJECT_0 ? "held" : "failed");
        else if (command == "try")
            say (WaitForSingleObject (mutex, 0) == WAIT_OBJECT_0 ? "held" : "busy");
        else if (command == "release")
            say (ReleaseMutex (mutex) ? "released" : "not owner");
        else if (command == "die")
            std::_Exit (0); // ends holding whatever it holds
        else
            break;
    }
    CloseHandle (mutex);
}

TEST_CASE ("A named mutex excludes other processes, and one that ends holding it leaves it abandoned")
{
    asio_test::TestEnvironment environment;
    HANDLE mutex = CreateMutexA (nullptr, FALSE, frameMutexName);
    REQUIRE (mutex != nullptr);
    // Catch2 runs the body again for each innermost section, so each one starts with its own
    // holder process.
    MutexHolder other;

    SECTION ("held there: not here, until released there, and then the other way round")
    {
        REQUIRE (other.ask ("take") == "held");
        CHECK (WaitForSingleObject (mutex, 0) == WAIT_TIMEOUT);

        // A release there reaches waiters here with no notice from that process, for a wait on
        // this mutex alone and for a wait on several objects.
        HANDLE event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
        std::string releaseAnswer;
        // The delay gives this thread time to be blocked in the wait before the release comes. The
        // answer is only stored there and is checked here after the join.
        std::thread release ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            releaseAnswer = other.ask ("release");
        });
        // The event is never set, so the wait can end only through the mutex at index 1, giving
        // WAIT_OBJECT_0 + 1. The 10 seconds turn a missed wake-up into a failure instead of a
        // hang.
        const HANDLE both[] = { event, mutex };
        CHECK (WaitForMultipleObjects (2, both, FALSE, 10000) == WAIT_OBJECT_0 + 1);
        release.join();
        CHECK (releaseAnswer == "released");
        // The wait must have made this process the owner, not merely have returned. Asking is
        // possible again because the other thread, which used the same pipes, has been joined.
        CHECK (other.ask ("try") == "busy");
        CHECK (ReleaseMutex (mutex) == TRUE);

        REQUIRE (other.ask ("take") == "held");
        std::string laterAnswer;
        std::thread later ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            laterAnswer = other.ask ("release");
        });
        CHECK (WaitForSingleObject (mutex, 10000) == WAIT_OBJECT_0);
        later.join();
        CHECK (laterAnswer == "released");
        CHECK (ReleaseMutex (mutex) == TRUE);
        CloseHandle (event);
    }

    SECTION ("a wait for all that times out leaves the mutex free for the other process")
    {
        HANDLE never = CreateEventA (nullptr, TRUE, FALSE, nullptr);
        const HANDLE both[] = { mutex, never };
        // The mutex is free and the event is not, so the wait must take neither. Had it kept the
        // mutex, the holder's try would answer "busy".
        CHECK (WaitForMultipleObjects (2, both, TRUE, 20) == WAIT_TIMEOUT);
        CHECK (other.ask ("try") == "held");
        CHECK (other.ask ("release") == "released");
        CloseHandle (never);
    }

    SECTION ("an owner that ends without releasing")
    {
        SECTION ("before the wait")
        {
            REQUIRE (other.ask ("take") == "held");
            other.tell ("die");
            // Waiting for the process to end makes sure the mutex is already abandoned when the
            // wait below begins.
            REQUIRE (other.ended());
            CHECK (WaitForSingleObject (mutex, 10000) == WAIT_ABANDONED_0);
        }
        SECTION ("while this process waits")
        {
            REQUIRE (other.ask ("take") == "held");
            bool ended = false;
            std::thread die ([&] {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                // Waits for the end only if the command went out; otherwise the child would live
                // on and this thread would block.
                ended = other.tell ("die") && other.ended();
            });
            CHECK (WaitForSingleObject (mutex, 10000) == WAIT_ABANDONED_0);
            die.join();
            CHECK (ended);
        }
        // Abandoned is still owned, and works as before once released.
        CHECK (WaitForSingleObject (mutex, 0) == WAIT_OBJECT_0);
        // The abandoned wait counted once and the wait just above once more, so two releases
        // succeed and the third is refused.
        CHECK (ReleaseMutex (mutex) == TRUE);
        CHECK (ReleaseMutex (mutex) == TRUE);
        CHECK (ReleaseMutex (mutex) == FALSE);
    }
    CloseHandle (mutex);
}

TEST_CASE ("A named mutex's file goes when the last process that has it closes it")
{
    asio_test::TestEnvironment environment;
    const std::filesystem::path file = platform::namedMutexFile (frameMutexName);
    const auto folder = file.parent_path();

    HANDLE mutex = CreateMutexA (nullptr, FALSE, frameMutexName);
    REQUIRE (mutex != nullptr);
    CHECK (std::filesystem::exists (file));

    SECTION ("alone: at once, with its folder")
    {
        CloseHandle (mutex);
        CHECK_FALSE (std::filesystem::exists (file));
        CHECK_FALSE (std::filesystem::exists (folder));
    }

    SECTION ("shared: only once the other process closed it too, and a new one still excludes")
    {
        // Optional, so that the holder can be ended in the middle of the section.
        std::optional<MutexHolder> other;
        other.emplace();
        // "try" fails at once if the mutex is unexpectedly held, where "take" would hang. The
        // answer also proves that the holder has opened the mutex before this process closes it.
        REQUIRE (other->ask ("try") == "held");
        CloseHandle (mutex);
        CHECK (std::filesystem::exists (file));

        // A handle opened now shares the word the other process holds.
        mutex = CreateMutexA (nullptr, FALSE, frameMutexName);
        // A separate new mutex would have been free, so the timeout shows that the reopened handle
        // joined the existing one.
        CHECK (WaitForSingleObject (mutex, 0) == WAIT_TIMEOUT);
        CHECK (other->ask ("release") == "released");
        CloseHandle (mutex);
        // The holder has released the mutex but still has its handle open, and it is the open
        // handle that keeps the file.
        CHECK (std::filesystem::exists (file));

        other.reset(); // closes its handle and ends
        CHECK_FALSE (std::filesystem::exists (file));
        CHECK_FALSE (std::filesystem::exists (folder));
    }

    SECTION ("a process that ended without closing does not keep the file")
    {
        {
            MutexHolder other;
            REQUIRE (other.ask ("take") == "held");
            other.tell ("die");
            REQUIRE (other.ended());
        }
        CHECK (WaitForSingleObject (mutex, 10000) == WAIT_ABANDONED_0);
        CHECK (ReleaseMutex (mutex) == TRUE);
        // The dead process never closed its handle, yet this close must count as the last one.
        CloseHandle (mutex);
        CHECK_FALSE (std::filesystem::exists (file));
    }
}

TEST_CASE ("A thread handle is signalled when the thread ends and keeps its exit code")
{
    // The gate keeps the thread alive until SetEvent, so the checks for a running thread cannot
    // race with its end. It is closed only after the thread that waits on it has ended.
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
    // Runs on a thread of its own so that the test's thread keeps its priority. That thread is
    // blocked in join meanwhile, so only one thread makes assertions at a time.
    std::thread ([] {
        DWORD index = 0;
        CHECK (AvSetMmThreadCharacteristicsA ("No Such Task", &index) == nullptr);
        // Whether the raise is permitted depends on the machine, so both outcomes pass, but a
        // refusal must carry ERROR_ACCESS_DENIED.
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
        // A refused raise must leave the priority normal, which also requires that the revert
        // above restored it.
        CHECK (GetThreadPriority (GetCurrentThread()) == (raised ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_NORMAL));
        CHECK (SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_NORMAL) == TRUE);
        CHECK (timeBeginPeriod (10) == TIMERR_NOERROR);
        CHECK (timeEndPeriod (10) == TIMERR_NOERROR);
    })
        .join();
}
