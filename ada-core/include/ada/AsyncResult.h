#pragma once

#include "ada/Result.h"

#include <future>

namespace ada
{
/** The result of an operation queued on a device's worker, readable by any number of copies.

    Reading never throws and never waits forever: a task that threw, a task dropped unrun (its
    promise broken when its queue was destroyed) and an object holding no state all read as
    an error result holding that exception. */
template <typename T>
class AsyncResult
{
public:
    /** Holds no state; reads as an error holding the standard "no state" future error. */
    AsyncResult() = default;

    explicit AsyncResult (std::future<Result<T>>&& future)
        : shared (future.share())
    {
    }

    /** A result that is ready at once and holds the error. */
    AsyncResult (Error error)
        : shared (makeReady (std::move (error)))
    {
    }

    AsyncResult (tl::unexpected<Error> error)
        : AsyncResult (std::move (error.value()))
    {
    }

    /** Blocks until the operation has run, then returns its result. A state holding an exception
        is replaced, for this object only, by a ready error holding that exception, so later
        reads return the same error without blocking. Not for two threads on one object at once;
        copies may be read concurrently. */
    const Result<T>& get()
    {
        try
        {
            if (! shared.valid())
                throw std::future_error (std::future_errc::no_state);

            return shared.get();
        }
        catch (...)
        {
            shared = makeReady (Error { std::current_exception() });
            return shared.get();
        }
    }

    /** True once get() would return without blocking. */
    bool isReady() const
    {
        return ! shared.valid() || shared.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
    }

private:
    static std::shared_future<Result<T>> makeReady (Error error)
    {
        std::promise<Result<T>> promise;
        promise.set_value (tl::unexpected<Error> (std::move (error)));
        return promise.get_future().share();
    }

    std::shared_future<Result<T>> shared;
};
} // namespace ada
