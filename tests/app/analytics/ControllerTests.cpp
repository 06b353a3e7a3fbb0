// The controller: consent in "analytics.xml", suspension, sessions for the main window, and
// what an earlier run left, against a real HTTP server on 127.0.0.1.
#include "AnalyticsTestSupport.h"

#include <kestrane/analytics/CommandLine.h>
#include <kestrane/analytics/Controller.h>

#include <catch2/catch.hpp>

#include <cstdlib>

using namespace analyticstest;
using kestrane::analytics::Controller;
using kestrane::analytics::Model;
using Consent = Model::Consent;

namespace
{
// The exact text the controller writes, blank line and Windows line ends included. The tests both
// seed the file with it and compare whole files against it, so a change in the written layout
// makes them fail.
const juce::String grantedFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Analytics>\r\n  <UserPreferences userConsentsToAnalytics=\"1\"/>\r\n</Analytics>\r\n";
// The quotes belong to the search text: "1" matches the answer but not the "1.0" of the XML
// version.
const juce::String declinedFile = grantedFile.replace ("\"1\"", "\"0\"");

/** The application's model root with its "Analytics" node, a controller over it, and the
    consent page's own view of the consent. */
struct ControllerRig
{
    ControllerRig()
    {
        startServer (server);
    }

    Controller& start()
    {
        // The controller gets its own view over the tree that the page also looks at, so an answer
        // passes between the two through the tree alone.
        controller = std::make_unique<Controller> (Model { analyticsTree }, makeSettings (server, folder.getFile(), &clock));
        return *controller;
    }

    void close()
    {
        // Nothing is ended or suspended first, so the tests see what destroying the controller
        // does by itself.
        controller.reset();
    }

    juce::File file (const char* name) const
    {
        return folder.getFile().getChildFile (name);
    }

    // Needs a running controller, between start() and close(), as the pointer is used without a
    // check.
    bool isSuspended() const
    {
        return controller->getSessionControl().isSuspended();
    }
    bool isSessionOpen() const
    {
        return controller->getSessionControl().isSessionActive();
    }

    HttpTestServer server;
    TemporaryFolder folder;
    TestClock clock;
    juce::ValueTree analyticsTree { "Analytics" };
    Model page { analyticsTree };
    // Destroyed before the members above it, which it uses until the end.
    std::unique_ptr<Controller> controller;
};

/** Counts the calls of its view. */
struct CountingListener : Model::Listener
{
    void consentChanged (Model&) override
    {
        ++calls;
    }
    int calls = 0;
};

/** Writes the file from another process, as an editor or a second program would. */
void writeFromAnotherProcess (const juce::File& file, const juce::String& text)
{
    const auto staged = file.getSiblingFile ("staged.xml");
    // The null line-ending argument writes the text with the line ends it already has, so it can
    // later be compared as a whole.
    REQUIRE (staged.replaceWithText (text, false, false, nullptr));

    juce::ChildProcess process;
    // After the script, sh takes the next argument as $0 and the one after it as $1: the staged
    // file is read and the target overwritten in place. Passing the paths as arguments keeps
    // spaces in them from splitting the command.
    REQUIRE (process.start (juce::StringArray { "/bin/sh", "-c", "cat \"$0\" > \"$1\"", staged.getFullPathName(), file.getFullPathName() }));
    // The write is complete once the process has ended, so callers can start polling for its
    // effect right away.
    REQUIRE (process.waitForProcessToFinish (30000));
    REQUIRE (process.getExitCode() == 0);
    staged.deleteFile();
}
} // namespace

TEST_CASE ("First start: nothing is answered, nothing recorded, and the device id is made")
{
    ControllerRig rig;
    auto& controller = rig.start();

    CHECK (rig.page.getConsent() == Consent::notAnswered);
    CHECK (rig.isSuspended());
    CHECK (rig.file ("user.id").existsAsFile());

    controller.beginSession();
    // Without a grant, asking for a session opens none.
    CHECK_FALSE (rig.isSessionOpen());
    // Goes through JUCE's global instance, as any part of an application might log, and is dropped
    // while recording is suspended.
    juce::Analytics::getInstance()->logEvent ("dropped", {});
    runFor (1500);
    CHECK (rig.server.getNumRequests() == 0);
    // A start alone writes no consent file; an answer has to be given first.
    CHECK_FALSE (rig.file ("analytics.xml").exists());

    rig.close();
    CHECK_FALSE (rig.file ("events.json").exists());
}

TEST_CASE ("Consent granted on the page opens a session at once; withdrawn, the session ends and recording stops")
{
    ControllerRig rig;
    auto& controller = rig.start();
    controller.beginSession(); // the window is active, but nothing is answered yet

    rig.page.setConsent (Consent::granted);
    // The message loop has not run since the answer was set: recording, session and file all
    // change before setConsent returns.
    CHECK_FALSE (rig.isSuspended());
    CHECK (rig.isSessionOpen());
    CHECK (rig.file ("analytics.xml").loadFileAsString() == grantedFile);
    REQUIRE (rig.server.waitForRequests (1));
    CHECK (rig.server.getRequests()[0].parameter ("begin_session") == "1");

    controller.beginSession(); // activated again without a deactivation: still one session

    rig.clock.advanceSeconds (60);
    controller.getSessionControl().timerCallback();
    REQUIRE (rig.server.waitForRequests (2));
    // The repeated beginSession sent nothing, or this second request would not be the 60-second
    // report.
    CHECK (rig.server.getRequests()[1].parameter ("session_duration") == "60");

    // Deactivated and activated again: a new session.
    rig.clock.advanceSeconds (5);
    controller.endSession();
    // Each report is waited for before the next is made. Reports waiting together can share one
    // request, and the indexes below would then be wrong.
    REQUIRE (rig.server.waitForRequests (3));
    controller.beginSession();
    REQUIRE (rig.server.waitForRequests (4));
    // Five seconds since the report at 60, not 65 since the session began.
    CHECK (rig.server.getRequests()[2].parameter ("session_duration") == "5");
    CHECK (rig.server.getRequests()[2].parameter ("end_session") == "1");
    CHECK (rig.server.getRequests()[3].parameter ("begin_session") == "1");

    // Withdrawn from the settings page: the end report still goes out, then nothing more.
    rig.clock.advanceSeconds (7);
    rig.page.setConsent (Consent::declined);
    CHECK (rig.isSuspended());
    CHECK_FALSE (rig.isSessionOpen());
    CHECK (rig.file ("analytics.xml").loadFileAsString() == declinedFile);
    REQUIRE (rig.server.waitForRequests (5));
    // The new session made no report in between, so its end counts the full 7 seconds.
    CHECK (rig.server.getRequests()[4].parameter ("session_duration") == "7");

    controller.beginSession();
    CHECK_FALSE (rig.isSessionOpen());
    runFor (1500);
    // The count stays at the five requests already seen: begin, 60 seconds, end, begin, end.
    CHECK (rig.server.getNumRequests() == 5);
}

TEST_CASE ("The consent file carries the answer to the next start")
{
    ControllerRig rig;
    rig.file ("analytics.xml").replaceWithText (grantedFile, false, false, nullptr);

    auto& controller = rig.start();
    // The page's view existed before the start; it sees the grant because the controller reads the
    // file into the shared tree.
    CHECK (rig.page.getConsent() == Consent::granted);
    CHECK_FALSE (rig.isSuspended());
    CHECK_FALSE (rig.isSessionOpen()); // until the window is active

    controller.beginSession();
    CHECK (rig.isSessionOpen());
    REQUIRE (rig.server.waitForRequests (1));

    // Closing with a session open ends it; the worker stops at once, so the end report waits
    // in events.json for the next start.
    rig.close();
    // (The begin report is saved too when its answer was still on its way.)
    const auto saved = juce::JSON::parse (rig.file ("events.json"))["events"];
    REQUIRE (saved.size() >= 1);
    // One or two records may be saved, but the end report comes last either way, hence the index
    // from the back.
    CHECK (saved[saved.size() - 1]["eventType"] == juce::var (2));

    rig.start();
    // The server counts across both runs: one request came from the first, and the second arrives
    // without beginSession, so it can only carry the saved events.
    REQUIRE (rig.server.waitForRequests (2));
    CHECK (rig.server.getRequests().back().parameter ("end_session") == "1");
    REQUIRE (runUntil ([&] { return ! rig.file ("events.json").exists(); }));
}

TEST_CASE ("Another process changing analytics.xml is seen within a poll or two")
{
    ControllerRig rig;
    rig.file ("analytics.xml").replaceWithText (grantedFile, false, false, nullptr);
    auto& controller = rig.start();
    // With a session open, the withdrawal below has something to end.
    controller.beginSession();
    REQUIRE (rig.server.waitForRequests (1));

    CountingListener pageListener;
    rig.page.addListener (&pageListener);

    writeFromAnotherProcess (rig.file ("analytics.xml"), declinedFile);
    REQUIRE (runUntil ([&] { return rig.page.getConsent() == Consent::declined; }));

    // One change in the file makes one call, although the controller also writes the file in
    // response.
    CHECK (pageListener.calls == 1);
    CHECK_FALSE (rig.isSessionOpen());
    CHECK (rig.isSuspended());
    REQUIRE (rig.server.waitForRequests (2));
    CHECK (rig.server.getRequests()[1].parameter ("end_session") == "1");

    // Our own write that followed changes nothing when it is read back.
    runFor (1000);
    CHECK (pageListener.calls == 1);
    CHECK (rig.file ("analytics.xml").loadFileAsString() == declinedFile);

    // And back again.
    writeFromAnotherProcess (rig.file ("analytics.xml"), grantedFile);
    REQUIRE (runUntil ([&] { return rig.page.getConsent() == Consent::granted; }));
    // No further beginSession is needed: the grant read from the file opens a session.
    CHECK (rig.isSessionOpen());
}

TEST_CASE ("A damaged analytics.xml changes nothing; one without the answer makes it unanswered again")
{
    ControllerRig rig;
    rig.file ("analytics.xml").replaceWithText (grantedFile, false, false, nullptr);
    rig.start();
    REQUIRE (rig.page.getConsent() == Consent::granted);

    // Cut off inside the attribute name, so this is not well-formed XML.
    writeFromAnotherProcess (rig.file ("analytics.xml"), "<?xml version=\"1.0\"?>\r\n<Analytics><UserPreferences userConsentsTo");
    // Nothing is expected to happen, so there is no condition to wait for; the time covers several
    // polls of the file.
    runFor (1000);
    CHECK (rig.page.getConsent() == Consent::granted);
    CHECK_FALSE (rig.isSuspended());

    // Well-formed but without the answer. Unlike the damaged text, this counts as a change and
    // takes the grant back.
    writeFromAnotherProcess (rig.file ("analytics.xml"), "<Analytics><UserPreferences/></Analytics>");
    REQUIRE (runUntil ([&] { return rig.page.getConsent() == Consent::notAnswered; }));
    CHECK (rig.isSuspended());

    // At the start, a damaged file leaves the question open.
    rig.close();
    // The tree outlives the controller. Emptied, it stands for a new process, whose answer could
    // come only from the file.
    rig.analyticsTree.getChildWithName ("UserPreferences").removeAllProperties (nullptr);
    rig.file ("analytics.xml").replaceWithText ("not xml at all");
    rig.start();
    CHECK (rig.page.getConsent() == Consent::notAnswered);
}

TEST_CASE ("--test-analytics never suspends and does not read the file; with --bypass-analytics no session opens")
{
    ControllerRig rig;
    rig.file ("analytics.xml").replaceWithText (declinedFile, false, false, nullptr);

    SECTION ("--test-analytics alone")
    {
        // Set before the start, because the controller decides while starting whether to read the
        // file.
        kestrane::analytics::ScopedArguments arguments ({ "--test-analytics" });
        auto& controller = rig.start();
        CHECK (rig.page.getConsent() == Consent::notAnswered); // the file was not read
        CHECK_FALSE (rig.isSuspended());

        // With this argument a declined answer does not suspend recording, yet it is still written
        // to the file.
        rig.page.setConsent (Consent::declined);
        CHECK_FALSE (rig.isSuspended());
        CHECK (rig.file ("analytics.xml").loadFileAsString() == declinedFile); // still written

        rig.page.setConsent (Consent::granted);
        // beginSession was not called in this section; the grant itself opens the session.
        CHECK (rig.isSessionOpen());
        REQUIRE (rig.server.waitForRequests (1));
        controller.endSession();
    }

    SECTION ("with --bypass-analytics")
    {
        kestrane::analytics::ScopedArguments arguments ({ "--bypass-analytics", "--test-analytics" });
        auto& controller = rig.start();
        CHECK (rig.page.getConsent() == Consent::declined);
        // --test-analytics keeps recording on even though the answer reads declined.
        CHECK_FALSE (rig.isSuspended());

        controller.beginSession();
        // Not being suspended is not enough to open a session: the consent must also read granted.
        CHECK_FALSE (rig.isSessionOpen());
    }
}

TEST_CASE ("An earlier run's events and crash report follow this run's consent")
{
    ControllerRig rig;
    const auto events = rig.file ("events.json");
    const auto crash = rig.file ("crash-log.json");

    events.replaceWithText ("{\"events\": [ {\"name\": \"\", \"eventType\": 1, \"timestamp\": 5, \"parameters\": [], \"userID\": \"x\", \"userProperties\": []} ]}");
    crash.replaceWithText ("{\"_name\": \"Signal SIGSEGV (11)\", \"_nonFatal\": false, \"_run\": 3}");

    SECTION ("declined: deleted, never sent, with the damaged events an earlier run kept aside")
    {
        const auto damaged = rig.file ("events.json.damaged");
        damaged.replaceWithText ("{\"events\": [ {\"name\"");
        rig.file ("analytics.xml").replaceWithText (declinedFile, false, false, nullptr);
        rig.start();
        // Gone by the time start() returns, like the damaged events; "events.json" is removed a
        // little later and has to be waited for.
        CHECK_FALSE (crash.exists());
        CHECK_FALSE (damaged.exists());
        REQUIRE (runUntil ([&] { return ! events.exists(); }));
        runFor (1500);
        CHECK (rig.server.getNumRequests() == 0);
    }

    SECTION ("not answered: kept and unsent; granted later: sent once")
    {
        rig.start();
        runFor (1500);
        CHECK (rig.server.getNumRequests() == 0);
        // An open question neither sends nor deletes: both files stay until there is an answer.
        CHECK (events.existsAsFile());
        CHECK (crash.existsAsFile());

        rig.page.setConsent (Consent::granted);
        // Each file goes only after its contents were sent, so both being gone means both were
        // taken.
        REQUIRE (runUntil ([&] { return ! events.exists() && ! crash.exists(); }));
        runFor (1500);

        // The wait above gives a second send time to appear; the report must have come exactly
        // once.
        CHECK (requestsWith (rig.server, "crash").size() == 1);
        // The count is left open, since both the restored event and the session opened by the
        // grant can carry this parameter.
        CHECK_FALSE (requestsWith (rig.server, "begin_session").empty());
    }
}

TEST_CASE ("The application's controller uses the build's server, the data folder and the processor's name")
{
    HttpTestServer server;
    startServer (server);
    TemporaryFolder home;

    // HOME applies to the whole process, so it is put back at the end for the tests that follow.
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    ::setenv ("KESTRANE_ANALYTICS_SERVER_URL", server.getBaseUrl().c_str(), 1);

    {
        // The variables are set before the controller is made, because its folder and server
        // address come from them. The block destroys the controller before they are put back.
        juce::ValueTree analyticsTree { "Analytics" };
        Model page { analyticsTree };
        std::unique_ptr<Controller> controller;
        kestrane::analytics::setUpAnalyticsDestination (controller, page);

        // The settings folder as found on Linux, below the temporary HOME.
        const auto analyticsFolder = home.getFile().getChildFile (".config/Kestrane/Orbisel Hub/Analytics");
        CHECK (analyticsFolder.getChildFile ("user.id").existsAsFile());

        page.setConsent (Consent::granted);
        REQUIRE (server.waitForRequests (1));
        const auto request = server.getRequests()[0];
        CHECK (request.parameter ("app_key") == kestrane::analytics::Configuration::get().applicationKey.toStdString());
        CHECK (kestrane::analytics::Configuration::get().applicationKey.length() == 40);
        // The parameter holds JSON text of its own, which has to be parsed before its fields can
        // be read.
        CHECK (parseJson (request.parameter ("user_details"))["custom"]["cpu_model"] == juce::var (juce::SystemStats::getCpuModel()));
        CHECK (analyticsFolder.getChildFile ("analytics.xml").loadFileAsString() == grantedFile);
    }

    ::unsetenv ("KESTRANE_ANALYTICS_SERVER_URL");
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);

    // Without the variable the build's address is a local one.
    CHECK (kestrane::analytics::getDefaultServerAddress().getDomain() == "127.0.0.1");
}

TEST_CASE ("From the moment consent is withdrawn nothing recorded before is sent; only the open session's end report goes")
{
    struct Row
    {
        const char* how;
        Consent after;
    };
    // Catch2 runs the whole case once for each row, with a new rig and new files.
    const auto row = GENERATE (Row { "another process writes 0 into analytics.xml", Consent::declined },
                               Row { "the settings page unticks the box", Consent::declined },
                               Row { "another process removes the answer", Consent::notAnswered });
    INFO ("withdrawn: " << row.how);

    ControllerRig rig;
    // Three kinds of leftovers are laid out: saved events, a crash report and damaged events set
    // aside.
    const auto events = rig.file ("events.json");
    const auto crash = rig.file ("crash-log.json");
    const auto damaged = rig.file ("events.json.damaged");
    events.replaceWithText ("{\"events\": [ {\"name\": \"\", \"eventType\": 1, \"timestamp\": 5, \"parameters\": [], \"userID\": \"x\", \"userProperties\": []} ]}");
    crash.replaceWithText ("{\"_name\": \"Signal SIGSEGV (11)\", \"_nonFatal\": false, \"_run\": 3}");
    damaged.replaceWithText ("{\"events\": [ {\"name\"");
    rig.file ("analytics.xml").replaceWithText (grantedFile, false, false, nullptr);

    // The server refuses everything until after the withdrawal.
    rig.server.setResponse ({ 500, "error" });
    auto& controller = rig.start();
    controller.beginSession();
    REQUIRE (rig.server.waitForRequests (3)); // the report and the batch, refused, and tried again

    // Nine seconds after the session began, which is the duration the end report must carry.
    rig.clock.advanceSeconds (9);

    // The opening words of the row's text choose the way of withdrawing, so rewording the second
    // row can send it down another branch.
    if (juce::String (row.how).startsWith ("the settings page"))
        rig.page.setConsent (row.after);
    else if (row.after == Consent::declined)
        writeFromAnotherProcess (rig.file ("analytics.xml"), declinedFile);
    else
        writeFromAnotherProcess (rig.file ("analytics.xml"), "<Analytics><UserPreferences/></Analytics>");

    // True at once for the page; for the file it takes until the next poll has read the change.
    REQUIRE (runUntil ([&] { return rig.page.getConsent() == row.after; }));
    CHECK (rig.isSuspended());

    // What an earlier run left is deleted at once, also the damaged events kept aside.
    REQUIRE (runUntil ([&] { return ! events.exists() && ! crash.exists() && ! damaged.exists(); }));

    // Once a request made after the withdrawal has come, every one made before it has too.
    REQUIRE (runUntil ([&] { return ! requestsWith (rig.server, "end_session").empty(); }));
    // Cleared while the server still refuses, so the end report has to be tried again and is then
    // counted from zero.
    rig.server.clearRequests();
    rig.server.setResponse ({});
    REQUIRE (rig.server.waitForRequests (1));
    // Gives anything else still queued time to arrive before the requests are judged.
    runFor (2500);

    // The end report, once accepted, is all; one refused just before may have come too.
    const auto requests = rig.server.getRequests();
    REQUIRE (requests.size() <= 2);

    for (const auto& request : requests)
    {
        CHECK (request.parameter ("end_session") == "1");
        CHECK (request.parameter ("session_duration") == "9");
        // A begin and an end waiting together can share a request, as a restored session does.
        // Here the begin was recorded before the withdrawal and must be missing.
        CHECK_FALSE (request.hasParameter ("begin_session"));
        CHECK_FALSE (request.hasParameter ("crash"));
    }

    // Nothing of it is kept for a later run either.
    rig.close();
    // The end report was accepted, so closing has nothing left to save.
    CHECK_FALSE (events.exists());
    CHECK_FALSE (crash.exists());
}

TEST_CASE ("What was recorded before a withdrawal and never sent is not saved for a later run")
{
    ControllerRig rig;
    rig.file ("analytics.xml").replaceWithText (grantedFile, false, false, nullptr);
    // With the server down every report stays queued, so the saved file shows exactly what the
    // withdrawal kept.
    rig.server.stop();

    auto& controller = rig.start();
    controller.beginSession();
    rig.clock.advanceSeconds (60);
    // Two reports now wait: the begin and the one for 60 seconds.
    controller.getSessionControl().timerCallback();

    rig.page.setConsent (Consent::declined);
    // Asked for after the withdrawal, this session must not open; otherwise its reports would join
    // the saved ones.
    controller.beginSession();
    rig.close();

    // Only the end report of the session open at the withdrawal is left.
    const auto saved = juce::JSON::parse (rig.file ("events.json"))["events"];
    // The withdrawal dropped both waiting reports and added the end, which leaves one record
    // instead of three.
    REQUIRE (saved.size() == 1);
    CHECK (saved[0]["eventType"] == juce::var (2));
}
