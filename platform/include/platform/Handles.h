#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

struct timespec;

// Handles: small numbers naming objects of the stand-ins. CloseHandle works for all of
// them. Other stand-ins make their own objects by deriving from platform::HandleObject.
BOOL CloseHandle (HANDLE handle);

namespace platform
{
    struct WaitNode;

    class HandleObject
    {
    public:
        virtual ~HandleObject() = default;

        // Called once, when the last handle to the object is closed.
        virtual void close() {}

        // For objects that can be waited on (events and the like). tryAcquire and undoAcquire
        // are called with waitLock() held.
        virtual bool isWaitable() const { return false; }

        enum class Acquired
        {
            no,
            yes,
            abandoned // a mutex whose owner ended without releasing it: taken all the same
        };

        // Satisfies a wait by this object when it is signalled, taking what the wait takes (the
        // signal of an automatic-reset event, the ownership of a mutex).
        virtual Acquired tryAcquire() { return Acquired::no; }

        // Gives back what tryAcquire took, when a wait for all could not take every object.
        virtual void undoAcquire() {}

        // A wait for this object alone that needs no shared lock (a mutex sleeps in the kernel):
        // taken, or no when the absolute CLOCK_MONOTONIC deadline (none: null) passed first.
        // Objects without one return nothing and are waited for the common way.
        virtual std::optional<Acquired> waitAlone (const timespec*) { return std::nullopt; }

        // True when the object can become signalled without any notice to this process (a
        // named mutex released in another process): waiters then look again now and then.
        virtual bool changesUnseen() const { return false; }

        // Threads waiting on this object (guarded by waitLock()), and how many there are, which
        // may be read without the lock to skip waking nobody.
        WaitNode* waiters = nullptr;
        std::atomic<int> waiterCount { 0 };
    };

    // Enters an object into the handle table and returns its new handle (never null and
    // never INVALID_HANDLE_VALUE; values are not reused within a process).
    HANDLE makeHandle (std::shared_ptr<HandleObject> object);

    // The object a handle names, or null when the handle is not open.
    std::shared_ptr<HandleObject> lookupHandle (HANDLE handle);

    template <typename Object>
    std::shared_ptr<Object> lookupHandleAs (HANDLE handle)
    {
        return std::dynamic_pointer_cast<Object> (lookupHandle (handle));
    }

    // The lock under which every waitable object changes state.
    std::mutex& waitLock();

    // Wakes exactly the threads that wait on this object; call with waitLock() held, after
    // the object became signalled. Costs nothing when nobody waits.
    void wakeWaiters (HandleObject& object);
} // namespace platform
