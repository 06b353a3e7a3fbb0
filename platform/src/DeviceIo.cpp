#include "platform/DeviceIo.h"
#include "platform/DeviceInterfacePath.h"
#include "platform/Events.h"
#include "platform/LastError.h"
#include "platform/LittleEndian.h"
#include "platform/RequestPostBox.h"
#include "platform/SharedSection.h"
#include "platform/Threads.h"
#include "platform/WaitReadable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform
{
    namespace
    {
        constexpr std::uint32_t cancelCode = 0xFFFFFFFF;
        constexpr std::size_t headerSize = 12;
        // Room the send buffer starts with: every request of a stream fits.
        constexpr std::size_t sendBufferReserve = 4096;
        constexpr int openResultTimeoutMs = 10000;
        constexpr std::size_t maxDescriptorsPerReply = 16;
        // How long a request waits for room in a server's full post box before it is sent.
        constexpr std::chrono::seconds postBoxFullLimit { 1 };
        constexpr std::uint32_t socketTag = 0;
        constexpr std::uint32_t kickTag = 1;

        void closeAll (std::vector<int>& descriptors)
        {
            for (int fd : descriptors)
                ::close (fd);
            descriptors.clear();
        }

        // Receives one datagram into the buffer (recvmsg's result), and into `descriptors` the
        // file descriptors it carries, close-on-exec; the caller owns them.
        ssize_t receiveWithDescriptors (int fd, std::uint8_t* buffer, std::size_t size, int flags, std::vector<int>& descriptors)
        {
            iovec io { buffer, size };
            alignas (cmsghdr) char control[CMSG_SPACE (sizeof (int) * maxDescriptorsPerReply)];
            msghdr message {};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof (control);

            const auto received = ::recvmsg (fd, &message, MSG_CMSG_CLOEXEC | flags);
            if (received < 0)
                return received;

            for (auto* c = CMSG_FIRSTHDR (&message); c != nullptr; c = CMSG_NXTHDR (&message, c))
            {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                    continue;
                const auto count = (c->cmsg_len - CMSG_LEN (0)) / sizeof (int);
                for (std::size_t i = 0; i < count; ++i)
                {
                    int descriptor;
                    std::memcpy (&descriptor, CMSG_DATA (c) + i * sizeof (int), sizeof (int));
                    descriptors.push_back (descriptor);
                }
            }
            return received;
        }

        // One request in flight. Records are kept in a pool per handle and used again, so a
        // request allocates nothing once the handle has served as many at once before.
        struct Pending
        {
            LPOVERLAPPED overlapped = nullptr;
            OVERLAPPED ownRecord; // used by synchronous requests
            std::uint8_t* output = nullptr;
            DWORD capacity = 0;
            bool synchronous = false; // the caller gives the record back once it has read it
        };

        class DeviceFile final : public HandleObject
        {
        public:
            DeviceFile (int socketFd, bool overlappedHandle, std::unique_ptr<postbox::PostBox> postBox)
                : overlappedMode (overlappedHandle)
                , fd (socketFd)
                , posts (std::move (postBox))
            {
                outgoing.reserve (sendBufferReserve);
                // Before the reader starts: the socket's wait list must hold the callers' entry
                // ahead of the reader's (see waitFor).
                prepareCallerReading();
                reader = std::thread ([this] { readLoop(); });
            }

            ~DeviceFile() override
            {
                shutDown();
                for (int descriptor : { stopWatchers, callerPoll, callerKick })
                    if (descriptor >= 0)
                        ::close (descriptor);
            }

            void close() override
            {
                shutDown();
            }

            // Registers a request and sends it; registered, when given, learns the id before
            // the request is sent. On a handle whose server has gone the request completes
            // at once with ERROR_DEVICE_NOT_CONNECTED, as a driver completes requests for a
            // device that has left: callers see a failed request, not a refused one.
            // A request record from the pool, set up for one request.
            Pending* take (LPOVERLAPPED overlapped, void* output, DWORD capacity)
            {
                std::lock_guard lock (mutex);
                Pending* request = nullptr;
                if (freeRecords.empty())
                {
                    records.push_back (std::make_unique<Pending>());
                    request = records.back().get();
                    freeRecords.reserve (records.size());
                    pending.reserve (records.size());
                }
                else
                {
                    request = freeRecords.back();
                    freeRecords.pop_back();
                }
                request->synchronous = overlapped == nullptr;
                request->ownRecord = {};
                request->overlapped = request->synchronous ? &request->ownRecord : overlapped;
                request->output = static_cast<std::uint8_t*> (output);
                request->capacity = capacity;
                return request;
            }

            // A synchronous request's record, once its caller has read the result.
            void giveBack (Pending* request)
            {
                std::lock_guard lock (mutex);
                freeRecords.push_back (request);
            }

            void start (Pending* request,
                        DWORD code,
                        const void* input,
                        DWORD inputSize,
                        std::uint32_t& id,
                        const std::function<void (std::uint32_t)>& registered = {})
            {
                {
                    std::lock_guard lock (mutex);
                    if (! connected)
                    {
                        finish (*request, ERROR_DEVICE_NOT_CONNECTED, 0);
                        return;
                    }
                    id = nextId++;
                    if (nextId == 0 || nextId == cancelCode)
                        nextId = 1;
                    request->overlapped->Internal = STATUS_PENDING;
                    request->overlapped->InternalHigh = 0;
                    pending.emplace_back (id, request);
                }
                if (registered)
                    registered (id);
                lendPriority();

                std::uint8_t header[headerSize];
                putU32 (header, id);
                putU32 (header + 4, code);
                putU32 (header + 8, request->capacity);
                if (! sendOrPost (header, request->synchronous, input, inputSize))
                {
                    std::lock_guard lock (mutex);
                    if (auto* found = unlist (id))
                        finish (*found, ERROR_DEVICE_NOT_CONNECTED, 0);
                }
            }

            // Waits until the request behind this record has completed, at most the given time.
            //
            // A waiting caller reads the replies itself when no other caller does, instead of
            // being handed its reply by the reader thread: one thread woken per exchange, not
            // two. The callers' epoll set holds the socket with EPOLLEXCLUSIVE ahead of the
            // reader's own wait, so a reply wakes the reading caller alone while it waits and
            // falls through to the reader otherwise (a reply that comes before the caller has
            // begun to wait, a notification between exchanges). A newer caller displaces the
            // reading one (mostly a thread waiting for a notification, which may wait for
            // ever): it waits on the reader this once and reads for itself from its next
            // request on, while the displaced one waits on the reader until its reply comes.
            bool waitFor (const OVERLAPPED& record, DWORD milliseconds)
            {
                std::unique_lock lock (mutex);
                auto completed = [&] { return record.Internal != STATUS_PENDING; };
                if (completed())
                    return true;
                if (milliseconds == 0)
                    return false; // a look only, as the stream's event thread makes on every switch

                using Clock = std::chrono::steady_clock;
                std::optional<Clock::time_point> deadline;
                if (milliseconds != INFINITE)
                    deadline = Clock::now() + std::chrono::milliseconds (milliseconds);

                // A caller below the priority lent to the reader leaves the socket to it: it would
                // also complete the real-time requests' replies, at its own lower priority.
                const bool mayRead = callerPoll >= 0
                                     && platform::realtime::currentPriority() >= readerPriority.load (std::memory_order_relaxed);
                if (mayRead && callerCanRead())
                {
                    if (const auto outcome = readOwnReply (record, deadline, lock))
                        return *outcome;
                    if (completed())
                        return true;
                }
                else if (mayRead && reading.record != nullptr)
                {
                    reading.displaced = true;
                    kickReadingCaller();
                }

                auto& slot = takeWaitSlot (record);
                auto done = true;
                if (! deadline)
                    slot.wake.wait (lock, completed);
                else
                    done = slot.wake.wait_until (lock, *deadline, completed);
                slot.record = nullptr;
                return done;
            }

            // Cancels the requests using this record (all requests for null, or the one
            // with this id when id is non-zero). Returns how many were cancelled.
            int cancel (LPOVERLAPPED record, std::uint32_t onlyId = 0)
            {
                std::vector<std::uint32_t> cancelled;
                {
                    std::lock_guard lock (mutex);
                    for (auto it = pending.begin(); it != pending.end();)
                    {
                        const bool match = onlyId != 0 ? it->first == onlyId
                                                       : (record == nullptr || it->second->overlapped == record);
                        if (! match)
                        {
                            ++it;
                            continue;
                        }
                        cancelled.push_back (it->first);
                        auto* request = it->second;
                        it = pending.erase (it);
                        finish (*request, ERROR_OPERATION_ABORTED, 0);
                    }
                }

                for (auto id : cancelled)
                {
                    std::uint8_t datagram[headerSize];
                    putU32 (datagram, id);
                    putU32 (datagram + 4, cancelCode);
                    putU32 (datagram + 8, 0);
                    sendDatagram (datagram, nullptr, 0);
                }
                return static_cast<int> (cancelled.size());
            }

            std::vector<int> takeDescriptors()
            {
                std::lock_guard lock (mutex);
                return std::exchange (descriptors, {});
            }

            const bool overlappedMode;

        private:
            // The caller that reads replies for itself; guarded by mutex.
            struct ReadingCaller
            {
                const OVERLAPPED* record = nullptr; // null: nobody
                std::thread::id thread;
                bool displaced = false; // a newer caller wants to read: wait on the reader
            };

            void prepareCallerReading()
            {
                callerPoll = ::epoll_create1 (EPOLL_CLOEXEC);
                callerKick = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
                epoll_event socketEvent {};
                socketEvent.events = EPOLLIN | EPOLLEXCLUSIVE;
                socketEvent.data.u32 = socketTag;
                epoll_event kickEvent {};
                kickEvent.events = EPOLLIN;
                kickEvent.data.u32 = kickTag;
                if (callerPoll >= 0 && callerKick >= 0 && ::epoll_ctl (callerPoll, EPOLL_CTL_ADD, fd, &socketEvent) == 0
                    && ::epoll_ctl (callerPoll, EPOLL_CTL_ADD, callerKick, &kickEvent) == 0)
                    return;
                // Without them every reply goes through the reader, which is slower but the same.
                for (int* descriptor : { &callerPoll, &callerKick })
                {
                    if (*descriptor >= 0)
                        ::close (*descriptor);
                    *descriptor = -1;
                }
            }

            // Called with the mutex held.
            bool callerCanRead() const
            {
                return connected && ! repliesEnded && reading.record == nullptr;
            }

            // Wakes the reading caller to look at its request again. Called with the mutex held.
            void kickReadingCaller()
            {
                const std::uint64_t one = 1;
                [[maybe_unused]] const auto written = ::write (callerKick, &one, sizeof (one));
            }

            // Reads replies until the caller's own has come: true when it has, false at the
            // deadline, none when the caller should wait on the reader instead (displaced, or
            // the connection has ended). Called, and returns, with the mutex held.
            std::optional<bool> readOwnReply (const OVERLAPPED& record,
                                              std::optional<std::chrono::steady_clock::time_point> deadline,
                                              std::unique_lock<std::mutex>& lock)
            {
                reading = { &record, std::this_thread::get_id(), false };
                std::optional<bool> outcome;
                for (;;)
                {
                    if (record.Internal != STATUS_PENDING)
                    {
                        outcome = true;
                        break;
                    }
                    if (reading.displaced || ! connected || repliesEnded)
                        break;

                    int timeout = -1;
                    if (deadline)
                    {
                        const auto left = std::chrono::ceil<std::chrono::milliseconds> (*deadline - std::chrono::steady_clock::now()).count();
                        if (left <= 0)
                        {
                            outcome = false;
                            break;
                        }
                        timeout = static_cast<int> (std::min<decltype (left)> (left, INT_MAX));
                    }

                    lock.unlock();
                    epoll_event events[2];
                    const int count = ::epoll_wait (callerPoll, events, 2, timeout);
                    const bool failed = count < 0 && errno != EINTR;
                    bool readable = false;
                    for (int i = 0; i < count; ++i)
                    {
                        if (events[i].data.u32 == socketTag)
                            readable = true;
                        else
                        {
                            std::uint64_t kicks = 0;
                            [[maybe_unused]] const auto got = ::read (callerKick, &kicks, sizeof (kicks));
                        }
                    }
                    const bool ended = readable && ! receiveReplies();
                    lock.lock();
                    if (ended)
                        repliesEnded = true; // the reader sees the end too, and ends what is pending
                    if (failed)
                        break;
                }
                reading = {};
                return outcome;
            }

            // Completes the requests whose replies have come, without waiting for more; false
            // once the connection has ended (the server went, or the handle is closing).
            bool receiveReplies()
            {
                std::lock_guard receiving (receiveMutex);
                for (;;)
                {
                    if (fd < 0)
                        return false;
                    const auto size = ::recv (fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
                    if (size < 0 && errno == EINTR)
                        continue;
                    if (size < 0)
                        return errno == EAGAIN || errno == EWOULDBLOCK;
                    if (size == 0)
                        return false;

                    incoming.resize (std::max<std::size_t> (static_cast<std::size_t> (size), headerSize));
                    std::vector<int> fds;
                    const auto received = receiveWithDescriptors (fd, incoming.data(), incoming.size(), MSG_DONTWAIT, fds);
                    if (received < 0 && errno == EINTR)
                        continue;
                    if (received <= 0)
                    {
                        closeAll (fds);
                        return false;
                    }

                    if (static_cast<std::size_t> (received) < headerSize)
                    {
                        closeAll (fds);
                        continue;
                    }
                    complete (getU32 (incoming.data()),
                              getU32 (incoming.data() + 4),
                              getU32 (incoming.data() + 8),
                              incoming.data() + headerSize,
                              static_cast<std::size_t> (received) - headerSize,
                              fds);
                }
            }

            // Sends the header and the input as one datagram, assembled in a buffer kept for the
            // purpose (it only grows: no allocation once requests fit). Not gathered from the
            // caller's memory: an input may also be the output, which the reply fills as soon
            // as the datagram is out, and the thread sanitizer counts a send's read only once
            // the call has returned, so it would see that reply write as a race.
            bool sendDatagram (const std::uint8_t (&header)[headerSize], const void* input, std::size_t inputSize)
            {
                std::lock_guard lock (sendMutex);
                return sendLocked (header, input, inputSize);
            }

            // An overlapped request of a code the server takes in its post box goes there; the
            // server is rung only when it does not pick posts up on its own. Posts and datagrams
            // leave under one lock, and the server looks in the box before each datagram, so it
            // sees them in the order they were made. Requests of those codes keep to the box
            // (the server completes them in the order it takes them): when it is full the server
            // is rung to empty it, and only a server that leaves it full gets the datagram.
            bool sendOrPost (const std::uint8_t (&header)[headerSize], bool synchronous, const void* input, std::size_t inputSize)
            {
                std::lock_guard lock (sendMutex);
                const auto code = getU32 (header + 4);
                if (posts == nullptr || synchronous || fd < 0 || ! posts->takes (code, inputSize))
                    return sendLocked (header, input, inputSize);

                std::uint8_t doorbell[headerSize];
                putU32 (doorbell, 0);
                putU32 (doorbell + 4, postbox::doorbellCode);
                putU32 (doorbell + 8, 0);
                auto posted = posts->post (getU32 (header), code, getU32 (header + 8), input, inputSize);
                if (posted == postbox::PostBox::Posted::no && sendLocked (doorbell, nullptr, 0))
                {
                    const auto giveUp = std::chrono::steady_clock::now() + postBoxFullLimit;
                    while (posted == postbox::PostBox::Posted::no && std::chrono::steady_clock::now() < giveUp)
                    {
                        std::this_thread::sleep_for (std::chrono::microseconds (20));
                        posted = posts->post (getU32 (header), code, getU32 (header + 8), input, inputSize);
                    }
                }
                switch (posted)
                {
                    case postbox::PostBox::Posted::yes:
                        return true;
                    case postbox::PostBox::Posted::ring:
                        return sendLocked (doorbell, nullptr, 0);
                    case postbox::PostBox::Posted::no:
                        break;
                }
                return sendLocked (header, input, inputSize);
            }

            // Called with sendMutex held.
            bool sendLocked (const std::uint8_t (&header)[headerSize], const void* input, std::size_t inputSize)
            {
                if (fd < 0)
                    return false;
                outgoing.resize (headerSize + inputSize);
                std::memcpy (outgoing.data(), header, headerSize);
                if (inputSize > 0)
                    std::memcpy (outgoing.data() + headerSize, input, inputSize);
                for (;;)
                {
                    const auto sent = ::send (fd, outgoing.data(), outgoing.size(), MSG_NOSIGNAL);
                    if (sent >= 0)
                        return static_cast<std::size_t> (sent) == outgoing.size();
                    if (errno != EINTR)
                        return false;
                }
            }

            // The reader completes the requests, as the kernel would at the priority of whoever
            // waits: a real-time requester lends it its priority and CPU.
            void lendPriority()
            {
                if (platform::realtime::currentPriority() <= readerPriority.load (std::memory_order_relaxed))
                    return;
                std::lock_guard lock (readerMutex);
                if (reader.joinable())
                    readerPriority = platform::realtime::lendTo (reader.native_handle(), readerPriority);
            }

            // Takes a request off the list of those in flight; null when it is not there.
            // Called with the mutex held.
            Pending* unlist (std::uint32_t id)
            {
                const auto it = std::find_if (pending.begin(), pending.end(), [id] (const auto& entry) { return entry.first == id; });
                if (it == pending.end())
                    return nullptr;
                auto* request = it->second;
                pending.erase (it);
                return request;
            }

            // A thread waiting for one request: each has a slot of its own, so a completion wakes
            // only those waiting for it (the notification thread waits on this handle all the
            // time, and would otherwise wake for every reply). Slots live as long as the handle
            // and are used again. Called with the mutex held.
            struct WaitSlot
            {
                const OVERLAPPED* record = nullptr; // null: free
                std::condition_variable wake;
            };

            WaitSlot& takeWaitSlot (const OVERLAPPED& record)
            {
                for (auto& slot : waitSlots)
                {
                    if (slot->record == nullptr)
                    {
                        slot->record = &record;
                        return *slot;
                    }
                }
                waitSlots.push_back (std::make_unique<WaitSlot>());
                waitSlots.back()->record = &record;
                return *waitSlots.back();
            }

            // Called with the mutex held. An overlapped request's record goes back to the pool
            // at once: all that is left of it is in the caller's OVERLAPPED. The waiters are
            // woken here, or, given a list, added to it for the caller to wake once it has let
            // go of the mutex (so that they do not wake only to wait for it).
            void finish (Pending& request, DWORD error, DWORD bytes, std::vector<WaitSlot*>* wakeLater = nullptr)
            {
                request.overlapped->InternalHigh = bytes;
                request.overlapped->Internal = error;
                if (request.overlapped->hEvent != nullptr)
                    SetEvent (request.overlapped->hEvent);
                if (reading.record == request.overlapped && reading.thread != std::this_thread::get_id())
                    kickReadingCaller();
                for (auto& slot : waitSlots)
                {
                    if (slot->record != request.overlapped)
                        continue;
                    if (wakeLater != nullptr)
                        wakeLater->push_back (slot.get());
                    else
                        slot->wake.notify_all();
                }
                if (! request.synchronous)
                    freeRecords.push_back (&request);
            }

            // Reads the replies no caller reads for itself: those of requests whose callers wait
            // on events or on the reader, and all of them while no caller waits.
            void readLoop()
            {
                for (;;)
                {
                    // Waits for a datagram without taking it: a caller may take it first.
                    const auto size = ::recv (fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
                    if (size < 0 && errno == EINTR)
                        continue;
                    if (size <= 0 || ! receiveReplies())
                        break;
                }

                // The server went away: everything still pending is aborted.
                std::lock_guard lock (mutex);
                connected = false;
                endAll();
            }

            void complete (std::uint32_t id, DWORD error, DWORD bytes, const std::uint8_t* data, std::size_t available, std::vector<int>& fds)
            {
                {
                    std::lock_guard lock (mutex);
                    auto* request = unlist (id);
                    if (request == nullptr)
                    {
                        // A reply to a request that was cancelled here already.
                        closeAll (fds);
                        return;
                    }

                    const auto transferred = static_cast<DWORD> (std::min<std::size_t> ({ bytes, available, request->capacity }));
                    if (transferred > 0)
                        std::memcpy (request->output, data, transferred);
                    if (! mapSections (fds))
                        error = ERROR_NOT_ENOUGH_MEMORY;
                    descriptors.insert (descriptors.end(), fds.begin(), fds.end());
                    wakeAfterCompletion.clear();
                    finish (*request, error, transferred, &wakeAfterCompletion);
                }

                // Only the thread receiving (under receiveMutex) touches this list. A slot woken after its waiter left (a
                // time-out) may have a new waiter by now, who looks at its own request and
                // waits on.
                for (auto* slot : wakeAfterCompletion)
                    slot->wake.notify_all();
            }

            // Maps the shared sections among the descriptors of a reply (and closes theirs),
            // leaving the others; false when a section could not be mapped at its address.
            // Called with the mutex held.
            bool mapSections (std::vector<int>& fds)
            {
                bool allMapped = true;
                std::vector<int> others;
                for (int descriptor : fds)
                {
                    std::uint64_t address = 0, size = 0;
                    const auto mapping = mapSharedSection (descriptor, address, size);
                    if (mapping == SectionMapping::notASection)
                    {
                        if (! watchEventSignal (descriptor))
                            others.push_back (descriptor);
                        continue;
                    }
                    if (mapping == SectionMapping::failed)
                        allMapped = false;
                    else
                    {
                        retainSharedSection (address, size, mapping == SectionMapping::mapped);
                        sections.push_back (address);
                    }
                    ::close (descriptor);
                }
                fds = std::move (others);
                return allMapped;
            }

            // Starts watching an event signal pipe; false (the descriptor left alone) when it
            // is not one.
            bool watchEventSignal (int descriptor)
            {
                struct stat status
                {
                };
                if (::fstat (descriptor, &status) != 0 || ! S_ISFIFO (status.st_mode))
                    return false;
                std::uint8_t header[eventSignalHeaderBytes];
                const int flags = ::fcntl (descriptor, F_GETFL);
                ::fcntl (descriptor, F_SETFL, flags | O_NONBLOCK);
                const auto got = ::read (descriptor, header, sizeof (header));
                if (got != static_cast<ssize_t> (sizeof (header)) || std::memcmp (header, eventSignalMagic, sizeof (eventSignalMagic)) != 0)
                {
                    ::fcntl (descriptor, F_SETFL, flags);
                    return false;
                }
                std::uint64_t value = 0;
                std::memcpy (&value, header + 8, sizeof (value));
                const auto event = reinterpret_cast<HANDLE> (static_cast<std::uintptr_t> (value));
                const int stop = stopWatchers;
                watchers.emplace_back ([descriptor, event, stop] {
                    while (waitReadableUnlessStopped (descriptor, stop))
                    {
                        std::uint8_t signals[64];
                        const auto count = ::read (descriptor, signals, sizeof (signals));
                        if (count < 0 && (errno == EINTR || errno == EAGAIN))
                            continue;
                        if (count <= 0 || ! SetEvent (event))
                            break; // the server withdrew it, or the event is gone
                    }
                    ::close (descriptor);
                });
                return true;
            }

            // Called with the mutex held.
            void endAll()
            {
                auto ending = std::move (pending);
                pending.clear();
                for (auto& [id, request] : ending)
                    finish (*request, ERROR_OPERATION_ABORTED, 0);
            }

            void shutDown()
            {
                {
                    std::lock_guard lock (sendMutex);
                    if (fd >= 0)
                        ::shutdown (fd, SHUT_RDWR);
                }
                {
                    std::lock_guard lock (readerMutex);
                    if (reader.joinable() && reader.get_id() != std::this_thread::get_id())
                        reader.join();
                }
                {
                    std::scoped_lock lock (receiveMutex, sendMutex);
                    if (fd >= 0)
                        ::close (fd);
                    fd = -1;
                }
                {
                    std::vector<std::thread> ending;
                    {
                        std::lock_guard lock (mutex);
                        ending.swap (watchers);
                    }
                    if (! ending.empty())
                    {
                        const std::uint64_t one = 1;
                        [[maybe_unused]] const auto written = ::write (stopWatchers, &one, sizeof (one));
                        for (auto& watcher : ending)
                            watcher.join();
                    }
                }
                std::lock_guard lock (mutex);
                connected = false;
                endAll();
                closeAll (descriptors);
                for (auto address : sections)
                    releaseSharedSection (address);
                sections.clear();
            }

            int fd;
            std::mutex sendMutex;
            std::vector<std::uint8_t> outgoing;            // guarded by sendMutex
            const std::unique_ptr<postbox::PostBox> posts; // the server's post box, if it offered one; used under sendMutex
            std::mutex readerMutex;                        // guards lending to the reader against joining it
            std::thread reader;
            std::atomic<int> readerPriority { 0 };

            std::mutex mutex;
            std::vector<std::unique_ptr<WaitSlot>> waitSlots; // guarded by mutex
            std::mutex receiveMutex;                          // one thread takes replies off the socket at a time
            std::vector<std::uint8_t> incoming;               // guarded by receiveMutex
            std::vector<WaitSlot*> wakeAfterCompletion;       // guarded by receiveMutex
            ReadingCaller reading;                            // guarded by mutex
            bool repliesEnded = false;                        // guarded by mutex: a caller saw the connection end
            int callerPoll = -1;                              // the socket and callerKick, for a caller reading its own reply
            int callerKick = -1;
            std::vector<std::unique_ptr<Pending>> records; // the pool: every record this handle made
            std::vector<Pending*> freeRecords;
            std::vector<std::pair<std::uint32_t, Pending*>> pending; // in flight, oldest first
            std::uint32_t nextId = 1;
            bool connected = true;
            std::vector<int> descriptors;
            std::vector<std::uint64_t> sections; // shared sections this handle received
            int stopWatchers = ::eventfd (0, EFD_CLOEXEC);
            std::vector<std::thread> watchers; // one per event signal pipe received
        };

        // Which thread waits for which synchronous request, for CancelSynchronousIo.
        struct SynchronousRequests
        {
            std::mutex mutex;
            std::map<pthread_t, std::pair<std::weak_ptr<DeviceFile>, std::uint32_t>> byThread;
        };

        SynchronousRequests& synchronousRequests()
        {
            static auto* instance = new SynchronousRequests; // outlives every thread
            return *instance;
        }

        std::shared_ptr<DeviceFile> fileFor (HANDLE handle)
        {
            auto file = lookupHandleAs<DeviceFile> (handle);
            if (file == nullptr)
                SetLastError (ERROR_INVALID_HANDLE);
            return file;
        }

        DWORD errorForConnect (int error)
        {
            switch (error)
            {
                case ENOENT:
                case ECONNREFUSED:
                case ENOTDIR:
                    return ERROR_FILE_NOT_FOUND;
                case EACCES:
                case EPERM:
                    return ERROR_ACCESS_DENIED;
                default:
                    return ERROR_GEN_FAILURE;
            }
        }
    } // namespace

    std::vector<int> takeReceivedDescriptors (HANDLE device)
    {
        auto file = lookupHandleAs<DeviceFile> (device);
        return file == nullptr ? std::vector<int> {} : file->takeDescriptors();
    }
} // namespace platform

HANDLE CreateFileA (LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    namespace di = platform::deviceinterface;

    if (path == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const auto location = di::parseEnumeratedPath (path);
    if (! location)
    {
        SetLastError (ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    if (di::checkFolder (di::directory()).refused())
    {
        SetLastError (ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    const auto socketPath = di::socketPath (*location).string();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof (address.sun_path))
    {
        SetLastError (ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::memcpy (address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        SetLastError (ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }

    auto fail = [fd] (DWORD error) {
        ::close (fd);
        SetLastError (error);
        return INVALID_HANDLE_VALUE;
    };

    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return fail (platform::errorForConnect (errno));
    if (! di::isTrustedServer (fd, socketPath))
        return fail (ERROR_ACCESS_DENIED);

    // The server answers every connection at once with the open result; the time limit
    // only guards against a server that has hung.
    pollfd waitFor { fd, POLLIN, 0 };
    int ready;
    do
        ready = ::poll (&waitFor, 1, platform::openResultTimeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return fail (ERROR_GEN_FAILURE);

    // The open result may bring the server's post box.
    std::uint8_t result[platform::headerSize];
    std::vector<int> descriptors;
    const auto received = platform::receiveWithDescriptors (fd, result, sizeof (result), 0, descriptors);
    std::unique_ptr<platform::postbox::PostBox> posts;
    for (int descriptor : descriptors)
    {
        if (posts == nullptr && (posts = platform::postbox::PostBox::adopt (descriptor)) != nullptr)
            continue;
        ::close (descriptor);
    }
    if (received != static_cast<ssize_t> (sizeof (result)) || platform::getU32 (result) != 0)
        return fail (ERROR_GEN_FAILURE);
    if (const auto error = platform::getU32 (result + 4); error != 0)
        return fail (error);

    auto file = std::make_shared<platform::DeviceFile> (fd, (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0, std::move (posts));
    auto handle = platform::makeHandle (std::move (file));
    // As on Windows: opening an existing object with OPEN_ALWAYS or CREATE_ALWAYS succeeds
    // and says that it already existed.
    SetLastError ((creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                               : ERROR_SUCCESS);
    return handle;
}

BOOL DeviceIoControl (HANDLE device,
                      DWORD controlCode,
                      LPVOID inBuffer,
                      DWORD inBufferSize,
                      LPVOID outBuffer,
                      DWORD outBufferSize,
                      LPDWORD bytesReturned,
                      LPOVERLAPPED overlapped)
{
    auto file = platform::fileFor (device);
    if (file == nullptr)
        return FALSE;
    if ((inBufferSize > 0 && inBuffer == nullptr) || (outBufferSize > 0 && outBuffer == nullptr))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    const bool asynchronous = overlapped != nullptr && file->overlappedMode;
    auto* request = file->take (asynchronous ? overlapped : nullptr, outBuffer, outBufferSize);

    if (asynchronous && overlapped->hEvent != nullptr)
        ResetEvent (overlapped->hEvent);

    std::uint32_t id = 0;
    auto& synchronous = platform::synchronousRequests();
    // A synchronous request is known to CancelSynchronousIo before it is sent.
    std::function<void (std::uint32_t)> registered;
    if (! asynchronous)
        registered = [&] (std::uint32_t requestId) {
            std::lock_guard lock (synchronous.mutex);
            synchronous.byThread[pthread_self()] = { file, requestId };
        };

    file->start (request, controlCode, inBuffer, inBufferSize, id, registered);
    if (asynchronous)
    {
        SetLastError (ERROR_IO_PENDING);
        return FALSE;
    }

    file->waitFor (*request->overlapped, INFINITE);
    {
        std::lock_guard lock (synchronous.mutex);
        synchronous.byThread.erase (pthread_self());
    }

    const OVERLAPPED result = *request->overlapped;
    file->giveBack (request);
    if (bytesReturned != nullptr)
        *bytesReturned = static_cast<DWORD> (result.InternalHigh);
    if (overlapped != nullptr)
        *overlapped = result;
    if (const auto error = static_cast<DWORD> (result.Internal); error != ERROR_SUCCESS)
    {
        SetLastError (error);
        return FALSE;
    }
    return TRUE;
}

BOOL GetOverlappedResultEx (HANDLE device, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, DWORD milliseconds, BOOL)
{
    if (overlapped == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    if (auto file = platform::lookupHandleAs<platform::DeviceFile> (device))
    {
        if (! file->waitFor (*overlapped, milliseconds))
        {
            SetLastError (milliseconds == 0 ? ERROR_IO_INCOMPLETE : WAIT_TIMEOUT);
            return FALSE;
        }
    }
    else if (overlapped->hEvent != nullptr)
    {
        // The handle has been closed, which completes (or is completing) every request on
        // it with ERROR_OPERATION_ABORTED: the request's event says when.
        const auto waited = WaitForSingleObject (overlapped->hEvent, milliseconds);
        if (waited == WAIT_TIMEOUT)
            SetLastError (milliseconds == 0 ? ERROR_IO_INCOMPLETE : WAIT_TIMEOUT);
        if (waited != WAIT_OBJECT_0)
            return FALSE;
    }
    else
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }

    if (bytesTransferred != nullptr)
        *bytesTransferred = static_cast<DWORD> (overlapped->InternalHigh);
    if (const auto error = static_cast<DWORD> (overlapped->Internal); error != ERROR_SUCCESS)
    {
        SetLastError (error);
        return FALSE;
    }
    return TRUE;
}

BOOL GetOverlappedResult (HANDLE device, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait)
{
    return GetOverlappedResultEx (device, overlapped, bytesTransferred, wait ? INFINITE : 0, FALSE);
}

BOOL CancelIoEx (HANDLE device, LPOVERLAPPED overlapped)
{
    auto file = platform::fileFor (device);
    if (file == nullptr)
        return FALSE;
    if (file->cancel (overlapped) == 0)
    {
        SetLastError (ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL CancelSynchronousIo (HANDLE thread)
{
    std::shared_ptr<platform::DeviceFile> file;
    std::uint32_t id = 0;
    {
        auto& synchronous = platform::synchronousRequests();
        std::lock_guard lock (synchronous.mutex);
        const auto it = synchronous.byThread.find (reinterpret_cast<pthread_t> (thread));
        if (it != synchronous.byThread.end())
        {
            file = it->second.first.lock();
            id = it->second.second;
        }
    }
    if (file == nullptr || id == 0 || file->cancel (nullptr, id) == 0)
    {
        SetLastError (ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
