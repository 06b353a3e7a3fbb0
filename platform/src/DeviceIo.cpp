#include "platform/DeviceIo.h"
#include "platform/DeviceInterfacePath.h"
#include "platform/Events.h"
#include "platform/LastError.h"
#include "platform/LittleEndian.h"
#include "platform/SharedSection.h"
#include "platform/WaitReadable.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <pthread.h>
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
        constexpr int openResultTimeoutMs = 10000;
        constexpr std::size_t maxDescriptorsPerReply = 16;

        void closeAll (std::vector<int>& descriptors)
        {
            for (int fd : descriptors)
                ::close (fd);
            descriptors.clear();
        }

        struct Pending
        {
            LPOVERLAPPED overlapped = nullptr;
            OVERLAPPED ownRecord; // used by synchronous requests
            std::uint8_t* output = nullptr;
            DWORD capacity = 0;
            bool done = false;
        };

        class DeviceFile final : public HandleObject
        {
        public:
            DeviceFile (int socketFd, bool overlappedHandle)
                : overlappedMode (overlappedHandle)
                , fd (socketFd)
            {
                reader = std::thread ([this] { readLoop(); });
            }

            ~DeviceFile() override
            {
                shutDown();
                if (stopWatchers >= 0)
                    ::close (stopWatchers);
            }

            void close() override
            {
                shutDown();
            }

            // Registers a request and sends it; registered, when given, learns the id before
            // the request is sent. On a handle whose server has gone the request completes
            // at once with ERROR_DEVICE_NOT_CONNECTED, as a driver completes requests for a
            // device that has left: callers see a failed request, not a refused one.
            DWORD start (const std::shared_ptr<Pending>& request,
                         DWORD code,
                         const void* input,
                         DWORD inputSize,
                         std::uint32_t& id,
                         const std::function<void (std::uint32_t)>& registered = {})
            {
                std::vector<std::uint8_t> datagram (headerSize + inputSize);
                {
                    std::lock_guard lock (mutex);
                    if (! connected)
                    {
                        finish (*request, ERROR_DEVICE_NOT_CONNECTED, 0);
                        return ERROR_SUCCESS;
                    }
                    id = nextId++;
                    if (nextId == 0 || nextId == cancelCode)
                        nextId = 1;
                    request->overlapped->Internal = STATUS_PENDING;
                    request->overlapped->InternalHigh = 0;
                    pending.emplace (id, request);
                }
                if (registered)
                    registered (id);

                putU32 (datagram.data(), id);
                putU32 (datagram.data() + 4, code);
                putU32 (datagram.data() + 8, request->capacity);
                if (inputSize > 0)
                    std::memcpy (datagram.data() + headerSize, input, inputSize);

                if (! sendDatagram (datagram))
                {
                    std::lock_guard lock (mutex);
                    if (pending.erase (id) != 0)
                        finish (*request, ERROR_DEVICE_NOT_CONNECTED, 0);
                }
                return ERROR_SUCCESS;
            }

            // Waits until the request behind this record has completed, at most the given time.
            bool waitFor (const OVERLAPPED& record, DWORD milliseconds)
            {
                std::unique_lock lock (mutex);
                auto completed = [&] { return record.Internal != STATUS_PENDING; };
                if (milliseconds == INFINITE)
                {
                    changed.wait (lock, completed);
                    return true;
                }
                return changed.wait_for (lock, std::chrono::milliseconds (milliseconds), completed);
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
                        finish (*it->second, ERROR_OPERATION_ABORTED, 0);
                        it = pending.erase (it);
                    }
                }

                for (auto id : cancelled)
                {
                    std::vector<std::uint8_t> datagram (headerSize);
                    putU32 (datagram.data(), id);
                    putU32 (datagram.data() + 4, cancelCode);
                    putU32 (datagram.data() + 8, 0);
                    sendDatagram (datagram);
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
            bool sendDatagram (const std::vector<std::uint8_t>& datagram)
            {
                std::lock_guard lock (sendMutex);
                if (fd < 0)
                    return false;
                for (;;)
                {
                    const auto sent = ::send (fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
                    if (sent >= 0)
                        return static_cast<std::size_t> (sent) == datagram.size();
                    if (errno != EINTR)
                        return false;
                }
            }

            // Called with the mutex held.
            void finish (Pending& request, DWORD error, DWORD bytes)
            {
                request.done = true;
                request.overlapped->InternalHigh = bytes;
                request.overlapped->Internal = error;
                if (request.overlapped->hEvent != nullptr)
                    SetEvent (request.overlapped->hEvent);
                changed.notify_all();
            }

            void readLoop()
            {
                std::vector<std::uint8_t> buffer;
                for (;;)
                {
                    const auto size = ::recv (fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
                    if (size < 0 && errno == EINTR)
                        continue;
                    if (size <= 0)
                        break;

                    buffer.resize (std::max<std::size_t> (static_cast<std::size_t> (size), headerSize));
                    iovec io { buffer.data(), buffer.size() };
                    alignas (cmsghdr) char control[CMSG_SPACE (sizeof (int) * maxDescriptorsPerReply)];
                    msghdr message {};
                    message.msg_iov = &io;
                    message.msg_iovlen = 1;
                    message.msg_control = control;
                    message.msg_controllen = sizeof (control);

                    const auto received = ::recvmsg (fd, &message, MSG_CMSG_CLOEXEC);
                    if (received < 0 && errno == EINTR)
                        continue;
                    if (received <= 0)
                        break;

                    std::vector<int> fds;
                    for (auto* c = CMSG_FIRSTHDR (&message); c != nullptr; c = CMSG_NXTHDR (&message, c))
                    {
                        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                        {
                            const auto count = (c->cmsg_len - CMSG_LEN (0)) / sizeof (int);
                            for (std::size_t i = 0; i < count; ++i)
                            {
                                int descriptor;
                                std::memcpy (&descriptor, CMSG_DATA (c) + i * sizeof (int), sizeof (int));
                                fds.push_back (descriptor);
                            }
                        }
                    }

                    if (static_cast<std::size_t> (received) < headerSize)
                    {
                        closeAll (fds);
                        continue;
                    }
                    complete (getU32 (buffer.data()),
                              getU32 (buffer.data() + 4),
                              getU32 (buffer.data() + 8),
                              buffer.data() + headerSize,
                              static_cast<std::size_t> (received) - headerSize,
                              fds);
                }

                // The server went away: everything still pending is aborted.
                std::lock_guard lock (mutex);
                connected = false;
                endAll();
            }

            void complete (std::uint32_t id, DWORD error, DWORD bytes, const std::uint8_t* data, std::size_t available, std::vector<int>& fds)
            {
                std::lock_guard lock (mutex);
                const auto it = pending.find (id);
                if (it == pending.end())
                {
                    // A reply to a request that was cancelled here already.
                    closeAll (fds);
                    return;
                }
                auto request = it->second;
                pending.erase (it);

                const auto transferred = static_cast<DWORD> (std::min<std::size_t> ({ bytes, available, request->capacity }));
                if (transferred > 0)
                    std::memcpy (request->output, data, transferred);
                if (! mapSections (fds))
                    error = ERROR_NOT_ENOUGH_MEMORY;
                descriptors.insert (descriptors.end(), fds.begin(), fds.end());
                finish (*request, error, transferred);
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
                for (auto& [id, request] : pending)
                    finish (*request, ERROR_OPERATION_ABORTED, 0);
                pending.clear();
            }

            void shutDown()
            {
                {
                    std::lock_guard lock (sendMutex);
                    if (fd >= 0)
                        ::shutdown (fd, SHUT_RDWR);
                }
                if (reader.joinable() && reader.get_id() != std::this_thread::get_id())
                    reader.join();
                {
                    std::lock_guard lock (sendMutex);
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
            std::thread reader;

            std::mutex mutex;
            std::condition_variable changed;
            std::map<std::uint32_t, std::shared_ptr<Pending>> pending;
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

    // The server answers every connection at once with the open result; the time limit
    // only guards against a server that has hung.
    pollfd waitFor { fd, POLLIN, 0 };
    int ready;
    do
        ready = ::poll (&waitFor, 1, platform::openResultTimeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return fail (ERROR_GEN_FAILURE);

    std::uint8_t result[platform::headerSize];
    const auto received = ::recv (fd, result, sizeof (result), 0);
    if (received != static_cast<ssize_t> (sizeof (result)) || platform::getU32 (result) != 0)
        return fail (ERROR_GEN_FAILURE);
    if (const auto error = platform::getU32 (result + 4); error != 0)
        return fail (error);

    auto file = std::make_shared<platform::DeviceFile> (fd, (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0);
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

    auto request = std::make_shared<platform::Pending>();
    const bool asynchronous = overlapped != nullptr && file->overlappedMode;
    request->overlapped = asynchronous ? overlapped : &request->ownRecord;
    request->output = static_cast<std::uint8_t*> (outBuffer);
    request->capacity = outBufferSize;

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

    if (const auto error = file->start (request, controlCode, inBuffer, inBufferSize, id, registered); error != ERROR_SUCCESS)
    {
        if (! asynchronous)
        {
            std::lock_guard lock (synchronous.mutex);
            synchronous.byThread.erase (pthread_self());
        }
        SetLastError (error);
        return FALSE;
    }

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

    if (bytesReturned != nullptr)
        *bytesReturned = static_cast<DWORD> (request->overlapped->InternalHigh);
    if (overlapped != nullptr)
        *overlapped = *request->overlapped;
    if (const auto error = static_cast<DWORD> (request->overlapped->Internal); error != ERROR_SUCCESS)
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
