#include "platform/Mutex.h"

#include "platform/DeviceInterfacePath.h"
#include "platform/LastError.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform
{
    namespace
    {
        constexpr DWORD errorNotOwner = 288;

        using Clock = std::chrono::steady_clock;

        // Wakes waiters of this process now and then while a named mutex is held elsewhere: a
        // release in another process cannot notify them.
        class ContentionPoller
        {
        public:
            static ContentionPoller& instance()
            {
                static ContentionPoller poller;
                return poller;
            }

            // Called with waitLock() held when a named mutex was found held by another process.
            void contended()
            {
                lastContention = Clock::now();
                if (! running)
                {
                    running = true;
                    if (thread.joinable())
                        thread.join();
                    thread = std::thread ([this] { run(); });
                }
            }

            ~ContentionPoller()
            {
                {
                    std::lock_guard<std::mutex> lock (waitLock());
                    stopping = true;
                }
                if (thread.joinable())
                    thread.join();
            }

        private:
            void run()
            {
                std::unique_lock<std::mutex> lock (waitLock());
                while (! stopping && Clock::now() - lastContention < std::chrono::seconds (1))
                {
                    lock.unlock();
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    lock.lock();
                    notifyWaiters();
                }
                running = false;
            }

            std::thread thread;
            Clock::time_point lastContention {}; // guarded by waitLock()
            bool running = false, stopping = false;
        };

        class Mutex final : public HandleObject
        {
        public:
            Mutex() = default;

            // A named mutex also holds a lock file while owned, so that the processes of one user
            // exclude each other too.
            explicit Mutex (const std::string& lockFile)
                : fd (::open (lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
            {
            }

            ~Mutex() override
            {
                if (fd >= 0)
                    ::close (fd);
            }

            bool isWaitable() const override { return true; }

            // Free, or already ours: a thread may take its own mutex again.
            bool isSignalled() const override
            {
                if (depth != 0)
                    return owner == std::this_thread::get_id();
                if (fd < 0 || fileLocked)
                    return true;
                // Taken at once when free; kept for the acquireSignal that follows.
                fileLocked = ::flock (fd, LOCK_EX | LOCK_NB) == 0;
                if (! fileLocked)
                    ContentionPoller::instance().contended();
                return fileLocked;
            }

            void acquireSignal() override
            {
                owner = std::this_thread::get_id();
                ++depth;
            }

            void release()
            {
                if (--depth == 0)
                {
                    owner = {};
                    if (fileLocked)
                        ::flock (fd, LOCK_UN);
                    fileLocked = false;
                }
            }

            int fd = -1;
            mutable bool fileLocked = false; // guarded by waitLock(), as the fields below
            std::thread::id owner;
            unsigned depth = 0;
        };

        std::mutex namesMutex;
        std::map<std::string, std::weak_ptr<Mutex>>& namedMutexes()
        {
            static std::map<std::string, std::weak_ptr<Mutex>> names;
            return names;
        }

        std::string lockFileFor (const std::string& name)
        {
            // Beside the device-interface folder (not in it, where only interface classes belong),
            // so whoever shares the devices shares the mutexes.
            auto folder = deviceinterface::directory();
            folder += ".mutexes";
            std::error_code ignored;
            std::filesystem::create_directories (folder, ignored);
            std::string file;
            for (char c : name)
                file += (c == '/' || c == '\\') ? '_' : c;
            return (folder / file).string();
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
                slot = mutex = std::make_shared<platform::Mutex> (platform::lockFileFor (name));
        }
        else
        {
            mutex = std::make_shared<platform::Mutex>();
        }
    }
    if (initialOwner && ! existed)
    {
        std::unique_lock<std::mutex> lock (platform::waitLock());
        if (mutex->isSignalled())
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
    mutex->release();
    if (mutex->depth == 0)
        platform::notifyWaiters();
    return TRUE;
}

namespace platform
{
    std::string namedMutexLockFile (const std::string& name)
    {
        return lockFileFor (name);
    }
} // namespace platform
