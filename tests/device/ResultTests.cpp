/*
 * Checks how failures travel through the result types: an exception is wrapped in an error, the
 * error converts to a result of another value type, and an asynchronous result hands it over from
 * a future. The exception object and its class have to survive copying and repeated reads. A
 * future whose task threw or was dropped, and an object with no future at all, must read as an
 * error instead of throwing from get() or blocking.
 */
#include "ada/AsyncResult.h"
#include "ada/DeviceTypes.h"
#include "ada/Exceptions.h"
#include "ada/Result.h"

#include <catch2/catch.hpp>

#include <any>
#include <cstring>
#include <thread>

namespace
{
template <typename ExceptionType>
ada::Error errorOf (ExceptionType exception)
{
    // Captures the static type, so the exception must arrive as its own class. Through a base type
    // it would be sliced, and holds() could no longer find the derived class.
    return ada::Error { std::make_exception_ptr (std::move (exception)) };
}
} // namespace

TEST_CASE ("Exceptions compose their texts", "[result]")
{
    struct Case
    {
        ada::Error error;
        std::string text;
    };

    // The comparison is exact, down to punctuation: an empty name leaves two spaces in "Member
    // does not exist", and only the two access texts end in a full stop.
    const Case cases[] = {
        { errorOf (ada::Exception ("Invalid MixId")), "Invalid MixId" },
        { errorOf (ada::NotImplemented ("setPreampGainForChannel")), "setPreampGainForChannel" },
        { errorOf (ada::NotImplemented ("")), "" },
        { errorOf (ada::DeviceDisconnected()), "device disconnected" },
        { errorOf (ada::MemberDoesNotExist ("inputMutes")), "Member inputMutes does not exist" },
        { errorOf (ada::MemberDoesNotExist ("")), "Member  does not exist" },
        { errorOf (ada::MemberDoesNotHaveReadAccess ("")), "Member  does not have read access." },
        { errorOf (ada::MemberDoesNotHaveWriteAccess ("x y")), "Member x y does not have write access." },
        { errorOf (ada::UninitialisedValue ("Filter parameters uninitialised")), "Filter parameters uninitialised" },
        { errorOf (ada::SaveToFlashError()),
          "Failed to find save-to-flash notification. Make sure your firmware is up-to-date and supports "
          "save-to-flash." },
    };

    for (const auto& c : cases)
        CHECK (std::string (c.error.what()) == c.text);

    // Guards the join of the split literal: 42 characters for the first sentence, 52 up to the
    // break and 14 after it make 108.
    CHECK (std::strlen (ada::SaveToFlashError().what()) == 108);
}

TEST_CASE ("An error rethrows its own exception object and keeps its class", "[result]")
{
    const auto error = errorOf (ada::UninitialisedValue ("Filter parameters uninitialised"));
    const auto copy = error;

    // Keeps the address of the caught object for comparison after its handler has ended. It stays
    // valid because the error still holds the exception.
    const std::exception* first = nullptr;
    try
    {
        error.rethrow();
    }
    catch (const ada::UninitialisedValue& e)
    {
        first = &e;
    }

    try
    {
        copy.rethrow();
    }
    catch (const ada::Exception& e)
    {
        // The same address through the copy shows that copying an error shares the exception and
        // does not clone it.
        CHECK (&e == first);
    }

    // Matches as a catch clause would: the class itself and its base hold, an unrelated sibling
    // does not.
    CHECK (error.holds<ada::UninitialisedValue>());
    CHECK (error.holds<ada::Exception>());
    CHECK_FALSE (error.holds<ada::DeviceDisconnected>());
    CHECK (copy.what() == error.what());

    // a null pointer never makes an error that cannot be rethrown
    const ada::Error empty { nullptr };
    CHECK (empty.holds<ada::Exception>());
    CHECK (std::string (empty.what()) == "unknown error");
}

TEST_CASE ("One error result converts to a result of any type", "[result]")
{
    const auto unexpected = ada::makeError (ada::NotImplemented ("getMixes"));

    const ada::Result<void> none = unexpected;
    const ada::Result<int> number = unexpected;
    const ada::Result<std::vector<ada::Mix>> mixes = unexpected;
    // std::any can store nearly everything, so the error could end up inside as a value. The
    // has_value() check below rules that out.
    const ada::Result<std::any> any = unexpected;

    CHECK_FALSE (none.has_value());
    CHECK_FALSE (number.has_value());
    CHECK_FALSE (mixes.has_value());
    CHECK_FALSE (any.has_value());
    CHECK (std::string (mixes.error().what()) == "getMixes");

    // reading the value of an error result throws the dependency's error carrying ours
    try
    {
        (void) number.value();
        FAIL ("value() of an error result did not throw");
    }
    catch (const tl::bad_expected_access<ada::Error>& e)
    {
        CHECK (std::string (e.error().what()) == "getMixes");
    }
}

TEST_CASE ("An asynchronous result made from an error is ready and stays the same", "[result]")
{
    ada::AsyncResult<int> result { errorOf (ada::DeviceDisconnected()) };
    CHECK (result.isReady());

    const auto& first = result.get();
    REQUIRE_FALSE (first.has_value());
    CHECK (std::string (first.error().what()) == "device disconnected");

    const auto& second = result.get();
    // Exception pointers are equal when they refer to the same object, so this fails if a second
    // read builds a new exception.
    CHECK (second.error().exception == first.error().exception);
}

TEST_CASE ("Failures inside the future read as errors instead of throwing or hanging", "[result]")
{
    SECTION ("a task that threw keeps its exception's class")
    {
        std::packaged_task<ada::Result<int>()> task ([]() -> ada::Result<int> { throw ada::MemberDoesNotExist ("gain"); });
        ada::AsyncResult<int> result { task.get_future() };
        // Runs on this thread after the future was taken. The packaged task stores the exception
        // in the future, so nothing is thrown here.
        task();

        // A standard future gives its outcome once, so the error has to be kept for the second
        // read below.
        const auto error = result.get().error();
        CHECK_THROWS_AS (error.rethrow(), ada::MemberDoesNotExist);
        CHECK (std::string (error.what()) == "Member gain does not exist");

        // the same exception object on the next read, without blocking
        CHECK (result.get().error().exception == error.exception);
    }

    SECTION ("a task dropped unrun reports the broken promise")
    {
        ada::AsyncResult<void> result;
        {
            // Leaving this scope destroys the task unrun, and the library then stores
            // broken_promise in the shared state.
            std::packaged_task<ada::Result<void>()> task ([] { return ada::Result<void> {}; });
            result = ada::AsyncResult<void> { task.get_future() };
        }

        // Copied before the first read, so it starts out with the unread future and not with the
        // error that reading produces.
        const auto copy = result;
        REQUIRE_FALSE (result.get().has_value());
        CHECK (result.get().error().holds<std::future_error>());

        try
        {
            result.get().error().rethrow();
        }
        catch (const std::future_error& e)
        {
            CHECK (e.code() == std::future_errc::broken_promise);
        }

        // a copy holding the old state converts on its own read
        auto other = copy;
        CHECK (other.get().error().holds<std::future_error>());
    }

    SECTION ("an object without state reads as the no-state error")
    {
        // Never given a future, so get() has nothing to wait for and must return instead of
        // blocking.
        ada::AsyncResult<std::string> result;
        try
        {
            result.get().error().rethrow();
        }
        catch (const std::future_error& e)
        {
            CHECK (e.code() == std::future_errc::no_state);
        }
    }
}

TEST_CASE ("Copies of an asynchronous result share one state and may be read on several threads", "[result]")
{
    std::promise<ada::Result<std::string>> promise;
    ada::AsyncResult<std::string> result { promise.get_future() };
    CHECK_FALSE (result.isReady());

    // Sized before the threads start: the elements do not move, and each reader writes only its
    // own slot.
    std::vector<std::string> seen (4);
    std::vector<std::thread> readers;
    for (auto& slot : seen)
        readers.emplace_back ([copy = result, &slot]() mutable { slot = copy.get().value(); });

    // Set after the readers were started, so some of them may already be blocked in get(). The
    // joins make their writes visible before the slots are read.
    promise.set_value (std::string ("1.2.3.4"));
    for (auto& reader : readers)
        reader.join();

    for (const auto& value : seen)
        CHECK (value == "1.2.3.4");

    CHECK (result.get().value() == "1.2.3.4");
}
