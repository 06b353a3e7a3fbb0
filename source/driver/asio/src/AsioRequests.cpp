/*
 * Lends each device request an event to wait on, and runs a request to its end within the
 * deadline. A lease must outlive the performRequest call that waits on its event, because its
 * destructor marks the event free for the next request. The pool's mutex covers only this
 * bookkeeping, so requests can wait side by side.
 */
#include "AsioRequests.h"

#include <platform/DeviceIo.h>
#include <platform/Events.h>
#include <platform/LastError.h>

namespace asio_driver
{
AsioRequestPool::~AsioRequestPool()
{
    for (HANDLE spare : spares)
        if (spare != nullptr)
            CloseHandle (spare);
}

AsioRequestPool::Lease::Lease (Lease&& other) noexcept
    : pool (other.pool)
    , index (other.index)
    , handle (other.handle)
{
    other.pool = nullptr;
}

AsioRequestPool::Lease::~Lease()
{
    // An empty lease also carries index -1, so giving it back would free the shared event while
    // another request still waits on it.
    if (pool != nullptr && handle != nullptr)
        pool->giveBack (index);
}

AsioRequestPool::Lease AsioRequestPool::lease (HANDLE shared)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (shared != nullptr && ! sharedInUse)
    {
        sharedInUse = true;
        return Lease (this, -1, shared);
    }
    for (int i = 0; i < spareCount; ++i)
    {
        if (spareInUse[static_cast<std::size_t> (i)])
            continue;
        auto& spare = spares[static_cast<std::size_t> (i)];
        // Made on first use and then kept; auto-reset, so a finished wait leaves it unsignalled.
        if (spare == nullptr)
            spare = CreateEventA (nullptr, FALSE, FALSE, nullptr);
        if (spare == nullptr)
            break;
        spareInUse[static_cast<std::size_t> (i)] = true;
        return Lease (this, i, spare);
    }
    return Lease (this, -1, nullptr);
}

void AsioRequestPool::giveBack (int index)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (index < 0)
        sharedInUse = false;
    else
        spareInUse[static_cast<std::size_t> (index)] = false;
}

bool performRequest (HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize, HANDLE event)
{
    OVERLAPPED overlapped {};
    overlapped.hEvent = event;
    DWORD transferred = 0;
    if (DeviceIoControl (device, code, const_cast<void*> (input), inputSize, output, outputSize, &transferred, &overlapped))
        return true;
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    if (GetOverlappedResultEx (device, &overlapped, &transferred, static_cast<DWORD> (requestDeadline.count()), FALSE))
        return true;
    const DWORD error = GetLastError();
    if (error != WAIT_TIMEOUT)
        return false;
    // Nothing may write into the caller's buffers once it has returned: the request ends here.
    CancelIoEx (device, &overlapped);
    // Waits without a limit, since the kernel may use the OVERLAPPED on this stack until the
    // cancelled request completes.
    GetOverlappedResult (device, &overlapped, &transferred, TRUE);
    // Set last because the calls above can overwrite the error.
    SetLastError (ERROR_TIMEOUT);
    return false;
}
} // namespace asio_driver
