#pragma once

// Serves one device interface: a Unix-domain SOCK_SEQPACKET socket in the device-interface
// directory that any client (the platform stand-in for CreateFileA and DeviceIoControl)
// talks to as it would to a kernel driver. The server owns the socket and the wire
// contract; what the requests mean is up to a RequestHandler, so a control interface and
// an audio interface are two handlers over the same server.
//
// The wire contract (little-endian u32 words, one message per datagram):
//  - on connect the server sends the open result {0, error, 0}; error is 0, or the
//    handler's refusal (ERROR_GEN_FAILURE 31 or ERROR_BUSY 170 while busy), or
//    ERROR_SHARING_VIOLATION 32 when an exclusive interface is already open; after a
//    refusal the server closes the connection;
//  - request {id (non-zero), I/O control code, output capacity, input bytes...};
//  - cancel {id, 0xFFFFFFFF, 0}: the server completes that request with
//    ERROR_OPERATION_ABORTED 995 if it is still pending;
//  - reply {id, error, bytes transferred, exactly that many output bytes}; a reply may
//    carry file descriptors as SCM_RIGHTS ancillary data.
// Several requests may be outstanding on one connection; closing the connection ends
// them all. A server with postable codes also sends a post box (platform/RequestPostBox.h)
// with the open result: requests of those codes may come through it instead, and a doorbell
// {0, 0xFFFFFFFE, 0} asks the server to look in it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace emulator
{
    namespace wire
    {
        constexpr std::uint32_t cancelCode = 0xFFFFFFFF;
        constexpr std::size_t headerSize = 12;

        constexpr std::uint32_t errorGenFailure = 31;
        constexpr std::uint32_t errorSharingViolation = 32;
        constexpr std::uint32_t errorInvalidParameter = 87;
        constexpr std::uint32_t errorBusy = 170;
        constexpr std::uint32_t errorOperationAborted = 995;
        constexpr std::uint32_t errorInvalidFunction = 1;
    } // namespace wire

    class Connection;

    // One request from a client, outstanding until it is completed, cancelled, or its
    // connection closes. Handlers may keep it and complete it later from any thread.
    class Request
    {
    public:
        Request (std::shared_ptr<Connection> connection,
                 std::uint32_t id,
                 std::uint32_t controlCode,
                 std::uint32_t outputCapacity,
                 std::vector<std::uint8_t> input);

        std::uint32_t id() const { return requestId; }
        std::uint32_t controlCode() const { return code; }
        std::uint32_t outputCapacity() const { return capacity; }
        const std::vector<std::uint8_t>& input() const { return inputBytes; }

        // Sends the reply: error 0 with these output bytes (cut to the capacity), or a
        // Windows error. The descriptors go with the reply; the caller keeps its own copies.
        // Returns false, sending nothing, when the request has already ended.
        bool complete (std::span<const std::uint8_t> output, std::span<const int> descriptors = {});
        bool fail (std::uint32_t error);
        bool reply (std::uint32_t error, std::span<const std::uint8_t> output, std::span<const int> descriptors = {});

        // Sends a reply although the request has ended (a driver answering what the client
        // cancelled); the client must drop it. False when the connection has gone.
        bool sendAfterEnd (std::span<const std::uint8_t> output);

        // True once completed, cancelled or ended with its connection.
        bool hasEnded() const;

        // Ended, or its client has closed its end though the reader has not noticed yet.
        bool clientHasGone() const;

    private:
        friend class Connection;
        bool end(); // marks the request ended; false when it already was

        std::weak_ptr<Connection> connection;
        const std::uint32_t requestId, code, capacity;
        const std::vector<std::uint8_t> inputBytes;
        std::atomic<bool> ended { false };
    };

    using RequestPtr = std::shared_ptr<Request>;

    // What an interface does with its requests. Calls arrive on the server's threads (one
    // reader thread per connection), so handleRequest must not block: a reply that is to
    // come later is sent from another thread through the kept Request.
    class RequestHandler
    {
    public:
        virtual ~RequestHandler() = default;

        // A client is opening the interface: 0 lets it in; a Windows error (ERROR_BUSY,
        // ERROR_GEN_FAILURE) refuses it.
        virtual std::uint32_t openResult() { return 0; }

        virtual void connectionOpened() {}

        virtual void handleRequest (const RequestPtr& request) = 0;

        // A request ended without a reply of the handler's own: the client cancelled it
        // (it has been answered with ERROR_OPERATION_ABORTED) or the connection closed.
        virtual void requestEnded (const RequestPtr&) {}

        // The client closed its handle (or the server stopped); every request of the
        // connection has ended before this is called.
        virtual void connectionClosed() {}
    };

    class InterfaceServer
    {
    public:
        struct Options
        {
            // An exclusive interface refuses a second open with ERROR_SHARING_VIOLATION
            // while the first is open.
            bool exclusive = true;
            // Above 0: the connection threads handle requests at this SCHED_FIFO priority on the
            // audio CPU when permitted (platform/Threads.h), as a kernel's audio path would.
            int realtimePriority = 0;
            // Control codes clients may post instead of sending (none: no post box).
            std::vector<std::uint32_t> postableCodes = {};
        };

        // Creates the socket's folder, binds and listens, and starts serving. The handler
        // must outlive the server. Throws std::system_error when the socket cannot be made.
        InterfaceServer (std::filesystem::path socketPath, RequestHandler& handler, Options options);
        InterfaceServer (std::filesystem::path socketPath, RequestHandler& handler);

        // Stops serving: removes the socket file and closes every connection.
        ~InterfaceServer();

        InterfaceServer (const InterfaceServer&) = delete;
        InterfaceServer& operator= (const InterfaceServer&) = delete;

        const std::filesystem::path& socketPath() const { return path; }

        // Closes every open connection (as a device that vanishes would); new ones may come.
        void disconnectAll();

        std::size_t openConnections() const;

        // Hands the requests posted on every connection to the handler now, from the calling
        // thread (which must hold none of the handler's locks; handleRequest must not call
        // these two in turn). A server that calls this on a period of its own says so with
        // setPostsPickedUp (true), and clients stop ringing; turned off, the posts are picked
        // up once more before it returns.
        void pickUpPosted();
        void setPostsPickedUp (bool on);
        // Cancel messages received for requests that were still pending.
        std::uint64_t cancelledRequests() const { return cancelCount.load(); }

    private:
        friend class Connection;
        void acceptLoop();

        const std::filesystem::path path;
        RequestHandler& handler;
        const Options options;
        int listenFd = -1;
        int stopFd = -1; // eventfd that wakes the server's threads to stop
        std::thread acceptThread;

        mutable std::mutex mutex;
        std::vector<std::shared_ptr<Connection>> connections;
        bool postsPickedUp = false; // guarded by mutex
        std::atomic<std::uint64_t> cancelCount { 0 };
    };
} // namespace emulator
