/*
 * Runs the one-shot task, the file observer and the repeating ticker on a real message loop. A
 * case arms an object, lets apptest::runFor or apptest::runUntil turn the loop, then reads
 * counters that the callbacks hold by reference. The counters are plain ints without locks, which
 * works because the callbacks come on the thread that turns the loop. An expected callback is
 * awaited with runUntil, while an unwanted one is given a fixed time to show up before the count
 * is compared.
 */
#include "MessageLoop.h"
#include "TemporaryFolder.h"

#include <kestrane/events/DelayedTask.h>
#include <kestrane/events/MessageLoopTicker.h>
#include <kestrane/files/FileObserver.h>

#include <catch2/catch.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>

using kestrane::DelayedTask;
using kestrane::FileObserver;
using kestrane::MessageLoopTicker;

namespace
{
// Far shorter than the 50 and 100 ms runs below, so a task that wrongly stays armed has time to
// fire and be counted.
const auto shortDelay = juce::RelativeTime::milliseconds (10);
// No test lasts an hour, so whatever happens under this delay has another cause than the timer
// running out.
const auto neverDuringTheTest = juce::RelativeTime::hours (1);
} // namespace

TEST_CASE ("A delayed task runs once, on the message thread, after its latest start")
{
    // Catch2 runs the case again from the top for each section, so each one gets a zero count and
    // a task that was not started.
    int runs = 0;
    bool onMessageThread = false;
    DelayedTask task ([&] {
        ++runs;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    SECTION ("not before it is started")
    {
        apptest::runFor (50);
        CHECK (runs == 0);
    }

    SECTION ("a later start replaces the earlier delay, shorter or longer")
    {
        // The hour is armed first: a run within the wait shows that the 10 ms start took its
        // place.
        task.start (neverDuringTheTest);
        task.start (shortDelay);
        REQUIRE (apptest::runUntil ([&] { return runs == 1; }));
        CHECK (onMessageThread);
        // The timer is off after the run, so the task fires once per start rather than once per
        // period.
        CHECK_FALSE (task.isTimerRunning());

        // The opposite order: if the 10 ms start outlived the longer one, runs would reach 2
        // during the 100 ms.
        task.start (shortDelay);
        task.start (neverDuringTheTest);
        apptest::runFor (100);
        CHECK (runs == 1);
    }

    SECTION ("stopped while armed, it never runs")
    {
        task.start (shortDelay);
        task.stop();
        apptest::runFor (100);
        CHECK (runs == 0);
    }
}

TEST_CASE ("A delayed task destroyed while armed never runs")
{
    int runs = 0;
    auto task = std::make_unique<DelayedTask> ([&] { ++runs; });
    task->start (shortDelay);
    task.reset();

    apptest::runFor (100);
    CHECK (runs == 0);
}

TEST_CASE ("A delayed task's task may restart it or destroy it")
{
    int runs = 0;
    std::unique_ptr<DelayedTask> task;

    SECTION ("restart")
    {
        task = std::make_unique<DelayedTask> ([&] {
            // The count goes up before the comparison, so runs 1 and 2 restart the task and run 3
            // does not. The count must then stay at 3 through the extra 50 ms, five times the
            // delay.
            if (++runs < 3)
                task->start (shortDelay);
        });
        task->start (shortDelay);
        REQUIRE (apptest::runUntil ([&] { return runs == 3; }));
        apptest::runFor (50);
        CHECK (runs == 3);
    }

    SECTION ("destroy its owner")
    {
        // After payload.reset() below, the lambda's copy is the last reference to the 41. Reading
        // it after task.reset() works only if the callable being run is kept alive until it
        // returns; the sum 42 shows that it was.
        auto payload = std::make_shared<int> (41);
        task = std::make_unique<DelayedTask> ([&, payload] {
            task.reset();
            // The captures outlive the reset.
            runs = *payload + 1;
        });
        payload.reset();
        task->start (shortDelay);
        REQUIRE (apptest::runUntil ([&] { return runs == 42; }));
        CHECK (task == nullptr);
    }
}

TEST_CASE ("A delayed task without a task throws when it fires")
{
    DelayedTask task ({});
    // The hour keeps the loop from firing the task, so the direct call to timerCallback is the one
    // that throws and the exception reaches the check instead of the message loop.
    task.start (neverDuringTheTest);

    CHECK_THROWS_AS (task.timerCallback(), std::bad_function_call);
    // Holds after the throw, so the timer has to be stopped before the empty function is called,
    // not after it.
    CHECK_FALSE (task.isTimerRunning());
}

TEST_CASE ("A file observer calls back once for each look that finds the file written, and looks when the system says it changed")
{
    apptest::TemporaryFolder folder;
    const auto file = folder.getFile().getChildFile ("consent.xml");
    // Where the system can watch, the observer never polls: a period this long would fail
    // every wait below if it did.
    const auto period = neverDuringTheTest;
    // Milliseconds of running loop granted to a stray notification before a count is expected to
    // be unchanged.
    const auto settle = 100;

    int calls = 0;

    SECTION ("a file that stays missing never calls back, whatever else its folder holds")
    {
        FileObserver observer (file, period);
        observer.callback = [&] { ++calls; };
        // Without a working watch the hour-long period alone would keep calls at 0, and the
        // section would pass without testing anything.
        REQUIRE (observer.isWatching());

        REQUIRE (folder.getFile().getChildFile ("events.json").replaceWithText ("[]"));
        apptest::runFor (settle);
        CHECK (calls == 0);
    }

    SECTION ("a file written after creation calls back once, also when it is written again within the same second; writes seen at once are one change")
    {
        FileObserver observer (file, period);
        observer.callback = [&] { ++calls; };

        REQUIRE (file.replaceWithText ("<consent/>"));
        REQUIRE (apptest::runUntil ([&] { return calls == 1; }));
        apptest::runFor (settle);
        CHECK (calls == 1);

        // Follows the first write so closely that a modification time in whole seconds may not
        // differ; the observer has to notice the change all the same.
        REQUIRE (file.replaceWithText ("<consent given=\"1\"/>"));
        REQUIRE (apptest::runUntil ([&] { return calls == 2; }));

        // Both writes are done before the message loop hears of either.
        REQUIRE (file.replaceWithText ("<a/>"));
        REQUIRE (file.replaceWithText ("<ab/>"));
        REQUIRE (apptest::runUntil ([&] { return calls == 3; }));
        apptest::runFor (settle);
        CHECK (calls == 3);

        // A look that finds nothing new calls nothing.
        observer.check();
        CHECK (calls == 3);
    }

    SECTION ("a file that exists at creation calls back only when written, not when deleted")
    {
        REQUIRE (file.replaceWithText ("<consent/>"));
        // Made after the write, so the existing file is the state that later looks are compared
        // with, not a change.
        FileObserver observer (file, period);
        observer.callback = [&] { ++calls; };

        apptest::runFor (settle);
        CHECK (calls == 0);

        REQUIRE (file.deleteFile());
        apptest::runFor (settle);
        CHECK (calls == 0);

        // The deletion left calls at 0, yet the observer must have noticed it or still see the new
        // file as different: writing the file again counts as one change.
        REQUIRE (file.replaceWithText ("<consent given=\"0\"/>"));
        REQUIRE (apptest::runUntil ([&] { return calls == 1; }));
    }

    SECTION ("a file whose folders are made later, or made again, is seen")
    {
        const auto deep = folder.getFile().getChildFile ("Kestrane").getChildFile ("Analytics").getChildFile ("analytics.xml");
        FileObserver observer (deep, period);
        observer.callback = [&] { ++calls; };
        // The watch has to hold although neither "Kestrane" nor "Analytics" exists yet.
        REQUIRE (observer.isWatching());

        REQUIRE (deep.getParentDirectory().createDirectory());
        REQUIRE (deep.replaceWithText ("<consent/>"));
        REQUIRE (apptest::runUntil ([&] { return calls == 1; }));

        REQUIRE (folder.getFile().getChildFile ("Kestrane").deleteRecursively());
        // Lets the observer take in the removal of its folders before they come back; otherwise
        // the loop would hear of both together.
        apptest::runFor (settle);
        REQUIRE (deep.getParentDirectory().createDirectory());
        REQUIRE (deep.replaceWithText ("<consent given=\"1\"/>"));
        REQUIRE (apptest::runUntil ([&] { return calls == 2; }));
    }

    SECTION ("a callback may destroy its observer")
    {
        auto observer = std::make_unique<FileObserver> (file, period);
        observer->callback = [&] {
            // Counted before the reset, because destroying the observer may destroy this lambda
            // and its captures with it.
            ++calls;
            observer.reset();
        };

        REQUIRE (file.replaceWithText ("<consent/>"));
        REQUIRE (apptest::runUntil ([&] { return observer == nullptr; }));
        REQUIRE (file.replaceWithText ("<consent given=\"1\"/>"));
        apptest::runFor (settle);
        CHECK (calls == 1);
    }
}

TEST_CASE ("A message loop ticker ticks on the message thread from its start until it is stopped")
{
    int ticks = 0;
    // ticks counts up from 1, so -1 matches no tick and the ticker does not stop itself until a
    // section sets a real number.
    int stopAtTick = -1;
    // Combined with "and" on each tick, so a single tick on another thread leaves it false for
    // good.
    bool onMessageThread = true;
    std::unique_ptr<MessageLoopTicker> ticker;
    ticker = std::make_unique<MessageLoopTicker> ([&] {
        ++ticks;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();

        if (ticks == stopAtTick)
            ticker->stop();
    });

    apptest::runFor (50);
    CHECK (ticks == 0);
    CHECK_FALSE (ticker->isRunning());

    ticker->startHz (60);
    CHECK (ticker->isRunning());
    // 1000 / 60 is 16.67, cut down to whole milliseconds.
    CHECK (ticker->getPeriodMs() == 16);
    // On Linux the ticks come from a timer descriptor the message loop waits on.
    CHECK (ticker->isWokenByMessageLoop());
    REQUIRE (apptest::runUntil ([&] { return ticks >= 3; }));
    CHECK (onMessageThread);

    SECTION ("stopped, or destroyed, it ticks no more")
    {
        ticker->stop();
        CHECK_FALSE (ticker->isRunning());
        CHECK (ticker->getPeriodMs() == 0);
        // Read on the message thread between two runs of the loop, so no tick can slip in between
        // the stop and this copy.
        const auto whenStopped = ticks;
        apptest::runFor (100);
        CHECK (ticks == whenStopped);

        ticker->startHz (60);
        REQUIRE (apptest::runUntil ([&] { return ticks > whenStopped; }));
        ticker.reset();
        const auto whenDestroyed = ticks;
        apptest::runFor (100);
        CHECK (ticks == whenDestroyed);
    }

    SECTION ("a tick may stop its own ticker")
    {
        // With 3 ticks so far this is 5: the fifth tick stops the ticker from inside its own
        // callback, and no sixth may follow.
        stopAtTick = ticks + 2;
        REQUIRE (apptest::runUntil ([&] { return ticks == stopAtTick; }));
        apptest::runFor (100);
        CHECK (ticks == stopAtTick);
        CHECK_FALSE (ticker->isRunning());
    }
}

TEST_CASE ("A ticker stopped by another's tick does not tick, though the loop saw both due at once")
{
    int firstTicks = 0;
    int secondTicks = 0;
    // Declared before first, whose lambda refers to it, so it is also destroyed after first.
    MessageLoopTicker second ([&] { ++secondTicks; });
    MessageLoopTicker first ([&] {
        ++firstTicks;
        second.stop();
    });

    // Started in this order, the first ticks first in their round.
    first.startHz (100);
    // At 100 Hz the period is 10 ms, so the 50 ms sleep leaves both overdue when the loop next
    // looks.
    second.startHz (100);

    // Both fall due while the message thread is busy.
    juce::Thread::sleep (50);
    REQUIRE (apptest::runUntil ([&] { return firstTicks > 0; }));
    apptest::runFor (50);
    // Zero, not merely unchanged: the tick that was already due in the same round must be dropped
    // when first stops second.
    CHECK (secondTicks == 0);
}

TEST_CASE ("Tickers at one rate tick in one round of the message loop, in the order they started; one started during a round waits for the next")
{
    // 'a', 'b', 'c': ticks; 'm': a message that a's tick posts, which the loop takes after the round.
    std::string seen;
    // Declared in reverse order of starting, so that a's lambda can refer to b and c.
    MessageLoopTicker c ([&] { seen += 'c'; });
    MessageLoopTicker b ([&] { seen += 'b'; });
    MessageLoopTicker a ([&] {
        seen += 'a';
        juce::MessageManager::callAsync ([&] { seen += 'm'; });

        if (b.isRunning() && ! c.isRunning())
            c.startHz (60);
    });

    // b starts at another moment than a, as a strip built after a preamp does.
    a.startHz (60);
    // Less than the 16 ms period, so b starts part of a period after a and the two have to be
    // brought into one round.
    apptest::runFor (7);
    b.startHz (60);
    REQUIRE (apptest::runUntil ([&] { return std::count (seen.begin(), seen.end(), 'c') >= 3; }));

    a.stop();
    b.stop();
    c.stop();
    // Lets the 'm' of the last round arrive, which the pattern needs at the end and which writes
    // to seen.
    apptest::runFor (50);
    CAPTURE (seen);
    // Rounds of a alone come first, possibly none. Then comes one round in which a starts c and c
    // still waits, and after it full rounds: "amabmabcmabcmabcm" matches. A 'b' in a round of its
    // own, or a 'c' in the round that started it, would not.
    CHECK (std::regex_match (seen, std::regex ("(am)*abm(abcm)+")));
}
