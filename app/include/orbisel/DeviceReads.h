#pragma once

#include <ada/AsyncResult.h>

namespace orbisel
{
/** Waits, without a time-out, for a device operation and returns a copy of its result (a
    reference into the operation's shared state would not outlive the handle's temporary). */
template <typename T>
ada::Result<T> waitFor (ada::AsyncResult<T> operation)
{
    return operation.get();
}
} // namespace orbisel
