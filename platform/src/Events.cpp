/*
 * Implements waitable events on top of the shared handle table. Creation stores an event there and
 * returns its handle; setting and resetting turn the handle back into the event first, then change
 * its state under waitLock(). In auto-reset mode the first successful tryAcquire() uses the signal
 * up, while in manual-reset mode it stays until ResetEvent().
 */
#include "platform/Events.h"
#include "platform/LastError.h"

namespace platform
{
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

            Acquired tryAcquire() override
            {
                if (! signalled)
                    return Acquired::no;
                if (! manualReset)
                    signalled = false;
                return Acquired::yes;
            }

            // Matters for an auto-reset event, whose successful tryAcquire() cleared the flag: the
            // signal is given back instead of being lost.
            void undoAcquire() override { signalled = true; }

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
    // The flag changes before the wake-up, under one lock, so waiters that look again can find it
    // set.
    std::lock_guard lock (platform::waitLock());
    event->signalled = true;
    platform::wakeWaiters (*event);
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
