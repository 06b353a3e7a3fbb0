#include "platform/Events.h"
#include "platform/LastError.h"

#include <condition_variable>
#include <optional>
#include <vector>

namespace platform
{
    std::condition_variable& waitCondition();

    namespace
    {
        class Event final : public HandleObject
        {
        public:
            explicit Event (bool manual, bool initial)
                : manualReset (manual)
                , signalled (initial)
            {
            }

            bool isWaitable() const override { return true; }

            bool isSignalled() const override { return signalled; }

            void acquireSignal() override
            {
                if (! manualReset)
                    signalled = false;
            }

            const bool manualReset;
            bool signalled; // guarded by waitLock()
        };

        std::shared_ptr<Event> eventFor (HANDLE handle)
        {
            auto event = lookupHandleAs<Event> (handle);
            if (event == nullptr)
                SetLastError (ERROR_INVALID_HANDLE);
            return event;
        }
    } // namespace
} // namespace platform

HANDLE CreateEventA (LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    return platform::makeHandle (std::make_shared<platform::Event> (manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent (HANDLE handle)
{
    auto event = platform::eventFor (handle);
    if (event == nullptr)
        return FALSE;
    std::lock_guard lock (platform::waitLock());
    event->signalled = true;
    platform::notifyWaiters();
    return TRUE;
}

BOOL ResetEvent (HANDLE handle)
{
    auto event = platform::eventFor (handle);
    if (event == nullptr)
        return FALSE;
    std::lock_guard lock (platform::waitLock());
    event->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject (HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects (1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects (DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }

    // Holding the objects keeps them alive while waiting, even if a handle is closed.
    std::vector<std::shared_ptr<platform::HandleObject>> objects;
    for (DWORD i = 0; i < count; ++i)
    {
        auto object = platform::lookupHandle (handles[i]);
        if (object == nullptr || ! object->isWaitable())
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back (std::move (object));
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    std::unique_lock lock (platform::waitLock());

    // Returns the result when the wait is satisfied, taking the signals it consumes; a
    // wait for all takes them together or not at all.
    auto trySatisfy = [&]() -> std::optional<DWORD> {
        if (waitAll)
        {
            for (auto& object : objects)
                if (! object->isSignalled())
                    return std::nullopt;
            for (auto& object : objects)
                object->acquireSignal();
            return WAIT_OBJECT_0;
        }
        for (DWORD i = 0; i < count; ++i)
        {
            if (objects[i]->isSignalled())
            {
                objects[i]->acquireSignal();
                return WAIT_OBJECT_0 + i;
            }
        }
        return std::nullopt;
    };

    for (;;)
    {
        if (auto result = trySatisfy())
            return *result;

        if (milliseconds == INFINITE)
            platform::waitCondition().wait (lock);
        else if (platform::waitCondition().wait_until (lock, deadline) == std::cv_status::timeout)
            return trySatisfy().value_or (WAIT_TIMEOUT);
    }
}
