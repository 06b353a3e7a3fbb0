#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <mutex>

// Handles: small numbers naming objects of the stand-ins. CloseHandle works for all of
// them. Other stand-ins make their own objects by deriving from platform::HandleObject.
BOOL CloseHandle (HANDLE handle);

namespace platform
{
    class HandleObject
    {
    public:
        virtual ~HandleObject() = default;

        // Called once, when the last handle to the object is closed.
        virtual void close() {}

        // For objects that can be waited on (events and the like); both are called with
        // waitLock() held. isSignalled only looks; acquireSignal is called on a signalled
        // object when a wait is satisfied by it and takes the signal if the object resets
        // on its own (an auto-reset event).
        virtual bool isWaitable() const { return false; }
        virtual bool isSignalled() const { return false; }
        virtual void acquireSignal() {}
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

    // The lock under which every waitable object changes state, and the wake-up of
    // waiters after such a change (call with the lock held).
    std::mutex& waitLock();
    void notifyWaiters();
} // namespace platform
