/*
 * Exercises the client's Windows-style device calls against an InterfaceServer running in the same
 * process. A request made with DeviceIoControl travels over a Unix socket, or through the post box
 * where one is set up, to TestHandler, which answers it at once or parks it in held. The test then
 * replies, cancels, disconnects or closes, and checks what the waiting thread gets back. Acting on
 * a parked request needs waitForHeld first, since the request reaches the handler some time after
 * the client sent it.
 */
#include "TempDeviceDir.h"

#include "emulator/InterfaceServer.h"
#include "platform/DeviceIo.h"
#include "platform/Events.h"
#include "platform/LastError.h"
#include "platform/Sleep.h"
#include "testing/Eventually.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace di = platform::deviceinterface;

namespace
{
constexpr DWORD echoCode = 1;  // replies with the input bytes
constexpr DWORD holdCode = 2;  // kept until the test releases it
constexpr DWORD memfdCode = 3; // replies with a descriptor

// A handler whose held requests the test completes by hand.
class TestHandler : public emulator::RequestHandler
{
public:
    // Asked when a client opens the interface: 0 lets it in, and another value refuses it and
    // becomes the client's last error.
    std::uint32_t openResult() override
    {
        return refusal.load();
    }

    // Echo and descriptor requests are completed before this returns. A hold request is just
    // stored, and its client stays pending until the test uses the stored pointer or the request
    // is ended some other way.
    void handleRequest (const emulator::RequestPtr& request) override
    {
        switch (request->controlCode())
        {
            case echoCode:
                request->complete (request->input());
                break;
            case memfdCode:
            {
                // The handler closes its own descriptor once complete has been called, so the
                // client must be given one that stays usable after that.
                const int fd = ::memfd_create ("test", MFD_CLOEXEC);
                [[maybe_unused]] auto written = ::write (fd, "hello", 5);
                request->complete ({}, std::span<const int> (&fd, 1));
                ::close (fd);
                break;
            }
            case holdCode:
            {
                // Requests arrive on a different thread from the one that waits in waitForHeld, so
                // the list is changed and announced under the lock.
                std::lock_guard lock (mutex);
                held.push_back (request);
                changed.notify_all();
                break;
            }
            default:
                request->fail (emulator::wire::errorInvalidFunction);
        }
    }

    // The tests expect one call for a parked request that the client cancels, and one for a
    // request still pending when the client closes its handle.
    void requestEnded (const emulator::RequestPtr&) override
    {
        ++endedCount;
    }
    void connectionClosed() override
    {
        ++closedCount;
    }

    // Returns a copy of the list once it holds at least count requests, or whatever is there after
    // 30 seconds, so a caller that needs them checks the size. Nothing is taken out of held, so
    // count is the total since the test began: after one request, the next is awaited with 2.
    std::vector<emulator::RequestPtr> waitForHeld (std::size_t count)
    {
        std::unique_lock lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (30), [&] { return held.size() >= count; });
        return held;
    }

    // Atomic because the test changes it while the server may be asking for it.
    std::atomic<std::uint32_t> refusal { 0 };
    std::atomic<int> endedCount { 0 }, closedCount { 0 };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<emulator::RequestPtr> held;
};

struct Fixture
{
    // The order of the members matters. The folder must exist before socketPath is worked out from
    // it, and the server refers to the handler. Destruction runs backwards, so the server goes
    // first, while the handler and the folder are still there.
    TempDeviceDir dir;
    di::Location location { "{429A7462-F176-411E-8DA9-AE6C0A258098}", "dev0", "pal" };
    TestHandler handler;
    emulator::InterfaceServer server { di::socketPath (location), handler };
    std::string path = di::enumeratedPath (location);

    HANDLE open (DWORD disposition = OPEN_EXISTING)
    {
        return CreateFileA (path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, FILE_FLAG_OVERLAPPED, nullptr);
    }
};
} // namespace

TEST_CASE_METHOD (Fixture, "Opening: a valid handle, or the server's refusal as the last error")
{
    SECTION ("OPEN_ALWAYS succeeds and says the interface already existed")
    {
        // Clears the last error, so that ERROR_ALREADY_EXISTS below must come from this open and
        // not from an earlier call.
        SetLastError (0);
        HANDLE h = open (OPEN_ALWAYS);
        REQUIRE (h != INVALID_HANDLE_VALUE);
        CHECK (GetLastError() == ERROR_ALREADY_EXISTS);

        SECTION ("a second open is refused while the first is open, and allowed after closing")
        {
            // The handler would accept this open, as its refusal is 0; the sharing violation comes
            // from the first connection still being there.
            CHECK (open() == INVALID_HANDLE_VALUE);
            CHECK (GetLastError() == ERROR_SHARING_VIOLATION);
            CHECK (CloseHandle (h));
            h = open();
            CHECK (h != INVALID_HANDLE_VALUE);
        }
        CloseHandle (h);
    }

    SECTION ("busy refusals")
    {
        // The test case runs once for each code, to show that the handler's value reaches
        // GetLastError unchanged and that a refused open does not get in the way of the next one.
        const auto code = GENERATE (ERROR_BUSY, ERROR_GEN_FAILURE);
        handler.refusal = code;
        CHECK (open() == INVALID_HANDLE_VALUE);
        CHECK (GetLastError() == code);
        handler.refusal = 0;
        HANDLE h = open();
        CHECK (h != INVALID_HANDLE_VALUE);
        CloseHandle (h);
    }

    SECTION ("interfaces that do not exist")
    {
        // The class is right but nobody serves that instance. The second path names an ordinary
        // file that exists, and still is not found because it is not a device interface path.
        const auto missing = di::enumeratedPath ({ location.classGuid, "nobody", "pal" });
        CHECK (CreateFileA (missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE);
        CHECK (GetLastError() == ERROR_FILE_NOT_FOUND);
        CHECK (CreateFileA ("/etc/passwd", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE);
        CHECK (GetLastError() == ERROR_FILE_NOT_FOUND);
    }
}

TEST_CASE_METHOD (Fixture, "Overlapped requests complete in any order, each with its own bytes")
{
    HANDLE h = open();
    REQUIRE (h != INVALID_HANDLE_VALUE);

    std::uint8_t outputs[2][8] = {};
    OVERLAPPED records[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        // The event is manual-reset and starts out signalled, so the zero wait below can time out
        // only if DeviceIoControl has reset it.
        records[i].hEvent = CreateEventA (nullptr, TRUE, TRUE, nullptr);
        CHECK_FALSE (DeviceIoControl (h, holdCode, nullptr, 0, outputs[i], sizeof (outputs[i]), nullptr, &records[i]));
        CHECK (GetLastError() == ERROR_IO_PENDING);
        // Starting a request resets its event.
        CHECK (WaitForSingleObject (records[i].hEvent, 0) == WAIT_TIMEOUT);
    }

    auto held = handler.waitForHeld (2);
    REQUIRE (held.size() == 2);
    CHECK (held[0]->outputCapacity() == 8);

    DWORD bytes = 0;
    // A zero timeout on a pending request reports ERROR_IO_INCOMPLETE, while a timeout that runs
    // out reports WAIT_TIMEOUT. Neither ends the request, which is completed further down.
    CHECK_FALSE (GetOverlappedResultEx (h, &records[0], &bytes, 0, FALSE));
    CHECK (GetLastError() == ERROR_IO_INCOMPLETE);
    CHECK_FALSE (GetOverlappedResultEx (h, &records[0], &bytes, 20, FALSE));
    CHECK (GetLastError() == WAIT_TIMEOUT);

    const std::uint8_t second[] = { 9, 8, 7 };
    // The later request is answered first. Its three bytes must land in outputs[1] and signal its
    // own event, with records[0] still pending.
    held[1]->complete (second);
    CHECK (WaitForMultipleObjects (1, &records[1].hEvent, FALSE, 30000) == WAIT_OBJECT_0);
    REQUIRE (GetOverlappedResult (h, &records[1], &bytes, TRUE));
    CHECK (bytes == 3);
    CHECK (outputs[1][2] == 7);

    // More than the capacity is cut to it; an error status reaches the caller.
    const std::uint8_t tooMuch[12] = { 1 };
    // Twelve bytes are offered where eight fit. The reply is still accepted, and the count of 8
    // comes back although the call returns FALSE for the error status.
    CHECK (held[0]->reply (ERROR_BUSY, tooMuch));
    CHECK_FALSE (GetOverlappedResult (h, &records[0], &bytes, TRUE));
    CHECK (GetLastError() == ERROR_BUSY);
    CHECK (bytes == 8);

    for (auto& r : records)
        CloseHandle (r.hEvent);
    CloseHandle (h);
}

TEST_CASE_METHOD (Fixture, "Cancelling and closing end pending requests with ERROR_OPERATION_ABORTED")
{
    HANDLE h = open();
    REQUIRE (h != INVALID_HANDLE_VALUE);
    std::uint8_t output[4];
    OVERLAPPED record {};
    record.hEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    // Every section starts with this one request pending. The result is not looked at here, since
    // the sections check how the request ends.
    DeviceIoControl (h, holdCode, nullptr, 0, output, sizeof (output), nullptr, &record);
    auto held = handler.waitForHeld (1);

    SECTION ("CancelIoEx: the server is told and a late reply is dropped")
    {
        REQUIRE (CancelIoEx (h, &record));
        // Starts at 1 so that the 0 checked below must have been written by the call.
        DWORD bytes = 1;
        CHECK_FALSE (GetOverlappedResult (h, &record, &bytes, TRUE));
        CHECK (GetLastError() == ERROR_OPERATION_ABORTED);
        CHECK (bytes == 0);

        // The server sees the cancel; the handler's own reply then finds it ended.
        for (int i = 0; i < 3000 && server.cancelledRequests() == 0; ++i)
            Sleep (10);
        // The count shows that the cancel reached the server. After that the request has ended on
        // both sides: the handler's reply is turned down, and a second cancel finds nothing to
        // cancel.
        CHECK (server.cancelledRequests() == 1);
        CHECK_FALSE (held[0]->complete ({}));
        CHECK_FALSE (CancelIoEx (h, &record));
        CHECK (GetLastError() == ERROR_NOT_FOUND);

        // The handle still carries requests.
        std::uint8_t in[] = { 5, 6 };
        std::uint8_t out[2] = {};
        // This record has no event, so GetOverlappedResult has to be able to wait for the reply
        // without one.
        OVERLAPPED echo {};
        DeviceIoControl (h, echoCode, in, 2, out, 2, nullptr, &echo);
        DWORD echoed = 0;
        CHECK (GetOverlappedResult (h, &echo, &echoed, TRUE));
        CHECK (echoed == 2);
        CHECK (out[1] == 6);
        CloseHandle (h);
    }

    SECTION ("the server closing the connection")
    {
        server.disconnectAll();
        DWORD bytes = 0;
        CHECK_FALSE (GetOverlappedResult (h, &record, &bytes, TRUE));
        CHECK (GetLastError() == ERROR_OPERATION_ABORTED);
        // Checked without polling: the handler must have heard of the closing by the time the
        // client's wait has returned.
        CHECK (handler.closedCount == 1);
        // Later requests complete at once with an error.
        OVERLAPPED again {};
        // The event can be reused because the first request is over. On a dead connection an
        // overlapped request still says ERROR_IO_PENDING and reports the failure through its
        // record and event, whereas the synchronous call below returns the error directly.
        again.hEvent = record.hEvent;
        CHECK_FALSE (DeviceIoControl (h, echoCode, nullptr, 0, nullptr, 0, nullptr, &again));
        CHECK (GetLastError() == ERROR_IO_PENDING);
        CHECK_FALSE (GetOverlappedResultEx (h, &again, &bytes, 0, FALSE));
        CHECK (GetLastError() == ERROR_DEVICE_NOT_CONNECTED);
        CHECK (WaitForSingleObject (again.hEvent, 0) == WAIT_OBJECT_0);
        CHECK_FALSE (DeviceIoControl (h, echoCode, nullptr, 0, nullptr, 0, &bytes, nullptr));
        CHECK (GetLastError() == ERROR_DEVICE_NOT_CONNECTED);
        CloseHandle (h);
    }

    SECTION ("the client closing its handle")
    {
        CloseHandle (h);
        // The closed handle can no longer be asked for the result, so the event and the status in
        // the record are read instead.
        CHECK (WaitForSingleObject (record.hEvent, 30000) == WAIT_OBJECT_0);
        CHECK (record.Internal == ERROR_OPERATION_ABORTED);
        for (int i = 0; i < 3000 && handler.closedCount == 0; ++i)
            Sleep (10);
        // Read once closedCount has moved, so the pending request must be reported as ended before
        // the connection is reported as closed.
        CHECK (handler.endedCount == 1);
    }
    // Closed here for all sections, since each of them still uses the event after its own
    // CloseHandle or disconnect.
    CloseHandle (record.hEvent);
}

TEST_CASE_METHOD (Fixture, "Synchronous requests wait for the reply and yield to CancelSynchronousIo")
{
    HANDLE h = open();
    REQUIRE (h != INVALID_HANDLE_VALUE);

    std::uint8_t in[] = { 1, 2, 3, 4 };
    std::uint8_t out[4] = {};
    DWORD bytes = 0;
    // A null record makes the call wait for its reply even though the handle was opened with
    // FILE_FLAG_OVERLAPPED.
    CHECK (DeviceIoControl (h, echoCode, in, 4, out, 4, &bytes, nullptr));
    CHECK (bytes == 4);
    CHECK (out[3] == 4);

    // No case of the handler matches 99, so it takes the default branch and fails the request.
    CHECK_FALSE (DeviceIoControl (h, 99, nullptr, 0, nullptr, 0, &bytes, nullptr));
    CHECK (GetLastError() == ERROR_INVALID_FUNCTION);

    // Both start with values the checks below reject, so the thread must have stored its own.
    std::atomic<DWORD> error { 0 };
    std::atomic<BOOL> result { TRUE };
    std::thread waiter ([&] {
        std::uint8_t o[4];
        DWORD b = 0;
        result = DeviceIoControl (h, holdCode, nullptr, 0, o, 4, &b, nullptr);
        error = GetLastError();
    });
    // CancelSynchronousIo names a thread, not a request, so the waiter has to be inside its call
    // before the cancel is tried.
    handler.waitForHeld (1);
    // The request is registered before it is sent, so once held it can be cancelled.
    const BOOL cancelled = CancelSynchronousIo (reinterpret_cast<HANDLE> (waiter.native_handle()));
    waiter.join();
    CHECK (cancelled);
    CHECK_FALSE (result);
    CHECK (error == ERROR_OPERATION_ABORTED);
    CloseHandle (h);
}

TEST_CASE_METHOD (Fixture, "Replies can carry file descriptors")
{
    HANDLE h = open();
    REQUIRE (h != INVALID_HANDLE_VALUE);
    DWORD bytes = 0;
    REQUIRE (DeviceIoControl (h, memfdCode, nullptr, 0, nullptr, 0, &bytes, nullptr));
    // The descriptors do not count as reply bytes and are fetched separately. Taking them hands
    // them to the caller, who closes them, and leaves none for a second call.
    auto fds = platform::takeReceivedDescriptors (h);
    REQUIRE (fds.size() == 1);
    char text[6] = {};
    // Reads from offset 0 whatever the file position is; the handler's write left that at 5, the
    // end of the data.
    CHECK (::pread (fds[0], text, 5, 0) == 5);
    CHECK (std::string (text) == "hello");
    ::close (fds[0]);
    CHECK (platform::takeReceivedDescriptors (h).empty());
    CloseHandle (h);
}

namespace
{
// A server that takes hold and echo requests through its post box as well.
struct PostingFixture
{
    TempDeviceDir dir;
    di::Location location { "{429A7462-F176-411E-8DA9-AE6C0A258098}", "posting", "pal" };
    TestHandler handler;
    emulator::InterfaceServer server { di::socketPath (location), handler, { true, 0, { holdCode, echoCode } } };
    std::string path = di::enumeratedPath (location);
    // Opened after the server member has been built, so there is something to connect to. A failed
    // open shows up in the test's first check.
    HANDLE h = CreateFileA (path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);

    static constexpr int count = 24; // more than the box holds
    std::uint8_t outputs[count][4] {};
    OVERLAPPED records[count] {};

    // The handle is closed first, which ends the requests still pending; the events, records and
    // output buffers those requests use go away after that.
    ~PostingFixture()
    {
        CloseHandle (h);
        for (auto& record : records)
            if (record.hEvent != nullptr)
                CloseHandle (record.hEvent);
    }

    // An overlapped hold request carrying its number.
    void post (int i)
    {
        records[i].hEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr);
        auto number = static_cast<std::uint8_t> (i);
        CHECK_FALSE (DeviceIoControl (h, holdCode, &number, 1, outputs[i], sizeof (outputs[i]), nullptr, &records[i]));
        // Expected for all 24 posts, so a caller cannot tell from the result whether its request
        // still fitted in the box.
        CHECK (GetLastError() == ERROR_IO_PENDING);
    }

    std::vector<int> heldNumbers()
    {
        std::lock_guard lock (handler.mutex);
        std::vector<int> numbers;
        // A request without input is listed as -1, which can never equal a posted number and so
        // makes the comparison with upTo fail.
        for (auto& request : handler.held)
            numbers.push_back (request->input().empty() ? -1 : request->input()[0]);
        return numbers;
    }
};

// The numbers in the order they were posted: upTo (3) is 0, 1, 2.
std::vector<int> upTo (int count)
{
    std::vector<int> numbers (static_cast<std::size_t> (count));
    std::iota (numbers.begin(), numbers.end(), 0);
    return numbers;
}
} // namespace

TEST_CASE_METHOD (PostingFixture, "Posted requests reach the server in order, on its own period or at once when it is rung")
{
    REQUIRE (h != INVALID_HANDLE_VALUE);
    // The server lists a connection just after answering its open; only listed ones are looked at.
    REQUIRE (testing::eventually ([&] { return server.openConnections() == 1; }));

    SECTION ("a server that does not pick up on its own is rung for each post")
    {
        // The server's pick-up setting is left alone here, so each post must wake it; the test
        // waits for the handler since that happens on the server's side.
        post (0);
        post (1);
        CHECK (handler.waitForHeld (2).size() == 2);
        CHECK (heldNumbers() == upTo (2));
    }

    SECTION ("a server that picks up on its own finds the posts when it looks, and not before")
    {
        server.setPostsPickedUp (true);
        post (0);
        post (1);
        CHECK (heldNumbers().empty());
        // The list is compared right after this call without waiting, so pickUpPosted must have
        // handed over both requests, oldest first, before it returns.
        server.pickUpPosted();
        REQUIRE (heldNumbers() == upTo (2));

        // Completed like any other request.
        const std::uint8_t reply[] = { 7 };
        handler.held[1]->complete (reply);
        DWORD bytes = 0;
        REQUIRE (GetOverlappedResult (h, &records[1], &bytes, TRUE));
        CHECK ((bytes == 1 && outputs[1][0] == 7));
    }

    SECTION ("turned off, the server takes what was posted meanwhile")
    {
        server.setPostsPickedUp (true);
        post (0);
        // Switching off has to collect request 0 itself, because nobody rang for it while pick-up
        // was on; the check that follows does not wait. Request 1 comes after the switch and rings
        // again.
        server.setPostsPickedUp (false);
        CHECK (heldNumbers() == upTo (1));
        post (1);
        CHECK (handler.waitForHeld (2).size() == 2);
    }

    SECTION ("a datagram sent after posts is seen after them: a cancel, a synchronous request, posts past a full box")
    {
        // Nobody calls pickUpPosted in this section, so the posts come out of the box just because
        // a datagram arrives. The cancel needs that: if the server read it before emptying the
        // box, it would not know request 0 yet.
        server.setPostsPickedUp (true);
        post (0);
        REQUIRE (CancelIoEx (h, &records[0]));
        CHECK (testing::eventually ([&] { return server.cancelledRequests() == 1; }));
        CHECK (handler.endedCount == 1);

        for (int i = 1; i < count; ++i)
            post (i);
        // The reply to this echo proves that what was sent earlier has been handled, so the list
        // can be compared at once. It must run from 0 to 23 without a gap or a swap, although part
        // of the posts did not fit in the box. Request 0 was cancelled but stays in the list,
        // hence the full count.
        std::uint8_t in[] = { 3 }, out[1] = {};
        DWORD echoed = 0;
        CHECK (DeviceIoControl (h, echoCode, in, 1, out, 1, &echoed, nullptr));
        CHECK (out[0] == 3);
        CHECK (heldNumbers() == upTo (count));
        CHECK (handler.held[0]->hasEnded());
    }
}

namespace
{
// How a thread waits for its request's reply.
enum class WaitKind
{
    synchronous,        // DeviceIoControl without a record
    overlappedForever,  // GetOverlappedResult, waiting
    overlappedDeadline, // GetOverlappedResultEx with a time limit
    event               // the record's event, then GetOverlappedResult without waiting
};

// One waiting thread and what it got back. The thread keeps a pointer to this object, so the
// object must stay in place until the join. While the thread runs, other threads look just at
// done; the remaining results are read after the join.
struct Exchange
{
    std::uint8_t marker = 0;
    WaitKind kind = WaitKind::synchronous;
    std::uint8_t output[4] = {};
    DWORD bytes = 0;
    BOOL result = FALSE;
    DWORD error = 0;
    std::atomic<bool> done { false };
    std::thread thread;

    void start (HANDLE h)
    {
        thread = std::thread ([this, h] {
            std::uint8_t input[] = { marker };
            OVERLAPPED record {};
            if (kind == WaitKind::synchronous)
                result = DeviceIoControl (h, holdCode, input, 1, output, sizeof (output), &bytes, nullptr);
            else
            {
                // The event is made for the three overlapped kinds, but only the event kind waits
                // on it directly. That kind then asks for the result without waiting, so the
                // result must be in the record by the time the event is signalled.
                record.hEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr);
                DeviceIoControl (h, holdCode, input, 1, output, sizeof (output), nullptr, &record);
                if (kind == WaitKind::overlappedForever)
                    result = GetOverlappedResult (h, &record, &bytes, TRUE);
                else if (kind == WaitKind::overlappedDeadline)
                    result = GetOverlappedResultEx (h, &record, &bytes, 60000, FALSE);
                else
                    result = WaitForSingleObject (record.hEvent, 60000) == WAIT_OBJECT_0 && GetOverlappedResult (h, &record, &bytes, FALSE);
            }
            // The last error belongs to the calling thread and a later call may replace it, so it
            // is taken here, before CloseHandle.
            error = result ? 0 : GetLastError();
            if (record.hEvent != nullptr)
                CloseHandle (record.hEvent);
            // Set last, so whoever sees it true knows that the wait has returned and the results
            // are stored.
            done = true;
        });
    }
};

// Finds a request by the first byte of its input, so a test need not rely on the order of arrival.
// Gives nullptr when none matches.
emulator::RequestPtr heldWithMarker (const std::vector<emulator::RequestPtr>& held, std::uint8_t marker)
{
    for (const auto& request : held)
        if (! request->input().empty() && request->input()[0] == marker)
            return request;
    return nullptr;
}
} // namespace

TEST_CASE_METHOD (Fixture, "Waiters on one handle each get their own reply, in whatever order the replies come")
{
    // Each new waiter starts after the previous one waits, so the thread reading the socket
    // changes hands; the replies then come in the order given.
    const auto order = GENERATE (std::vector<int> { 0, 1, 2, 3 }, std::vector<int> { 3, 2, 1, 0 }, std::vector<int> { 2, 0, 3, 1 });
    // Waiter i uses kinds[i] and marker 10 + i, so each way of waiting is used once. With the
    // order 2, 0, 3, 1 the first reply goes to the event waiter, whose marker is 12.
    const WaitKind kinds[] = { WaitKind::overlappedForever, WaitKind::synchronous, WaitKind::event, WaitKind::overlappedDeadline };
    HANDLE h = open();
    REQUIRE (h != INVALID_HANDLE_VALUE);

    Exchange exchanges[4];
    for (int i = 0; i < 4; ++i)
    {
        exchanges[i].marker = static_cast<std::uint8_t> (10 + i);
        exchanges[i].kind = kinds[i];
        exchanges[i].start (h);
        REQUIRE (handler.waitForHeld (static_cast<std::size_t> (i + 1)).size() == static_cast<std::size_t> (i + 1));
        // A held request shows that it was sent, not that its thread has begun to wait; the pause
        // gives it time to get there before the next one starts.
        Sleep (20);
    }

    const auto held = handler.waitForHeld (4);
    for (const int i : order)
    {
        auto request = heldWithMarker (held, exchanges[i].marker);
        REQUIRE (request != nullptr);
        // Marker 12 is answered with 112, 1, 2, so a reply handed to the wrong waiter shows in the
        // first byte. Three bytes into a buffer of four give the count of 3 checked at the end.
        const std::uint8_t reply[] = { static_cast<std::uint8_t> (exchanges[i].marker + 100), 1, 2 };
        CHECK (request->complete (reply));
        // Its own waiter returns before any other reply is sent.
        CHECK (testing::eventually ([&] { return exchanges[i].done.load(); }));
    }

    for (auto& exchange : exchanges)
    {
        exchange.thread.join();
        INFO ("waiter " << static_cast<int> (exchange.marker));
        CHECK (exchange.result);
        CHECK (exchange.bytes == 3);
        CHECK (exchange.output[0] == exchange.marker + 100);
    }
    CloseHandle (h);
}

TEST_CASE_METHOD (Fixture, "A reply for another waiter that comes while a caller waits for its own reaches its waiter at once")
{
    // The notification's waiter waits first (the caller, which comes later, then reads the
    // socket) or last (taking the socket over from the caller).
    const bool notificationWaiterFirst = GENERATE (true, false);
    HANDLE h = open();
    REQUIRE (h != INVALID_HANDLE_VALUE);

    Exchange notification, caller;
    notification.marker = 1;
    notification.kind = WaitKind::overlappedForever;
    caller.marker = 2;
    caller.kind = WaitKind::overlappedDeadline;
    auto& first = notificationWaiterFirst ? notification : caller;
    auto& second = notificationWaiterFirst ? caller : notification;
    first.start (h);
    handler.waitForHeld (1);
    Sleep (20);
    if (notificationWaiterFirst)
    {
        // An exchange in between, as a device's worker makes before the caller's.
        std::uint8_t in[] = { 4, 5 };
        std::uint8_t out[2] = {};
        DWORD echoed = 0;
        // Made on the test's own thread while the notification's waiter is already waiting, so
        // this echo must get its reply past that waiter without ending its wait.
        CHECK (DeviceIoControl (h, echoCode, in, 2, out, 2, &echoed, nullptr));
        CHECK (out[1] == 5);
    }
    second.start (h);
    const auto held = handler.waitForHeld (2);
    REQUIRE (held.size() == 2);
    Sleep (20);

    const std::uint8_t signalled[] = { 7 };
    // Only the notification is answered. Its waiter has to return while the caller, whose own
    // request is still held, goes on waiting.
    CHECK (heldWithMarker (held, notification.marker)->complete (signalled));
    CHECK (testing::eventually ([&] { return notification.done.load(); }));
    CHECK_FALSE (caller.done);

    const std::uint8_t own[] = { 9, 9 };
    CHECK (heldWithMarker (held, caller.marker)->complete (own));
    notification.thread.join();
    caller.thread.join();
    CHECK (notification.result);
    CHECK (notification.output[0] == 7);
    CHECK (caller.result);
    CHECK (caller.bytes == 2);
    CloseHandle (h);
}

TEST_CASE_METHOD (Fixture, "A caller waiting for its reply stops at its deadline, at a cancel and when the connection ends")
{
    enum class Ending
    {
        deadline,
        cancelIoEx,
        cancelSynchronousIo,
        serverGone,
        handleClosed
    };
    const auto ending = GENERATE (Ending::deadline, Ending::cancelIoEx, Ending::cancelSynchronousIo, Ending::serverGone, Ending::handleClosed);
    HANDLE h = open();
    REQUIRE (h != INVALID_HANDLE_VALUE);

    OVERLAPPED record {};
    std::uint8_t output[4] = {};
    std::atomic<BOOL> result { TRUE };
    std::atomic<DWORD> error { 0 };
    // The record and the output buffer belong to the test, not to this thread, because in the
    // deadline case the request outlives the thread.
    std::thread waiter ([&] {
        DWORD bytes = 0;
        // CancelSynchronousIo needs a thread blocked in a call without a record; the other endings
        // wait on a record.
        if (ending == Ending::cancelSynchronousIo)
            result = DeviceIoControl (h, holdCode, nullptr, 0, output, sizeof (output), &bytes, nullptr);
        else
        {
            DeviceIoControl (h, holdCode, nullptr, 0, output, sizeof (output), nullptr, &record);
            // The wait lasts 100 ms when the deadline itself is tested. Otherwise it is 60
            // seconds, so that the WAIT_TIMEOUT of a missed ending cannot be taken for the
            // expected abort.
            result = GetOverlappedResultEx (h, &record, &bytes, ending == Ending::deadline ? 100 : 60000, FALSE);
        }
        error = GetLastError();
    });
    auto held = handler.waitForHeld (1);
    REQUIRE (held.size() == 1);
    // Gives the thread time to go from sending to waiting, so that the ending meets a wait in
    // progress.
    Sleep (20);

    switch (ending)
    {
        case Ending::deadline:
            break;
        case Ending::cancelIoEx:
            CHECK (CancelIoEx (h, &record));
            break;
        case Ending::cancelSynchronousIo:
            CHECK (CancelSynchronousIo (reinterpret_cast<HANDLE> (waiter.native_handle())));
            break;
        case Ending::serverGone:
            server.disconnectAll();
            break;
        case Ending::handleClosed:
            // Closes the handle under the waiting thread, whose call must come back instead of
            // staying blocked.
            CHECK (CloseHandle (h));
            break;
    }
    waiter.join();
    CHECK_FALSE (result);
    // A deadline stops just the wait and leaves the request pending; the four other endings abort
    // the request itself.
    CHECK (error == (ending == Ending::deadline ? WAIT_TIMEOUT : ERROR_OPERATION_ABORTED));

    if (ending == Ending::deadline)
    {
        // The reply that comes later still completes the request, and the handle carries on.
        const std::uint8_t late[] = { 3 };
        CHECK (held[0]->complete (late));
        DWORD bytes = 0;
        CHECK (GetOverlappedResult (h, &record, &bytes, TRUE));
        CHECK (output[0] == 3);
    }
    // After these three endings the connection is still up, so an echo must go through. The other
    // two have lost the server or the handle.
    if (ending == Ending::deadline || ending == Ending::cancelIoEx || ending == Ending::cancelSynchronousIo)
    {
        std::uint8_t in[] = { 6 };
        std::uint8_t out[1] = {};
        DWORD bytes = 0;
        CHECK (DeviceIoControl (h, echoCode, in, 1, out, 1, &bytes, nullptr));
        CHECK (out[0] == 6);
    }
    // In the handleClosed case the handle was already closed in the switch.
    if (ending != Ending::handleClosed)
        CloseHandle (h);
}

namespace
{
// A server that accepts one connection and then never answers, not even a cancel: a driver
// that has hung.
class SilentServer
{
public:
    explicit SilentServer (const std::filesystem::path& socketPath)
    {
        std::filesystem::create_directories (socketPath.parent_path());
        // SOCK_SEQPACKET keeps each message whole, so one send is one message to the client.
        listening = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field; the address was zeroed, so the path stays
        // terminated.
        std::strncpy (address.sun_path, socketPath.c_str(), sizeof (address.sun_path) - 1);
        // On failure no thread is started, and the client's open, which the test requires to
        // succeed, shows the problem.
        if (::bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 || ::listen (listening, 1) != 0)
            return;
        acceptor = std::thread ([this] {
            // Gives up after 30 seconds, so the destructor's join also ends when no client
            // connects.
            pollfd incoming { listening, POLLIN, 0 };
            if (::poll (&incoming, 1, 30000) != 1)
                return;
            connection = ::accept4 (listening, nullptr, nullptr, SOCK_CLOEXEC);
            // This is the one message the server sends: the answer the client's open waits for.
            // Later requests and cancels stay unread in the socket.
            const std::uint8_t openResult[12] = {};
            [[maybe_unused]] const auto sent = ::send (connection, openResult, sizeof (openResult), MSG_NOSIGNAL);
        });
    }

    ~SilentServer()
    {
        // The thread stores connection, so it is joined before the descriptors are read and
        // closed. One that was not opened is still -1 and is skipped.
        if (acceptor.joinable())
            acceptor.join();
        for (int fd : { connection, listening })
            if (fd >= 0)
                ::close (fd);
    }

private:
    int listening = -1;
    int connection = -1;
    std::thread acceptor;
};
} // namespace

TEST_CASE ("A caller waiting for its reply from a server that never answers stops at a cancel at once")
{
    const bool synchronous = GENERATE (false, true);
    TempDeviceDir dir;
    const di::Location location { "{429A7462-F176-411E-8DA9-AE6C0A258098}", "hung", "pal" };
    SilentServer server (di::socketPath (location));
    HANDLE h = CreateFileA (di::enumeratedPath (location).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    REQUIRE (h != INVALID_HANDLE_VALUE);

    OVERLAPPED record {};
    std::atomic<bool> started { false }, done { false };
    std::atomic<DWORD> error { 0 };
    std::thread waiter ([&] {
        std::uint8_t output[4];
        DWORD bytes = 0;
        BOOL result = FALSE;
        if (synchronous)
        {
            // Has to be set before the call, which does not return until the cancel. So started
            // can be true while the request is not yet registered.
            started = true;
            result = DeviceIoControl (h, holdCode, nullptr, 0, output, sizeof (output), &bytes, nullptr);
        }
        else
        {
            DeviceIoControl (h, holdCode, nullptr, 0, output, sizeof (output), nullptr, &record);
            started = true;
            // Far beyond the time the test waits: only the cancel can end it in time.
            result = GetOverlappedResultEx (h, &record, &bytes, 600000, FALSE);
        }
        error = result ? ERROR_SUCCESS : GetLastError();
        done = true;
    });
    REQUIRE (testing::eventually ([&] { return started.load(); }));
    Sleep (50);

    // A synchronous cancel may come too early and find nothing, so it is tried until it succeeds.
    // The overlapped thread sets started after DeviceIoControl has returned, so one CancelIoEx is
    // enough.
    if (synchronous)
        CHECK (testing::eventually ([&] { return CancelSynchronousIo (reinterpret_cast<HANDLE> (waiter.native_handle())) != FALSE; }));
    else
        CHECK (CancelIoEx (h, &record));
    // The server confirms nothing, so the wait can end here only if the client aborts the request
    // by itself.
    CHECK (testing::eventually ([&] { return done.load(); }));
    CloseHandle (h); // ends a wait the cancel missed, so that the test ends
    waiter.join();
    CHECK (error == ERROR_OPERATION_ABORTED);
}
