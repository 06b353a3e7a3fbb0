#include "AsioWorker.h"

#include <chrono>
#include <system_error>
#include <vector>

#include <platform/Events.h>

namespace asio_driver
{
namespace
{
// Threads whose driver object ended on them: they still run a few instructions of this
// module after the object is gone. Joining them when the module unloads (this static ends
// inside dlclose, before the code is unmapped) keeps them from running into freed code.
class EndingThreads
{
public:
    ~EndingThreads()
    {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> lock (mutex);
            ending.swap (threads);
        }
        for (auto& thread : ending)
            thread.join();
    }

    void adopt (std::thread ending)
    {
        std::vector<std::thread> earlier;
        {
            std::lock_guard<std::mutex> lock (mutex);
            earlier.swap (threads);
            threads.push_back (std::move (ending));
        }
        // Earlier ones are past their object and end promptly: the list stays short.
        for (auto& thread : earlier)
            thread.join();
    }

private:
    std::mutex mutex;
    std::vector<std::thread> threads;
};

EndingThreads& endingThreads()
{
    static EndingThreads instance;
    return instance;
}
} // namespace

AsioWorker::AsioWorker()
    : ownEvent (CreateEventA (nullptr, TRUE, FALSE, nullptr))
{
}

AsioWorker::~AsioWorker()
{
    if (threadStarted || thread.joinable())
        stop();
    if (thread.joinable())
        endingThreads().adopt (std::move (thread)); // destroyed from its own thread: the routine has ended its use of us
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
