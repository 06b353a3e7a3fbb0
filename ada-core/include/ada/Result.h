#pragma once

#include "ada/Exceptions.h"

#include <tl/expected.hpp>

#include <exception>
#include <utility>

namespace ada
{
/** A failure as a value: a pointer to the exception object that describes it.

    Copies share the one exception object, which is never changed after it is built, so
    errors may be passed freely between threads. */
struct Error
{
    /** Takes the failure; a null pointer is replaced by a generic exception, so every error
        can be rethrown and described. */
    explicit Error (std::exception_ptr failure);

    /** Throws the held exception object again (the same object, not a copy), so a caller can
        catch the class it looks for. */
    [[noreturn]] void rethrow() const;

    /** The held exception's text; valid while any copy of this error lives. */
    const char* what() const noexcept;

    /** True when the held exception is an ExceptionType or derives from it. */
    template <typename ExceptionType>
    bool holds() const noexcept
    {
        try
        {
            std::rethrow_exception (exception);
        }
        catch (const ExceptionType&)
        {
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    std::exception_ptr exception;
};

/** An operation's value, or the error that stopped it. */
template <typename T>
using Result = tl::expected<T, Error>;

/** The error result for an exception object; converts to Result<T> for any T. */
template <typename ExceptionType>
tl::unexpected<Error> makeError (ExceptionType exception)
{
    return tl::unexpected<Error> (Error { std::make_exception_ptr (std::move (exception)) });
}
} // namespace ada
