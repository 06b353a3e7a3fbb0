#include "AsioWorker.h"

#include <chrono>
#include <system_error>

#include <platform/Events.h>

namespace asio_driver
{
AsioWorker::AsioWorker()
    : ownEvent (CreateEventA (nullptr, TRUE, FALSE, nullptr))
{
}

AsioWorker::~AsioWorker()
{
    if (threadStarted || thread.joinable())
        stop();
    if (thread.joinable())
        thread.detach(); // only when destroyed from its own thread; the routine has ended its use of us
    if (ownEvent != nullptr)
        CloseHandle (ownEvent);
}

bool AsioWorker::start (Routine routine, HANDLE wake)
{
    if (thread.joinable())
        return false;
    wakeEvent = wake;
    {
        std::lock_guard<std::mutex> lock (mutex);
        threadStarted = false;
    }
    try
    {
        thread = std::thread ([this, routine = std::move (routine)] {
            threadId = std::this_thread::get_id();
            {
                std::lock_guard<std::mutex> lock (mutex);
                threadStarted = true;
            }
            condition.notify_all();
            routine (ownEvent);
        });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    std::unique_lock<std::mutex> lock (mutex);
    condition.wait_for (lock, std::chrono::milliseconds (200), [this] { return threadStarted; });
    return true;
}

void AsioWorker::requestStop()
{
    if (HANDLE event = wakeEvent != nullptr ? wakeEvent : ownEvent; event != nullptr)
        SetEvent (event);
}

bool AsioWorker::stop()
{
    HANDLE event = wakeEvent != nullptr ? wakeEvent : ownEvent;
    if (event != nullptr)
        SetEvent (event);
    if (thread.joinable())
    {
        if (isCurrentThread())
            return false;
        thread.join();
        threadId = std::thread::id {};
    }
    if (event != nullptr)
        ResetEvent (event);
    std::lock_guard<std::mutex> lock (mutex);
    threadStarted = false;
    return true;
}
} // namespace asio_driver
