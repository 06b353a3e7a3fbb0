/*
 * Checks how AsyncActionDispatcher passes posted actions to its listeners. The listeners of a test
 * write to one shared log, and the test runs the message loop until the log, or the dispatcher
 * itself, shows that delivery has happened. The order of the log entries is the main evidence. Two
 * tests run the loop 20 ms longer, so that a delivery which must not come has time to show up.
 */
#include "MessageLoop.h"

#include <kestrane/events/AsyncActionDispatcher.h>

#include <catch2/catch.hpp>

#include <functional>
#include <string>
#include <vector>

using kestrane::AsyncActionDispatcher;

namespace
{
struct GiveAction : juce::Message
{
};

struct DismissAction : juce::Message
{
};

/** Records what it hears as "<name>:<action>" into a log shared with other listeners. */
struct RecordingListener : AsyncActionDispatcher::Listener
{
    // The log is held by reference, so it has to be declared before the listener and outlive it.
    RecordingListener (std::string nameToUse, std::vector<std::string>& logToUse)
        : name (std::move (nameToUse))
        , log (logToUse)
    {
    }

    void actionListener (const juce::Message& action) override
    {
        const auto* kind = dynamic_cast<const GiveAction*> (&action) != nullptr      ? "give"
                           : dynamic_cast<const DismissAction*> (&action) != nullptr ? "dismiss"
                                                                                     : "other";
        // Logged before the hook runs, so the entry is there even when the hook removes this
        // listener or destroys the dispatcher.
        log.push_back (name + ":" + kind);

        if (onAction)
            onAction();
    }

    std::string name;
    std::vector<std::string>& log;
    // Optional hook, run inside the delivery; a test sets it to change the listener list at that
    // moment.
    std::function<void()> onAction;
};

using Log = std::vector<std::string>;
} // namespace

TEST_CASE ("Copies of a dispatcher share one listener list and deliver later, newest listener first")
{
    Log log;
    RecordingListener first ("first", log), second ("second", log);

    AsyncActionDispatcher original;
    AsyncActionDispatcher copy (original);
    original.addListener (&first);
    copy.addListener (&second);

    // Each action goes to both listeners, whichever copy posts it: two actions times two listeners
    // make the four entries awaited below.
    copy.dispatch (std::make_unique<GiveAction>());
    original.dispatch (std::make_unique<DismissAction>());

    CHECK (log.empty()); // never delivered from inside dispatch

    REQUIRE (apptest::runUntil ([&] { return log.size() == 4; }));
    CHECK (log == Log { "second:give", "first:give", "second:dismiss", "first:dismiss" });
}

TEST_CASE ("A listener is listed once and a null listener is ignored")
{
    Log log;
    RecordingListener listener ("listener", log);

    AsyncActionDispatcher dispatcher;
    dispatcher.addListener (&listener);
    // The temporary copy shares the list, so adding through it is a second add of the same
    // listener, and the list must outlive the copy.
    AsyncActionDispatcher (dispatcher).addListener (&listener);
    dispatcher.addListener (nullptr);
    dispatcher.removeListener (nullptr);

    dispatcher.dispatch (std::make_unique<GiveAction>());
    REQUIRE (apptest::runUntil ([&] { return ! log.empty(); }));
    apptest::runFor (20);

    CHECK (log == Log { "listener:give" });
}

TEST_CASE ("Removing listeners during a delivery skips no remaining listener and calls no removed one")
{
    Log log;
    AsyncActionDispatcher dispatcher;
    RecordingListener last ("last", log), removed ("removed", log), remover ("remover", log);

    // Called newest first: remover, then removed, then last.
    dispatcher.addListener (&last);
    dispatcher.addListener (&removed);
    dispatcher.addListener (&remover);

    // Catch runs the test case afresh for each section, so both start with an empty log and three
    // listeners.
    SECTION ("a listener that removes itself")
    {
        remover.onAction = [&] { dispatcher.removeListener (&remover); };

        dispatcher.dispatch (std::make_unique<GiveAction>());
        dispatcher.dispatch (std::make_unique<DismissAction>());
        // Three listeners hear the first action and two the second, hence five entries.
        REQUIRE (apptest::runUntil ([&] { return log.size() == 5; }));

        CHECK (log == Log { "remover:give", "removed:give", "last:give", "removed:dismiss", "last:dismiss" });
    }

    SECTION ("a listener that removes one not yet called")
    {
        remover.onAction = [&] { dispatcher.removeListener (&removed); };

        dispatcher.dispatch (std::make_unique<GiveAction>());
        REQUIRE (apptest::runUntil ([&] { return log.size() == 2; }));

        CHECK (log == Log { "remover:give", "last:give" });
    }
}

TEST_CASE ("Actions still posted to a destroyed dispatcher are dropped")
{
    Log log;
    RecordingListener listener ("listener", log);

    AsyncActionDispatcher kept;
    kept.addListener (&listener);

    {
        // The copy shares the list with the listener in it, so a surviving action would be logged
        // as "listener:give".
        AsyncActionDispatcher gone (kept);
        gone.dispatch (std::make_unique<GiveAction>());
    }

    kept.dispatch (std::make_unique<DismissAction>());
    REQUIRE (apptest::runUntil ([&] { return ! log.empty(); }));
    apptest::runFor (20);

    CHECK (log == Log { "listener:dismiss" });
}

TEST_CASE ("A listener may destroy the last dispatcher of the list while it is being called")
{
    Log log;
    RecordingListener calledLast ("calledLast", log), destroyer ("destroyer", log);

    auto dispatcher = std::make_unique<AsyncActionDispatcher>();
    dispatcher->addListener (&calledLast);
    dispatcher->addListener (&destroyer);
    destroyer.onAction = [&] { dispatcher.reset(); };

    dispatcher->dispatch (std::make_unique<GiveAction>());
    REQUIRE (apptest::runUntil ([&] { return dispatcher == nullptr; }));

    // The older listener is still called after the dispatcher has gone: the delivery under way
    // does not depend on that object.
    CHECK (log == Log { "destroyer:give", "calledLast:give" });
}
