/*
 * Checks the event, wait, handle and last-error functions of the platform headers against Win32
 * semantics. Most waits use a zero timeout, so they merely probe the state of an event, and a
 * successful probe of an automatic event also resets it. The order of the waits is therefore part
 * of each test.
 */
#include "platform/Events.h"
#include "platform/LastError.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <thread>

TEST_CASE ("Events: manual reset stays set, automatic reset releases one wait")
{
    struct Case
    {
        BOOL manual;
        DWORD secondWait;
    };
    // The test body runs once per case. The first successful wait resets the automatic event, so
    // its second wait times out, while the manual event satisfies both.
    const auto c = GENERATE (Case { TRUE, WAIT_OBJECT_0 }, Case { FALSE, WAIT_TIMEOUT });

    HANDLE event = CreateEventA (nullptr, c.manual, FALSE, nullptr);
    REQUIRE (event != nullptr);
    CHECK (WaitForSingleObject (event, 0) == WAIT_TIMEOUT);
    REQUIRE (SetEvent (event));
    CHECK (WaitForSingleObject (event, 0) == WAIT_OBJECT_0);
    CHECK (WaitForSingleObject (event, 0) == c.secondWait);
    REQUIRE (ResetEvent (event));
    CHECK (WaitForSingleObject (event, 0) == WAIT_TIMEOUT);
    CHECK (CloseHandle (event));
}

TEST_CASE ("Events: wait-any names the signalled handle, wait-all takes every signal together")
{
    // The first two events reset automatically; the third is manual.
    HANDLE events[3] = { CreateEventA (nullptr, FALSE, FALSE, nullptr),
                         CreateEventA (nullptr, FALSE, FALSE, nullptr),
                         CreateEventA (nullptr, TRUE, FALSE, nullptr) };

    SetEvent (events[1]);
    CHECK (WaitForMultipleObjects (3, events, FALSE, 0) == WAIT_OBJECT_0 + 1);
    // The previous wait reset events[1], so nothing is signalled any more.
    CHECK (WaitForMultipleObjects (3, events, FALSE, 0) == WAIT_TIMEOUT);

    // All but one set: a wait for all must not consume the automatic ones.
    SetEvent (events[0]);
    SetEvent (events[2]);
    CHECK (WaitForMultipleObjects (3, events, TRUE, 0) == WAIT_TIMEOUT);
    SetEvent (events[1]);
    // events[0] was not set again since the failed wait, so success here shows that the failed
    // wait left it signalled.
    CHECK (WaitForMultipleObjects (3, events, TRUE, 0) == WAIT_OBJECT_0);
    CHECK (WaitForSingleObject (events[0], 0) == WAIT_TIMEOUT);
    CHECK (WaitForSingleObject (events[2], 0) == WAIT_OBJECT_0);

    for (auto e : events)
        CloseHandle (e);
}

TEST_CASE ("Events: a waiting thread wakes when another thread sets the event")
{
    HANDLE event = CreateEventA (nullptr, FALSE, FALSE, nullptr);
    // Starts at a value other than WAIT_OBJECT_0, so the check passes only if the waiter stored
    // its result.
    std::atomic<DWORD> result { 12345 };
    std::thread waiter ([&] { result = WaitForSingleObject (event, INFINITE); });
    // This may run before the waiter starts waiting; the event stays set until a wait takes it, so
    // either order works.
    SetEvent (event);
    waiter.join();
    CHECK (result == WAIT_OBJECT_0);
    CloseHandle (event);
}

TEST_CASE ("Handles: closed or unknown handles fail with ERROR_INVALID_HANDLE")
{
    HANDLE event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    REQUIRE (CloseHandle (event));

    // Clears the error first, so the code checked below must come from the failed CloseHandle.
    SetLastError (0);
    CHECK_FALSE (CloseHandle (event));
    CHECK (GetLastError() == ERROR_INVALID_HANDLE);
    CHECK_FALSE (SetEvent (event));
    CHECK (WaitForSingleObject (event, 0) == WAIT_FAILED);
    CHECK (GetLastError() == ERROR_INVALID_HANDLE);
}

TEST_CASE ("Last error is per thread")
{
    SetLastError (ERROR_BUSY);
    // Starts at 1 so that the 0 checked below must have been read on the new thread, whose last
    // error starts out clear.
    DWORD seenOnOtherThread = 1;
    std::thread ([&] { seenOnOtherThread = GetLastError(); }).join();
    CHECK (seenOnOtherThread == 0);
    CHECK (GetLastError() == ERROR_BUSY);
}
