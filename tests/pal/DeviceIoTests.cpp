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
#include <numeric>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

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
    std::uint32_t openResult() override
    {
        return refusal.load();
    }

    void handleRequest (const emulator::RequestPtr& request) override
    {
        switch (request->controlCode())
        {
            case echoCode:
                request->complete (request->input());
                break;
            case memfdCode:
            {
                const int fd = ::memfd_create ("test", MFD_CLOEXEC);
                [[maybe_unused]] auto written = ::write (fd, "hello", 5);
                request->complete ({}, std::span<const int> (&fd, 1));
                ::close (fd);
                break;
            }
            case holdCode:
            {
                std::lock_guard lock (mutex);
                held.push_back (request);
                changed.notify_all();
                break;
            }
            default:
                request->fail (emulator::wire::errorInvalidFunction);
        }
    }

    void requestEnded (const emulator::RequestPtr&) override
    {
        ++endedCount;
    }
    void connectionClosed() override
    {
        ++closedCount;
    }

    std::vector<emulator::RequestPtr> waitForHeld (std::size_t count)
    {
        std::unique_lock lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (30), [&] { return held.size() >= count; });
        return held;
    }

    std::atomic<std::uint32_t> refusal { 0 };
    std::atomic<int> endedCount { 0 }, closedCount { 0 };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<emulator::RequestPtr> held;
};

struct Fixture
{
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
        SetLastError (0);
        HANDLE h = open (OPEN_ALWAYS);
        REQUIRE (h != INVALID_HANDLE_VALUE);
        CHECK (GetLastError() == ERROR_ALREADY_EXISTS);

        SECTION ("a second open is refused while the first is open, and allowed after closing")
        {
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
    CHECK_FALSE (GetOverlappedResultEx (h, &records[0], &bytes, 0, FALSE));
    CHECK (GetLastError() == ERROR_IO_INCOMPLETE);
    CHECK_FALSE (GetOverlappedResultEx (h, &records[0], &bytes, 20, FALSE));
    CHECK (GetLastError() == WAIT_TIMEOUT);

    const std::uint8_t second[] = { 9, 8, 7 };
    held[1]->complete (second);
    CHECK (WaitForMultipleObjects (1, &records[1].hEvent, FALSE, 30000) == WAIT_OBJECT_0);
    REQUIRE (GetOverlappedResult (h, &records[1], &bytes, TRUE));
    CHECK (bytes == 3);
    CHECK (outputs[1][2] == 7);

    // More than the capacity is cut to it; an error status reaches the caller.
    const std::uint8_t tooMuch[12] = { 1 };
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
    DeviceIoControl (h, holdCode, nullptr, 0, output, sizeof (output), nullptr, &record);
    auto held = handler.waitForHeld (1);

    SECTION ("CancelIoEx: the server is told and a late reply is dropped")
    {
        REQUIRE (CancelIoEx (h, &record));
        DWORD bytes = 1;
        CHECK_FALSE (GetOverlappedResult (h, &record, &bytes, TRUE));
        CHECK (GetLastError() == ERROR_OPERATION_ABORTED);
        CHECK (bytes == 0);

        // The server sees the cancel; the handler's own reply then finds it ended.
        for (int i = 0; i < 3000 && server.cancelledRequests() == 0; ++i)
            Sleep (10);
        CHECK (server.cancelledRequests() == 1);
        CHECK_FALSE (held[0]->complete ({}));
        CHECK_FALSE (CancelIoEx (h, &record));
        CHECK (GetLastError() == ERROR_NOT_FOUND);

        // The handle still carries requests.
        std::uint8_t in[] = { 5, 6 };
        std::uint8_t out[2] = {};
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
        CHECK (handler.closedCount == 1);
        // Later requests complete at once with an error.
        OVERLAPPED again {};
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
        CHECK (WaitForSingleObject (record.hEvent, 30000) == WAIT_OBJECT_0);
        CHECK (record.Internal == ERROR_OPERATION_ABORTED);
        for (int i = 0; i < 3000 && handler.closedCount == 0; ++i)
            Sleep (10);
        CHECK (handler.endedCount == 1);
    }
    CloseHandle (record.hEvent);
}

TEST_CASE_METHOD (Fixture, "Synchronous requests wait for the reply and yield to CancelSynchronousIo")
{
    HANDLE h = open();
    REQUIRE (h != INVALID_HANDLE_VALUE);

    std::uint8_t in[] = { 1, 2, 3, 4 };
    std::uint8_t out[4] = {};
    DWORD bytes = 0;
    CHECK (DeviceIoControl (h, echoCode, in, 4, out, 4, &bytes, nullptr));
    CHECK (bytes == 4);
    CHECK (out[3] == 4);

    CHECK_FALSE (DeviceIoControl (h, 99, nullptr, 0, nullptr, 0, &bytes, nullptr));
    CHECK (GetLastError() == ERROR_INVALID_FUNCTION);

    std::atomic<DWORD> error { 0 };
    std::atomic<BOOL> result { TRUE };
    std::thread waiter ([&] {
        std::uint8_t o[4];
        DWORD b = 0;
        result = DeviceIoControl (h, holdCode, nullptr, 0, o, 4, &b, nullptr);
        error = GetLastError();
    });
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
    auto fds = platform::takeReceivedDescriptors (h);
    REQUIRE (fds.size() == 1);
    char text[6] = {};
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
    HANDLE h = CreateFileA (path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);

    static constexpr int count = 24; // more than the box holds
    std::uint8_t outputs[count][4] {};
    OVERLAPPED records[count] {};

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
        CHECK (GetLastError() == ERROR_IO_PENDING);
    }

    std::vector<int> heldNumbers()
    {
        std::lock_guard lock (handler.mutex);
        std::vector<int> numbers;
        for (auto& request : handler.held)
            numbers.push_back (request->input().empty() ? -1 : request->input()[0]);
        return numbers;
    }
};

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
        server.setPostsPickedUp (false);
        CHECK (heldNumbers() == upTo (1));
        post (1);
        CHECK (handler.waitForHeld (2).size() == 2);
    }

    SECTION ("a datagram sent after posts is seen after them: a cancel, a synchronous request, posts past a full box")
    {
        server.setPostsPickedUp (true);
        post (0);
        REQUIRE (CancelIoEx (h, &records[0]));
        CHECK (testing::eventually ([&] { return server.cancelledRequests() == 1; }));
        CHECK (handler.endedCount == 1);

        for (int i = 1; i < count; ++i)
            post (i);
        std::uint8_t in[] = { 3 }, out[1] = {};
        DWORD echoed = 0;
        CHECK (DeviceIoControl (h, echoCode, in, 1, out, 1, &echoed, nullptr));
        CHECK (out[0] == 3);
        CHECK (heldNumbers() == upTo (count));
        CHECK (handler.held[0]->hasEnded());
    }
}
