#pragma once

#include <pthread.h>
#include <sched.h>
#include <thread>

namespace testing
{
/** Whether this process may use SCHED_FIFO, as the ASIO drivers' event threads try to: asked
    on a thread of its own, which ends with the answer, so the caller's scheduling is untouched. */
inline bool realTimePermitted()
{
    bool permitted = false;
    std::thread ([&] {
        sched_param parameters {};
        parameters.sched_priority = sched_get_priority_min (SCHED_FIFO);
        permitted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
    }).join();
    return permitted;
}
} // namespace testing
