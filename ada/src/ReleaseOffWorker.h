#pragma once

#include <memory>
#include <thread>

namespace ada::detail
{
/** Shares an object that owns a worker. A worker cannot stop itself, so when the last
    reference goes on that worker (a listener dropping a handle's lock, say) the object is
    destroyed on a thread of its own, which waits for the worker's current task before
    anything is freed. */
template <typename T>
std::shared_ptr<T> shareReleasedOffWorker (T* object)
{
    return std::shared_ptr<T> (object, [] (T* dying) {
        if (dying->getTaskSequencer().isRunningOnWorker())
            std::thread ([dying] { delete dying; })
                .detach();
        else
            delete dying;
    });
}
} // namespace ada::detail
