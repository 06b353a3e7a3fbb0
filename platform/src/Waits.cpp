// Waiting on waitable handles. Every waiting thread sleeps on a futex word of its own and
// lists itself on the objects it waits for; a change of an object wakes exactly the threads
// listed there, never every waiter of the process.
#include "Futex.h"

#include "platform/Events.h"
#include "platform/LastError.h"

#include <array>
#include <optional>
#include <pthread.h>
#include <sys/syscall.h>

namespace platform
{
    // One waiting thread's entry in one object's list of waiters.
    struct WaitNode
    {
        std::atomic<std::uint32_t>* wake = nullptr; // the waiting thread's futex word
        WaitNode* previous = nullptr;
        WaitNode* next = nullptr;
    };

    namespace futex
    {
        namespace
        {
            thread_local std::uint32_t cachedThreadId = 0;
        }

        std::uint32_t threadId()
        {
            static const bool forgetOnFork = [] { return ::pthread_atfork (nullptr, nullptr, [] { cachedThreadId = 0; }) == 0; }();
            (void) forgetOnFork;
            if (cachedThreadId == 0)
                cachedThreadId = static_cast<std::uint32_t> (::syscall (SYS_gettid));
            return cachedThreadId;
        }
    } // namespace futex

    namespace
    {
        thread_local std::atomic<std::uint32_t> wakeWord { 0 };

        // How often a wait looks again at objects that change without notice.
        constexpr std::uint32_t unseenChangePollMs = 1;

        void enlist (HandleObject& object, WaitNode& node)
        {
            node.previous = nullptr;
            node.next = object.waiters;
            if (object.waiters != nullptr)
                object.waiters->previous = &node;
            object.waiters = &node;
            object.waiterCount.fetch_add (1, std::memory_order_seq_cst);
        }

        void delist (HandleObject& object, WaitNode& node)
        {
            if (node.previous != nullptr)
                node.previous->next = node.next;
            else
                object.waiters = node.next;
            if (node.next != nullptr)
                node.next->previous = node.previous;
            object.waiterCount.fetch_sub (1, std::memory_order_relaxed);
        }
    } // namespace

    void wakeWaiters (HandleObject& object)
    {
        for (auto* node = object.waiters; node != nullptr; node = node->next)
        {
            node->wake->store (1, std::memory_order_release);
            futex::wakeAll (*node->wake);
        }
    }
} // namespace platform

// The wait itself, for count (at most Capacity) handles; the first object may come looked up
// already. File-local: callers go through the two functions below.
template <std::size_t Capacity>
static DWORD waitForObjects (DWORD count, const HANDLE* handles, std::shared_ptr<platform::HandleObject> first, BOOL waitAll, DWORD milliseconds);

DWORD WaitForSingleObject (HANDLE handle, DWORD milliseconds)
{
    using Acquired = platform::HandleObject::Acquired;
    auto object = platform::lookupHandle (handle);
    if (object == nullptr || ! object->isWaitable())
        return WaitForMultipleObjects (1, &handle, FALSE, milliseconds); // fails as it should
    const timespec deadline = milliseconds == INFINITE ? timespec {} : platform::futex::deadlineAfter (milliseconds);
    if (const auto acquired = object->waitAlone (milliseconds == INFINITE ? nullptr : &deadline))
        return *acquired == Acquired::yes ? WAIT_OBJECT_0 : *acquired == Acquired::abandoned ? WAIT_ABANDONED_0
                                                                                             : WAIT_TIMEOUT;
    return waitForObjects<1> (1, &handle, std::move (object), FALSE, milliseconds);
}

DWORD WaitForMultipleObjects (DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // A stream's event thread waits on a few objects once per buffer: arrays sized for those.
    constexpr DWORD few = 8;
    return count <= few ? waitForObjects<few> (count, handles, nullptr, waitAll, milliseconds)
                        : waitForObjects<MAXIMUM_WAIT_OBJECTS> (count, handles, nullptr, waitAll, milliseconds);
}

template <std::size_t Capacity>
static DWORD waitForObjects (DWORD count, const HANDLE* handles, std::shared_ptr<platform::HandleObject> first, BOOL waitAll, DWORD milliseconds)
{
    using platform::HandleObject;
    // Holding the objects keeps them alive while waiting, even if a handle is closed. Fixed
    // arrays: a wait allocates nothing (the event thread of a stream waits once per buffer).
    std::array<std::shared_ptr<HandleObject>, Capacity> objects;
    bool pollUnseen = false;
    for (DWORD i = 0; i < count; ++i)
    {
        objects[i] = i == 0 && first != nullptr ? std::move (first) : platform::lookupHandle (handles[i]);
        if (objects[i] == nullptr || ! objects[i]->isWaitable())
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        pollUnseen = pollUnseen || objects[i]->changesUnseen();
    }

    // No deadline to keep for an endless wait: the clock is not read.
    const timespec deadline = milliseconds == INFINITE ? timespec {} : platform::futex::deadlineAfter (milliseconds);

    // The result once the wait is satisfied, taking what it takes; a wait for all takes
    // every object together or none.
    auto trySatisfy = [&]() -> std::optional<DWORD> {
        if (waitAll)
        {
            bool abandoned = false;
            for (DWORD i = 0; i < count; ++i)
            {
                const auto acquired = objects[i]->tryAcquire();
                if (acquired == HandleObject::Acquired::no)
                {
                    while (i-- > 0)
                        objects[i]->undoAcquire();
                    return std::nullopt;
                }
                abandoned = abandoned || acquired == HandleObject::Acquired::abandoned;
            }
            return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
        }
        for (DWORD i = 0; i < count; ++i)
        {
            switch (objects[i]->tryAcquire())
            {
                case HandleObject::Acquired::yes:
                    return WAIT_OBJECT_0 + i;
                case HandleObject::Acquired::abandoned:
                    return WAIT_ABANDONED_0 + i;
                case HandleObject::Acquired::no:
                    break;
            }
        }
        return std::nullopt;
    };

    std::array<platform::WaitNode, Capacity> nodes;
    bool listed = false;
    auto delistAll = [&] {
        if (listed)
            for (DWORD i = 0; i < count; ++i)
                platform::delist (*objects[i], nodes[i]);
    };

    std::unique_lock lock (platform::waitLock());
    for (;;)
    {
        if (auto result = trySatisfy())
        {
            delistAll();
            return *result;
        }
        if (milliseconds == 0)
            return WAIT_TIMEOUT; // a poll: nothing was listed, nothing to wait for
        if (! listed)
        {
            // Listed first, then looked at again: a change made in between (a mutex released
            // without the lock, which wakes only listed waiters) is not missed.
            for (DWORD i = 0; i < count; ++i)
            {
                nodes[i].wake = &platform::wakeWord;
                platform::enlist (*objects[i], nodes[i]);
            }
            listed = true;
            continue;
        }
        if (milliseconds != INFINITE && platform::futex::hasPassed (deadline))
        {
            delistAll();
            return WAIT_TIMEOUT;
        }

        platform::wakeWord.store (0, std::memory_order_relaxed);
        lock.unlock();
        if (pollUnseen)
        {
            auto soon = platform::futex::deadlineAfter (platform::unseenChangePollMs);
            if (milliseconds != INFINITE && (soon.tv_sec > deadline.tv_sec || (soon.tv_sec == deadline.tv_sec && soon.tv_nsec > deadline.tv_nsec)))
                soon = deadline;
            platform::futex::waitWhile (platform::wakeWord, 0, &soon);
        }
        else
        {
            platform::futex::waitWhile (platform::wakeWord, 0, milliseconds == INFINITE ? nullptr : &deadline);
        }
        lock.lock();
    }
}
