#pragma once

// Requests to the kernel's audio interface from the host's threads and the reset-request
// thread (the event thread keeps its own four waits). Each request waits on an event of its
// own: the driver object's ioEvent while no other request uses it, else one of a few spare
// events kept for the driver object's life, so two requests never complete each other's
// waits and none creates an event.
#include <platform/Handles.h>

#include <array>
#include <chrono>
#include <mutex>

namespace asio_driver
{
// As long as the platform library's command exchange lets a kernel take.
constexpr std::chrono::milliseconds requestDeadline { 5000 };

class AsioRequestPool
{
public:
    static constexpr int spareCount = 4;

    AsioRequestPool() = default;
    ~AsioRequestPool();

    AsioRequestPool (const AsioRequestPool&) = delete;
    AsioRequestPool& operator= (const AsioRequestPool&) = delete;

    // One request's event, given back when the lease ends.
    class Lease
    {
    public:
        Lease (Lease&& other) noexcept;
        Lease& operator= (Lease&&) = delete;
        ~Lease();

        HANDLE event() const noexcept { return handle; }

    private:
        friend class AsioRequestPool;
        Lease (AsioRequestPool* owner, int slot, HANDLE event) noexcept
            : pool (owner)
            , index (slot)
            , handle (event)
        {
        }

        AsioRequestPool* pool;
        int index; // -1 the shared event, else a spare
        HANDLE handle;
    };

    // The shared event (the driver object's ioEvent) when it is free, else a spare one; a
    // lease without an event when every spare is in use or none can be made.
    Lease lease (HANDLE shared);

private:
    void giveBack (int index);

    std::mutex mutex;
    bool sharedInUse = false;
    std::array<HANDLE, spareCount> spares {};
    std::array<bool, spareCount> spareInUse {};
};

// Sends one request and waits for it at most requestDeadline. False with the system error as
// the last error when it fails; a request still running at the deadline is cancelled and
// fails with ERROR_TIMEOUT.
bool performRequest (HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize, HANDLE event);
} // namespace asio_driver
