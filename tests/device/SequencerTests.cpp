/*
 * Exercises a task queue with a single worker, the worker thread itself and the timers that post
 * into the queue. Posting returns a future, and tasks run first in, first out, so drain can post
 * an empty task and wait for it to learn that earlier ones are done. A Gate holds the worker still
 * while a test builds a known queue. Destruction lets the running task finish and breaks the
 * promises of those dropped, so that their waiters do not hang.
 */
#include "ada/AsyncResult.h"
#include "utils/TaskSequencer.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Guards against hangs only; nothing asserts how long anything takes.
constexpr auto hangGuard = std::chrono::seconds (30);

/** Waits until everything queued before it has run. */
void drain (utils::TaskSequencer& sequencer)
{
    // Must not be called from a task of the same sequencer: the empty task could not start until
    // its caller returned.
    REQUIRE (sequencer.post ([] {}).wait_for (hangGuard) == std::future_status::ready);
}

template <typename T>
bool isBrokenPromise (std::future<T>& future)
{
    // A time-out, a value or another future error code gives false; an exception of a different
    // class passes on to the caller.
    if (future.wait_for (hangGuard) != std::future_status::ready)
        return false;

    try
    {
        future.get();
    }
    catch (const std::future_error& e)
    {
        return e.code() == std::future_errc::broken_promise;
    }

    return false;
}

/** A task that blocks its worker until opened. */
struct Gate
{
    std::promise<void> opened;
    // Has to follow the promise it is made from, as members are initialised in order of
    // declaration. Being shared, it can be waited on by several tasks.
    std::shared_future<void> whenOpen = opened.get_future().share();

    auto blocker()
    {
        // Captures a copy of the future and not the Gate, so the task does not depend on the
        // Gate's address.
        return [open = whenOpen] { open.wait(); };
    }
};
} // namespace

TEST_CASE ("Tasks posted from one thread run in order; from several, each thread's in its order", "[sequencer]")
{
    utils::TaskSequencer sequencer;
    constexpr int threads = 4, perThread = 500;

    std::vector<std::pair<int, int>> ran; // touched only on the worker
    std::vector<std::thread> posters;

    for (int t = 0; t < threads; ++t)
        posters.emplace_back ([&, t] {
            for (int i = 0; i < perThread; ++i)
                sequencer.post ([&ran, t, i] { ran.emplace_back (t, i); }); });

    for (auto& poster : posters)
        poster.join();

    // Waiting for the drain also makes the worker's writes to ran visible here, so the vector
    // needs no lock.
    drain (sequencer);

    REQUIRE (ran.size() == threads * perThread);
    std::vector<int> next (threads, 0);
    // The posters interleave freely, so only the order within each thread is checked. (0,0),
    // (1,0), (0,1) passes, while (0,1) before (0,0) fails.
    for (const auto& [thread, index] : ran)
        CHECK (index == next[static_cast<size_t> (thread)]++);
}

TEST_CASE ("A task posted from inside a task runs after everything queued before it", "[sequencer]")
{
    utils::TaskSequencer sequencer;
    std::vector<std::string> ran;
    std::promise<void> secondQueued;
    std::future<void> inner;

    sequencer.post ([&] {
        ran.push_back ("first");
        // Holds the first task until the second is queued; otherwise the inner task could get in
        // ahead of it.
        secondQueued.get_future().wait();
        inner = sequencer.post ([&] { ran.push_back ("inner"); });
        ran.push_back ("first done");
    });
    sequencer.post ([&] { ran.push_back ("second"); });
    secondQueued.set_value();

    drain (sequencer); // queued before the inner task...
    drain (sequencer); // ...and after it
    // "first done" before "inner" shows that posting from the worker queues the task and does not
    // run it on the spot.
    CHECK (ran == std::vector<std::string> { "first", "first done", "second", "inner" });
}

TEST_CASE ("A throwing task reports through its future and the worker carries on", "[sequencer]")
{
    utils::TaskSequencer sequencer;

    auto failing = sequencer.post ([]() -> int { throw std::runtime_error ("boom"); });
    auto next = sequencer.post ([] { return 42; });

    CHECK_THROWS_WITH (failing.get(), "boom");
    CHECK (next.get() == 42);
}

TEST_CASE ("Destroying a sequencer finishes the running task and drops the queued ones", "[sequencer]")
{
    SECTION ("destroyed from another thread")
    {
        auto sequencer = std::make_unique<utils::TaskSequencer>();
        Gate gate;
        std::atomic<bool> firstFinished { false };
        std::promise<void> firstStarted;

        sequencer->post ([&, open = gate.whenOpen] {
            firstStarted.set_value();
            open.wait();
            firstFinished = true;
        });
        // The first task must be running, not queued, when the destruction starts, or it could be
        // dropped as well.
        firstStarted.get_future().wait();

        std::vector<std::future<int>> queued;
        for (int i = 0; i < 20; ++i)
            queued.push_back (sequencer->post ([i] { return i; }));

        // The reset waits for the running task, which waits for the gate opened below, so it needs
        // a thread of its own.
        std::thread destroyer ([&] { sequencer.reset(); });
        std::this_thread::sleep_for (std::chrono::milliseconds (20)); // let the stop usually come first
        gate.opened.set_value();
        destroyer.join();

        CHECK (firstFinished);

        // Whatever ran before the stop was seen is a prefix; every other task reports the
        // broken promise instead of leaving its waiter hanging.
        bool dropping = false;
        for (auto& future : queued)
        {
            REQUIRE (future.wait_for (hangGuard) == std::future_status::ready);
            try
            {
                future.get();
                // A value after a broken promise means a task ran although an earlier one was
                // dropped. Values for 0 to 4 and then broken promises pass; a value for 7 after a
                // broken 5 fails.
                CHECK_FALSE (dropping);
            }
            catch (const std::future_error& e)
            {
                CHECK (e.code() == std::future_errc::broken_promise);
                dropping = true;
            }
        }
    }

    SECTION ("destroyed from one of its own tasks, without joining itself")
    {
        auto sequencer = std::make_unique<utils::TaskSequencer>();
        Gate gate; // holds the worker until everything is queued: nothing may post once destruction begins
        sequencer->post (gate.blocker());
        // The reset runs on the worker, so the destructor must not join it. The task's future
        // still completes, as its shared state does not live in the sequencer.
        auto destroying = sequencer->post ([&] { sequencer.reset(); });
        auto dropped = sequencer->post ([] { return 1; });
        gate.opened.set_value();

        REQUIRE (destroying.wait_for (hangGuard) == std::future_status::ready);
        // Queued behind the destroying task, so it can never have run.
        CHECK (isBrokenPromise (dropped));
        CHECK (sequencer == nullptr);
    }

    SECTION ("a dropped task reads as an error through AsyncResult")
    {
        auto sequencer = std::make_unique<utils::TaskSequencer>();
        Gate gate;
        sequencer->post (gate.blocker());
        ada::AsyncResult<int> result { sequencer->post ([] { return ada::Result<int> { 1 }; }) };

        std::thread destroyer ([&] { sequencer.reset(); });
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        gate.opened.set_value();
        destroyer.join();

        const auto& read = result.get();
        // The sleep only makes an early stop likely, so the task may have run and left a value.
        // What matters either way is that get() returns.
        if (! read.has_value())
            CHECK (read.error().holds<std::future_error>());
    }

    SECTION ("an idle sequencer goes at once")
    {
        utils::TaskSequencer idle;
    }
}

TEST_CASE ("A worker thread stopped or destroyed from its own body does not join itself", "[sequencer]")
{
    auto worker = std::make_unique<utils::WorkerThread>();
    std::promise<void> done;
    auto finished = done.get_future();

    std::atomic<bool> stopSeen { false };

    // The body goes on after its WorkerThread is gone, so run and the callable with its captures
    // must outlive that object.
    worker->start ([&] (utils::WorkerThread::Run& run) {
        worker->stop();
        worker.reset();
        stopSeen = run.shouldStop();
        // Comes last, so that the checks below see the results of both the stop and the reset.
        done.set_value();
    });

    REQUIRE (finished.wait_for (hangGuard) == std::future_status::ready);
    CHECK (worker == nullptr);
    CHECK (stopSeen);
}

TEST_CASE ("Timers post once, periodically, and nothing after a stop", "[sequencer]")
{
    utils::TaskSequencer sequencer;
    std::atomic<int> onceCount { 0 }, otherCount { 0 };

    SECTION ("once")
    {
        utils::SequencedTimer timer { sequencer };
        std::promise<void> fired;
        timer.startOnce (0.001, [&] {
            ++onceCount;
            fired.set_value();
        });

        REQUIRE (fired.get_future().wait_for (hangGuard) == std::future_status::ready);
        timer.stop();
        // A surplus post made before the stop would have run by now and shown up in the count.
        drain (sequencer);
        CHECK (onceCount == 1);
    }

    SECTION ("stopped before the delay, nothing is posted")
    {
        utils::SequencedTimer timer { sequencer };
        // An hour cannot pass within the test, so a count above zero could only come from stop()
        // posting the task.
        timer.startOnce (3600.0, [&] { ++onceCount; });
        timer.stop();
        drain (sequencer);
        CHECK (onceCount == 0);
    }

    SECTION ("a restart replaces what the timer was doing")
    {
        utils::SequencedTimer timer { sequencer };
        std::promise<void> fired;
        // Each start must cancel the one before. Only the last has a short delay, and a post
        // caused by either replacement would show in otherCount.
        timer.startPeriodic (3600.0, [&] { ++otherCount; });
        timer.startOnce (3600.0, [&] { ++otherCount; });
        timer.startOnce (0.001, [&] {
            ++onceCount;
            fired.set_value();
        });

        REQUIRE (fired.get_future().wait_for (hangGuard) == std::future_status::ready);
        timer.stop();
        drain (sequencer);
        CHECK (onceCount == 1);
        CHECK (otherCount == 0);
    }

    SECTION ("periodic until stopped")
    {
        utils::SequencedTimer timer { sequencer };
        std::promise<void> fifth;
        timer.startPeriodic (0.001, [&] {
            // Tests for equality because a promise can be set only once; later ticks just count.
            if (++otherCount == 5)
                fifth.set_value();
        });

        REQUIRE (fifth.get_future().wait_for (hangGuard) == std::future_status::ready);
        timer.stop();
        drain (sequencer);
        // Nothing is queued after the stop and the drain, so the count has settled and can serve
        // as the reference.
        const int afterStop = otherCount;

        // Twenty periods long, enough for a timer that is still running to be noticed.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        drain (sequencer);
        CHECK (otherCount == afterStop);

        // and it starts again
        std::promise<void> again;
        timer.startPeriodic (0.001, [&] {
            // Waits for the second tick after the restart, which proves that it repeats: with
            // afterStop at 7 the promise is set at 9.
            if (++otherCount == afterStop + 2)
                again.set_value();
        });
        REQUIRE (again.get_future().wait_for (hangGuard) == std::future_status::ready);
    }

    SECTION ("a one-shot firing while another thread stops it does not deadlock")
    {
        utils::SequencedTimer timer { sequencer };
        // A zero delay makes the firing race with the stop, and many rounds give the two a chance
        // to meet at different points.
        for (int i = 0; i < 2000; ++i)
        {
            timer.startOnce (0.0, [&] { ++onceCount; });
            timer.stop();
        }

        drain (sequencer);
        // Either side may win a round, so the count can lie anywhere from 0 to 2000. The real
        // check is that the loop and the drain finish.
        CHECK (onceCount <= 2000);
    }
}
