/*
 * Serves a RequestHandler to clients over a Unix sequenced-packet socket. One thread accepts
 * clients and greets each with a result; every accepted client then gets a Connection whose reader
 * thread turns datagrams into Request objects for the handler. Answers travel back from the
 * Request through its Connection, and the request's ended flag settles which of reply, cancel or
 * hang-up finishes it. Clients may also leave requests in a PostBox, which the reader empties
 * before it handles a datagram and a clock thread can empty through the server. Shutdown signals
 * stopFd, joins the accept thread first and then the readers.
 */
#include "emulator/InterfaceServer.h"
#include "platform/DeviceInterfacePath.h"
#include "platform/LittleEndian.h"
#include "platform/RequestPostBox.h"
#include "platform/Threads.h"
#include "platform/WaitReadable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace emulator
{
    namespace
    {
        using platform::getU32;
        using platform::putU32;

        // Header and data go out as one datagram, gathered in place (a stream's replies are
        // sent once per period).
        bool sendMessage (int fd, std::uint32_t id, std::uint32_t error, std::span<const std::uint8_t> data, std::span<const int> descriptors)
        {
            // Three 32-bit fields at offsets 0, 4 and 8. Requests use the same layout, but with
            // the control code in the second field and the output capacity in the third.
            std::uint8_t header[wire::headerSize];
            putU32 (header, id);
            putU32 (header + 4, error);
            putU32 (header + 8, static_cast<std::uint32_t> (data.size()));

            iovec parts[2] { { header, sizeof (header) }, { const_cast<std::uint8_t*> (data.data()), data.size() } };
            msghdr message {};
            message.msg_iov = parts;
            message.msg_iovlen = data.empty() ? 1 : 2;

            std::vector<char> control;
            if (! descriptors.empty())
            {
                // CMSG_SPACE counts the padding after the payload and CMSG_LEN does not: on 64-bit
                // Linux one descriptor needs 24 bytes of room but has a length of 20. The receiver
                // gets duplicates, so the caller still owns the descriptors passed in.
                control.resize (CMSG_SPACE (sizeof (int) * descriptors.size()));
                message.msg_control = control.data();
                message.msg_controllen = control.size();
                auto* cmsg = CMSG_FIRSTHDR (&message);
                cmsg->cmsg_level = SOL_SOCKET;
                cmsg->cmsg_type = SCM_RIGHTS;
                cmsg->cmsg_len = CMSG_LEN (sizeof (int) * descriptors.size());
                std::memcpy (CMSG_DATA (cmsg), descriptors.data(), sizeof (int) * descriptors.size());
            }

            for (;;)
            {
                // MSG_NOSIGNAL turns a vanished client into a false result; without it SIGPIPE
                // could end the process. Only an interrupted call is tried again.
                if (::sendmsg (fd, &message, MSG_NOSIGNAL) >= 0)
                    return true;
                if (errno != EINTR)
                    return false;
            }
        }
    } // namespace

    // One client's open handle.
    class Connection : public std::enable_shared_from_this<Connection>
    {
    public:
        // Takes over socketFd, which the destructor closes. The reader does not run until start(),
        // because shared_from_this() needs a shared_ptr to own the object first.
        Connection (InterfaceServer& owner, int socketFd, std::unique_ptr<platform::postbox::PostBox> postBox)
            : server (owner)
            , fd (socketFd)
            , box (std::move (postBox))
        {
        }

        ~Connection()
        {
            // A thread cannot join itself, so when the reader drops the last reference it is
            // detached instead. The socket is closed after that, once no other thread can be
            // reading from it.
            std::lock_guard lock (threadMutex);
            // The reader holds the connection too, so the last reference may go on it.
            if (thread.joinable())
            {
                if (thread.get_id() == std::this_thread::get_id())
                    thread.detach();
                else
                    thread.join();
            }
            ::close (fd);
        }

        void start()
        {
            std::lock_guard lock (threadMutex);
            // The thread's own reference keeps the connection alive until readLoop returns, even
            // after the server has dropped it from its list.
            thread = std::thread ([self = shared_from_this()] { self->readLoop(); });
        }

        // Makes the reader see the end of the connection.
        void hangUp()
        {
            ::shutdown (fd, SHUT_RDWR);
        }

        // Safe from several threads at once (the accept loop and disconnectAll may both
        // wait for the same ended connection): a second join of one thread would wait on
        // whatever thread reuses its id.
        void join()
        {
            std::lock_guard lock (threadMutex);
            if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
                thread.join();
        }

        bool hasFinished() const { return finished.load(); }

        // Whether the client has closed its end (the reader may not have noticed yet).
        bool peerHungUp() const
        {
            // A zero timeout makes this a look without waiting. POLLHUP and POLLERR are reported
            // whether asked for or not, POLLRDHUP only on request.
            pollfd p { fd, POLLRDHUP, 0 };
            return ::poll (&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        }

        bool send (std::uint32_t id, std::uint32_t error, std::span<const std::uint8_t> data, std::span<const int> descriptors)
        {
            // Replies may come from the reader and from handler threads; the lock sends them one
            // at a time.
            std::lock_guard lock (sendMutex);
            return sendMessage (fd, id, error, data, descriptors);
        }

        void forget (std::uint32_t id)
        {
            std::lock_guard lock (mutex);
            pending.erase (id);
        }

        platform::postbox::PostBox* postBox() const { return box.get(); }

        // Takes the client's posts, oldest first, as if they had come as datagrams; the reader
        // calls this before each datagram, a server's period from its own thread.
        void pickUpPosted()
        {
            if (box == nullptr)
                return;
            // Held while the handler runs, so posts are handled in order even when the reader and
            // a clock thread arrive together. The mutex is not recursive: a handler must not pick
            // up posts from inside handleRequest.
            std::lock_guard lock (postMutex);
            if (closed)
                return; // its requests have ended with the connection
            box->drain ([this] (std::uint32_t id, std::uint32_t code, std::uint32_t capacity, std::span<const std::uint8_t> input) {
                const auto& postable = server.options.postableCodes;
                // A refused post never becomes a Request, so the error is sent directly and
                // nothing is added to pending.
                if (std::find (postable.begin(), postable.end(), code) != postable.end())
                    handleMessage (id, code, capacity, std::vector<std::uint8_t> (input.begin(), input.end()));
                else
                    send (id, wire::errorInvalidFunction, {}, {}); // not offered: a client's fault
            });
        }

    private:
        void readLoop()
        {
            if (server.options.realtimePriority > 0)
                platform::realtime::enter (server.options.realtimePriority); // else at ordinary priority
            std::vector<std::uint8_t> buffer;
            while (platform::waitReadableUnlessStopped (fd, server.stopFd))
            {
                // Peeking with MSG_TRUNC returns the datagram's full length without taking it, so
                // the buffer can be sized before the real read. Zero means the client has closed
                // its end.
                const auto size = ::recv (fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
                if (size < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (size <= 0)
                    break;
                buffer.resize (static_cast<std::size_t> (size));
                const auto received = ::recv (fd, buffer.data(), buffer.size(), 0);
                if (received <= 0)
                    break;
                if (static_cast<std::size_t> (received) < wire::headerSize)
                    continue; // not a message of the contract

                // Posts go first because the client may have left them before sending this
                // datagram. A doorbell carries no request of its own: it only wakes the reader to
                // get this far.
                pickUpPosted();
                if (getU32 (buffer.data() + 4) == platform::postbox::doorbellCode)
                    continue;
                handleMessage (getU32 (buffer.data()),
                               getU32 (buffer.data() + 4),
                               getU32 (buffer.data() + 8),
                               std::vector<std::uint8_t> (buffer.begin() + wire::headerSize, buffer.begin() + received));
            }

            {
                // Taking postMutex waits for a pick-up in progress on another thread. From then on
                // no post can add to pending, so the swap below catches every request left.
                std::lock_guard lock (postMutex);
                closed = true;
            }
            std::map<std::uint32_t, RequestPtr> left;
            {
                std::lock_guard lock (mutex);
                // Moved out under the lock and ended outside it, so the handler is not called with
                // the mutex held.
                left.swap (pending);
            }
            // No reply is sent here. The handler hears only of requests that this loop ended
            // itself; one already answered elsewhere returns false from end().
            for (auto& [id, request] : left)
                if (request->end())
                    server.handler.requestEnded (request);
            server.handler.connectionClosed();
            // Set last, so whoever sees hasFinished() return true knows the handler has already
            // been told of the closing.
            finished = true;
        }

        void handleMessage (std::uint32_t id, std::uint32_t code, std::uint32_t capacity, std::vector<std::uint8_t> input)
        {
            // A cancel carries the id of the request it is aimed at. An id that is not pending
            // gets no answer, since that request's own reply has been sent or is on its way.
            if (code == wire::cancelCode)
            {
                RequestPtr request;
                {
                    std::lock_guard lock (mutex);
                    if (auto it = pending.find (id); it != pending.end())
                    {
                        request = it->second;
                        pending.erase (it);
                    }
                }
                // A reply may have won since the lookup; then end() is false and that reply
                // stands. Otherwise the client gets the aborted error and the cancel is counted.
                if (request != nullptr && request->end())
                {
                    ++server.cancelCount;
                    send (id, wire::errorOperationAborted, {}, {});
                    server.handler.requestEnded (request);
                }
                return;
            }

            auto request = std::make_shared<Request> (shared_from_this(), id, code, capacity, std::move (input));
            {
                std::lock_guard lock (mutex);
                // Id 0 belongs to the greeting sent on accept. With a duplicate id, emplace leaves
                // the first request pending and only the newcomer is refused.
                if (id == 0 || ! pending.emplace (id, request).second)
                {
                    send (id, wire::errorInvalidParameter, {}, {});
                    return;
                }
            }

            try
            {
                // Called without the mutex, as a handler that replies at once comes back through
                // forget(), which locks it.
                server.handler.handleRequest (request);
            }
            catch (...)
            {
                // Has no effect if the handler had already ended the request before it threw.
                request->fail (wire::errorGenFailure);
            }
        }

        InterfaceServer& server;
        const int fd;
        // The server, the accept loop and the reader itself can each reach the thread object, so
        // its state is checked and changed only under this lock.
        std::mutex threadMutex; // guards thread: started, joined and destroyed from different threads
        std::thread thread;
        std::atomic<bool> finished { false };
        std::mutex sendMutex;
        std::mutex mutex;
        // Requests waiting for an answer, by the client's id. Guarded by mutex; reply, cancel or
        // the end of the connection takes them out.
        std::map<std::uint32_t, RequestPtr> pending;
        const std::unique_ptr<platform::postbox::PostBox> box; // null: the server takes no posts
        std::mutex postMutex;                                  // one taker of posts at a time
        bool closed = false;                                   // guarded by postMutex
    };

    Request::Request (std::shared_ptr<Connection> owner, std::uint32_t id, std::uint32_t controlCode, std::uint32_t outputCapacity, std::vector<std::uint8_t> input)
        : connection (owner)
        , requestId (id)
        , code (controlCode)
        , capacity (outputCapacity)
        , inputBytes (std::move (input))
    {
    }

    bool Request::end()
    {
        // The exchange hands back the old value, so exactly one caller gets true, however many
        // threads race, and that caller finishes the request.
        return ! ended.exchange (true);
    }

    bool Request::hasEnded() const
    {
        return ended.load();
    }

    bool Request::clientHasGone() const
    {
        if (hasEnded())
            return true;
        // The request does not keep its connection alive; a failed lock means the connection is
        // gone.
        const auto owner = connection.lock();
        return owner == nullptr || owner->peerHungUp();
    }

    bool Request::reply (std::uint32_t error, std::span<const std::uint8_t> output, std::span<const int> descriptors)
    {
        if (! end())
            return false;
        auto owner = connection.lock();
        if (owner == nullptr)
            return false;
        // The id is freed before the answer goes out. The other way round, a client that reused
        // the id as soon as it saw the reply could be refused for a duplicate.
        owner->forget (requestId);
        // Output is cut to what the client has room for without an error: with a capacity of 16, a
        // 40-byte answer goes out as its first 16 bytes.
        if (output.size() > capacity)
            output = output.first (capacity);
        return owner->send (requestId, error, output, descriptors);
    }

    bool Request::sendAfterEnd (std::span<const std::uint8_t> output)
    {
        // Neither checks nor sets the ended flag, so it is up to the caller that the request has
        // ended and that this is its only answer.
        auto owner = connection.lock();
        if (owner == nullptr)
            return false;
        if (output.size() > capacity)
            output = output.first (capacity);
        return owner->send (requestId, 0, output, {});
    }

    bool Request::complete (std::span<const std::uint8_t> output, std::span<const int> descriptors)
    {
        return reply (0, output, descriptors);
    }

    bool Request::fail (std::uint32_t error)
    {
        return reply (error, {}, {});
    }

    InterfaceServer::InterfaceServer (std::filesystem::path socketPath, RequestHandler& requestHandler)
        : InterfaceServer (std::move (socketPath), requestHandler, Options {})
    {
    }

    InterfaceServer::InterfaceServer (std::filesystem::path socketPath, RequestHandler& requestHandler, Options serverOptions)
        : path (std::move (socketPath))
        , handler (requestHandler)
        , options (serverOptions)
    {
        auto fail = [this] (const char* what) {
            // errno is saved first because close() may change it. A negative descriptor has not
            // been made yet and is skipped.
            const int error = errno;
            if (listenFd >= 0)
                ::close (listenFd);
            if (stopFd >= 0)
                ::close (stopFd);
            throw std::system_error (error, std::generic_category(), std::string (what) + " " + path.string());
        };

        if (const auto folders = platform::deviceinterface::makeFolders (path.parent_path()); ! folders.usable())
            throw std::runtime_error ("cannot serve in " + platform::deviceinterface::directory().string() + ": " + folders.problem);

        // Bound under a name no enumeration lists ('#' is not allowed in interface names),
        // then renamed into place once listening: a client that sees the interface appear
        // can connect at once.
        static std::atomic<unsigned> bindCounter { 0 };
        const auto text = path.string();
        // The process id and the counter keep the name unique between processes and between
        // servers in one process, as in "#bind-4211-0".
        const auto bindText = (path.parent_path() / ("#bind-" + std::to_string (::getpid()) + "-" + std::to_string (bindCounter++))).string();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Both names must fit with their terminator. Only the temporary one is bound, but clients
        // need the final one in an address of the same size.
        if (std::max (text.size(), bindText.size()) >= sizeof (address.sun_path))
        {
            errno = ENAMETOOLONG;
            fail ("socket path too long:");
        }
        std::memcpy (address.sun_path, bindText.c_str(), bindText.size() + 1);

        stopFd = ::eventfd (0, EFD_CLOEXEC);
        if (stopFd < 0)
            fail ("cannot make the stop event for");
        listenFd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (listenFd < 0)
            fail ("cannot make a socket for");
        ::unlink (text.c_str()); // a socket left by a server that died
        if (::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
            fail ("cannot bind");
        if (::listen (listenFd, 16) != 0)
        {
            ::unlink (bindText.c_str());
            fail ("cannot listen on");
        }
        // The rename swaps the name in one step and the listening socket stays the same, so
        // waiting connections are not affected.
        if (::rename (bindText.c_str(), text.c_str()) != 0)
        {
            ::unlink (bindText.c_str());
            fail ("cannot publish");
        }

        // Started last, since the loop uses the listening socket, the stop event and the options
        // from its first pass.
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    InterfaceServer::~InterfaceServer()
    {
        const std::uint64_t one = 1;
        // An eventfd stays readable until someone reads it, so one write can wake the accept loop
        // and all the readers.
        [[maybe_unused]] auto written = ::write (stopFd, &one, sizeof (one));
        if (acceptThread.joinable())
            acceptThread.join();

        ::unlink (path.c_str());
        ::close (listenFd);

        // With the accept thread joined, no connection can be added after this swap. stopFd is
        // closed only after the last join, as readers wait on it until then.
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard lock (mutex);
            all.swap (connections);
        }
        for (auto& connection : all)
        {
            connection->hangUp();
            connection->join();
        }
        all.clear();
        ::close (stopFd);
    }

    void InterfaceServer::disconnectAll()
    {
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard lock (mutex);
            // A copy, not a swap: the ended connections stay listed until the next accept clears
            // them out. Waiting happens without the server's mutex, so an ending reader can still
            // make calls that take it.
            all = connections;
        }
        for (auto& connection : all)
        {
            connection->hangUp();
            connection->join();
        }
    }

    void InterfaceServer::pickUpPosted()
    {
        // Called once a period by a clock: the list keeps its room from one call to the next.
        thread_local std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard lock (mutex);
            all.assign (connections.begin(), connections.end());
        }
        for (auto& connection : all)
            connection->pickUpPosted();
        // Drops the references but keeps the capacity; otherwise this thread would hold ended
        // connections until its next call.
        all.clear();
    }

    void InterfaceServer::setPostsPickedUp (bool on)
    {
        {
            std::lock_guard lock (mutex);
            // Kept for boxes made later as well; acceptLoop copies it into each new one.
            postsPickedUp = on;
            for (auto& connection : connections)
                if (auto* box = connection->postBox())
                    box->setPickedUp (on);
        }
        // The boxes are switched off first and emptied afterwards, so a post left while picking up
        // was still on does not stay behind.
        if (! on)
            pickUpPosted();
    }

    std::size_t InterfaceServer::openConnections() const
    {
        std::lock_guard lock (mutex);
        std::size_t count = 0;
        // Ended connections can remain on the list until the next accept, so the list's size would
        // count too many.
        for (auto& connection : connections)
            if (! connection->hasFinished())
                ++count;
        return count;
    }

    void InterfaceServer::acceptLoop()
    {
        while (platform::waitReadableUnlessStopped (listenFd, stopFd))
        {
            const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;

            // Forget connections that have ended; a client that has closed its end but
            // whose reader has not noticed yet is waited for, so that closing a handle
            // and opening it again is never refused.
            std::vector<std::shared_ptr<Connection>> ended;
            bool open = false;
            {
                std::lock_guard lock (mutex);
                for (auto it = connections.begin(); it != connections.end();)
                {
                    // Such connections leave the list here but are joined below, outside the lock.
                    // Only this thread adds connections, so once open is false it stays false for
                    // this client.
                    if ((*it)->hasFinished() || (*it)->peerHungUp())
                    {
                        ended.push_back (*it);
                        it = connections.erase (it);
                    }
                    else
                    {
                        open = true;
                        ++it;
                    }
                }
            }
            for (auto& connection : ended)
            {
                connection->hangUp();
                connection->join();
            }
            ended.clear();

            std::uint32_t result = 0;
            // With exclusive set, a second client is turned away without asking the handler.
            if (options.exclusive && open)
                result = wire::errorSharingViolation;
            else
                result = handler.openResult();

            std::unique_ptr<platform::postbox::PostBox> box;
            if (result == 0 && ! options.postableCodes.empty())
            {
                std::lock_guard lock (mutex);
                // Without a box the client is still accepted and sends everything as datagrams.
                if ((box = platform::postbox::PostBox::create (options.postableCodes)) != nullptr)
                    box->setPickedUp (postsPickedUp);
            }
            const int boxDescriptor = box != nullptr ? box->descriptor() : -1;
            // The greeting goes out for a refusal too, so the client learns the reason before the
            // socket closes. What an accepted client sends next waits in the socket until its
            // reader starts.
            if (! sendMessage (fd, 0, result, {}, box != nullptr ? std::span<const int> (&boxDescriptor, 1) : std::span<const int> {}) || result != 0)
            {
                ::close (fd);
                continue;
            }

            auto connection = std::make_shared<Connection> (*this, fd, std::move (box));
            // Told before the connection is listed or its reader runs, so the handler hears of the
            // opening ahead of its requests and its closing.
            handler.connectionOpened();
            bool lookNow = false;
            {
                std::lock_guard lock (mutex);
                connections.push_back (connection);
                // Picking up may have been turned off since the box was made, without this
                // connection on the list: what its client posted meanwhile is taken here.
                if (auto* posts = connection->postBox())
                {
                    posts->setPickedUp (postsPickedUp);
                    lookNow = ! postsPickedUp;
                }
            }
            if (lookNow)
                connection->pickUpPosted();
            // A disconnectAll before this point finds no thread to join, but its shutdown stays in
            // force and the reader ends as soon as it looks.
            connection->start();
        }
    }
} // namespace emulator
