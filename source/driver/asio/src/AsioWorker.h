#pragma once

// A thread slot of the driver object: the event thread and the reset-request thread each
// run on one.
#include <platform/Handles.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace asio_driver
{
class AsioWorker
{
public:
    // The routine gets the worker's own manual-reset event, which stop sets when no wake
    // event was given.
    using Routine = std::function<void (HANDLE ownEvent)>;

    AsioWorker();
    ~AsioWorker();

    AsioWorker (const AsioWorker&) = delete;
    AsioWorker& operator= (const AsioWorker&) = delete;

    // Starts the thread and waits (at most 200 ms) until it runs. Refused while a thread of
    // this worker still runs.
    bool start (Routine routine, HANDLE wakeEvent);

    // Wakes the thread through the wake event (or the own event) and joins it. Refused when
    // called from the worker's own thread, which cannot join itself.
    bool stop();

    // Only tells the thread to end (the event stop would set); stop joins it later.
    void requestStop();

    bool hasThread() const noexcept { return thread.joinable(); }
    // Safe from any thread, the worker's own included, while another starts or stops it.
    bool isCurrentThread() const noexcept { return threadId.load() == std::this_thread::get_id(); }

private:
    HANDLE wakeEvent = nullptr;
    std::mutex mutex;
    std::condition_variable condition;
    std::thread thread;
    std::atomic<std::thread::id> threadId {};
    bool threadStarted = false;
    HANDLE ownEvent = nullptr;
};
} // namespace asio_driver
