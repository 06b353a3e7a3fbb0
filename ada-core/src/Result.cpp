/*
 * Reads the held exception by throwing it and catching it again, because an exception_ptr gives no
 * direct access to its object.
 */
#include "ada/Result.h"

namespace ada
{
Error::Error (std::exception_ptr failure)
    : exception (failure != nullptr ? std::move (failure)
                                    : std::make_exception_ptr (Exception ("unknown error")))
{
}

void Error::rethrow() const
{
    std::rethrow_exception (exception);
}

const char* Error::what() const noexcept
{
    try
    {
        std::rethrow_exception (exception);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        // Reached for thrown values outside std::exception, such as an int.
        return "unknown error";
    }
}
} // namespace ada
