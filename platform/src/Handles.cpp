/*
 * Maps handle values to shared objects and owns the process-wide lock for waits. The table has its
 * own mutex, held just long enough to find, add or remove an entry; callers then work on a
 * shared_ptr, so an object in use outlives the closing of its handle.
 */
#include "platform/Handles.h"
#include "platform/LastError.h"

#include <unordered_map>

namespace platform
{
    namespace
    {
        struct HandleTable
        {
            std::mutex mutex;
            std::uintptr_t next = 1;
            std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects;
        };

        // Never destroyed: threads of open handles may still use it while the process exits.
        HandleTable& table()
        {
            static auto* instance = new HandleTable;
            return *instance;
        }
    } // namespace

    HANDLE makeHandle (std::shared_ptr<HandleObject> object)
    {
        auto& t = table();
        // Counting starts at 1, so the first handles are 4, 8 and 12, and the null handle is not
        // handed out.
        std::lock_guard lock (t.mutex);
        // Multiples of 4, like Windows handles; never reused, so a stale handle stays invalid.
        const auto value = (t.next++) * 4;
        t.objects.emplace (value, std::move (object));
        return reinterpret_cast<HANDLE> (value);
    }

    std::shared_ptr<HandleObject> lookupHandle (HANDLE handle)
    {
        auto& t = table();
        std::lock_guard lock (t.mutex);
        const auto it = t.objects.find (reinterpret_cast<std::uintptr_t> (handle));
        return it == t.objects.end() ? nullptr : it->second;
    }

    std::shared_ptr<HandleObject> removeHandle (HANDLE handle)
    {
        auto& t = table();
        std::lock_guard lock (t.mutex);
        const auto it = t.objects.find (reinterpret_cast<std::uintptr_t> (handle));
        if (it == t.objects.end())
            return nullptr;
        // Moved out before the erase, so that the object's destructor, which may do system calls,
        // does not run under the table's mutex.
        auto object = std::move (it->second);
        t.objects.erase (it);
        return object;
    }

    std::mutex& waitLock()
    {
        static auto* mutex = new std::mutex;
        return *mutex;
    }

} // namespace platform

BOOL CloseHandle (HANDLE handle)
{
    auto object = platform::removeHandle (handle);
    if (object == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is already out of the table here, so a second CloseHandle() on it fails with
    // ERROR_INVALID_HANDLE.
    object->close();
    return TRUE;
}
