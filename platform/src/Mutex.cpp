#include "platform/Mutex.h"

#include "platform/LastError.h"

#include <map>
#include <string>
#include <thread>

namespace platform
{
namespace
{
constexpr DWORD errorNotOwner = 288;

class Mutex final : public HandleObject
{
public:
    bool isWaitable() const override { return true; }

    // Free, or already ours: a thread may take its own mutex again.
    bool isSignalled() const override { return depth == 0 || owner == std::this_thread::get_id(); }

    void acquireSignal() override
    {
        owner = std::this_thread::get_id();
        ++depth;
    }

    std::thread::id owner; // guarded by waitLock()
    unsigned depth = 0;
};

std::mutex namesMutex;
std::map<std::string, std::weak_ptr<Mutex>>& namedMutexes()
{
    static std::map<std::string, std::weak_ptr<Mutex>> names;
    return names;
}
} // namespace
} // namespace platform

HANDLE CreateMutexA (LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    std::shared_ptr<platform::Mutex> mutex;
    bool existed = false;
    {
        std::lock_guard<std::mutex> lock (platform::namesMutex);
        if (name != nullptr && *name != 0)
        {
            auto& slot = platform::namedMutexes()[name];
            mutex = slot.lock();
            existed = mutex != nullptr;
            if (! existed)
                slot = mutex = std::make_shared<platform::Mutex>();
        }
        else
        {
            mutex = std::make_shared<platform::Mutex>();
        }
    }
    if (initialOwner && ! existed)
    {
        std::lock_guard<std::mutex> lock (platform::waitLock());
        mutex->acquireSignal();
    }
    HANDLE handle = platform::makeHandle (mutex);
    SetLastError (existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex (HANDLE handle)
{
    auto mutex = platform::lookupHandleAs<platform::Mutex> (handle);
    if (mutex == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock (platform::waitLock());
    if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id())
    {
        SetLastError (platform::errorNotOwner);
        return FALSE;
    }
    if (--mutex->depth == 0)
    {
        mutex->owner = {};
        platform::notifyWaiters();
    }
    return TRUE;
}
