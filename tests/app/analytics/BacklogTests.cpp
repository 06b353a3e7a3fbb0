// What one run leaves to the next: unsent events in "events.json", sent by a later run only
// with consent, and removed only once the server has taken them.
#include "AnalyticsTestSupport.h"

#include <catch2/catch.hpp>

using namespace analyticstest;
using kestrane::analytics::BacklogPolicy;
using kestrane::analytics::CountlyController;

namespace
{
// Runs one controller after another over the same server, folder and clock, so that each finds on
// disk what the one before it left.
struct BacklogRig
{
    BacklogRig()
    {
        startServer (server);
    }

    // A running controller has to be closed first: the assignment builds the new one before it
    // destroys the old, and both would work in the same folder.
    CountlyController& start (BacklogPolicy policy)
    {
        control = std::make_unique<CountlyController> (makeSettings (server, folder.getFile(), &clock));
        control->setBacklogPolicy (policy);
        return *control;
    }

    void close()
    {
        // With no controller running this does nothing; otherwise recording is suspended before
        // the controller is destroyed.
        if (control != nullptr)
            control->setSuspended (true);

        control.reset();
    }

    /** A closed session whose three reports the server never took: saved in "events.json". */
    void leaveUnsentSession()
    {
        // Read before the stop, so that the server can come back on the same port at the end.
        const auto port = server.getPort();
        server.stop();

        auto& control = start (BacklogPolicy::send);
        control.setSessionActive (true);
        clock.advanceSeconds (60);
        // Called by hand because the test clock moves apart from real time. A duration counts from
        // the previous report: the session starts at 0 s, this report at 60 s carries 60, and the
        // end at 72 s carries 12.
        control.timerCallback();
        clock.advanceSeconds (12);
        control.setSessionActive (false);
        close();

        REQUIRE (server.start (port));
    }

    juce::File eventsFile() const
    {
        return folder.getFile().getChildFile ("events.json");
    }

    HttpTestServer server;
    TemporaryFolder folder;
    TestClock clock;
    // Declared last and so destroyed first, while the server, folder and clock it uses still
    // exist.
    std::unique_ptr<CountlyController> control;
};
} // namespace

TEST_CASE ("Closing while the server is down keeps the events in events.json; the next start sends them once")
{
    BacklogRig rig;
    rig.leaveUnsentSession();

    const auto saved = juce::JSON::parse (rig.eventsFile());
    const auto* events = saved["events"].getArray();
    REQUIRE (events != nullptr);
    REQUIRE (events->size() == 3);

    const auto deviceId = rig.folder.getFile().getChildFile ("user.id").loadFileAsString();
    // The order of recording: 1 begins the session, 3 is the report in the middle of it, 2 ends
    // it.
    const int types[] = { 1, 3, 2 };
    // Null marks the begin record, which has no duration and an empty parameter list.
    const char* durations[] = { nullptr, "60", "12" };

    for (int i = 0; i < 3; ++i)
    {
        const auto& record = events->getReference (i);
        CHECK (propertyNames (record) == juce::StringArray { "name", "eventType", "timestamp", "parameters", "userID", "userProperties" });
        CHECK (record["name"] == juce::var (""));
        CHECK (record["eventType"] == juce::var (types[i]));
        CHECK (static_cast<juce::int64> (record["timestamp"]) > 0);
        CHECK (record["userID"] == juce::var (deviceId));

        if (durations[i] == nullptr)
        {
            CHECK (record["parameters"].size() == 0);
        }
        else
        {
            REQUIRE (record["parameters"].size() == 1);
            CHECK (record["parameters"][0]["key"] == juce::var ("session_duration"));
            CHECK (record["parameters"][0]["value"] == juce::var (durations[i]));
        }
    }

    // The file's own form: multi-line, Windows line ends.
    CHECK (rig.eventsFile().loadFileAsString().contains ("\r\n"));

    rig.start (BacklogPolicy::send);
    REQUIRE (rig.server.waitForRequests (1));
    // The request arrives before its answer has been handled, so the removal of the file is waited
    // for separately.
    REQUIRE (runUntil ([&] { return ! rig.eventsFile().exists(); }));
    // Leaves time for a second, unwanted send to show up before the requests are counted.
    runFor (2000);

    const auto requests = rig.server.getRequests();
    // The three records travel as one request. Its duration is the 12 of the end record, neither
    // the 60 of the middle one nor their sum of 72.
    REQUIRE (requests.size() == 1);
    CHECK (requests[0].parameter ("begin_session") == "1");
    CHECK (requests[0].parameter ("end_session") == "1");
    CHECK (requests[0].parameter ("session_duration") == "12");
    CHECK (requests[0].parameter ("device_id") == deviceId.toStdString());

    rig.close();
    CHECK_FALSE (rig.eventsFile().exists());
}

TEST_CASE ("Restored events stay on disk until the server has taken them")
{
    BacklogRig rig;
    rig.leaveUnsentSession();
    rig.server.setResponse ({ 500, "error" });

    rig.start (BacklogPolicy::send);
    // A second request means the first was refused and tried again, so the file has outlasted at
    // least one failed attempt.
    REQUIRE (rig.server.waitForRequests (2));
    CHECK (rig.eventsFile().existsAsFile());

    rig.server.setResponse ({});
    REQUIRE (runUntil ([&] { return ! rig.eventsFile().exists(); }));
}

TEST_CASE ("Restored events still unsent at the end are saved again, ahead of this run's")
{
    BacklogRig rig;
    rig.leaveUnsentSession();
    rig.server.setResponse ({ 500, "error" });

    auto& control = rig.start (BacklogPolicy::send);
    // By the time a request arrives the saved events have been read, so the session below is
    // recorded after them.
    REQUIRE (rig.server.waitForRequests (1));
    control.setSessionActive (true);
    control.setSessionActive (false);
    rig.close();

    const auto saved = juce::JSON::parse (rig.eventsFile());
    // Three restored records and this run's two make five, with types 1, 3, 2, 1, 2.
    REQUIRE (saved["events"].size() == 5);
    CHECK (saved["events"][0]["eventType"] == juce::var (1));
    CHECK (saved["events"][2]["eventType"] == juce::var (2));
    CHECK (saved["events"][3]["eventType"] == juce::var (1));
    CHECK (saved["events"][4]["eventType"] == juce::var (2));
}

TEST_CASE ("An earlier run's events wait for the consent: sent once granted, deleted unsent once declined")
{
    BacklogRig rig;
    rig.leaveUnsentSession();
    // Kept as text, so that even a rewrite with the same records but another layout would be
    // noticed. Catch2 runs the case from the top for each section, each time with a new rig and a
    // new backlog.
    const auto savedText = rig.eventsFile().loadFileAsString();

    SECTION ("not answered: nothing is sent and the file stays as it was, also after closing")
    {
        rig.start (BacklogPolicy::hold);
        runFor (2500);
        CHECK (rig.server.getNumRequests() == 0);
        rig.close();
        CHECK (rig.eventsFile().loadFileAsString() == savedText);
    }

    SECTION ("answered later with a grant: sent then")
    {
        auto& control = rig.start (BacklogPolicy::hold);
        runFor (1500);
        // No request up to here ties the one below to the change of policy.
        CHECK (rig.server.getNumRequests() == 0);

        control.setBacklogPolicy (BacklogPolicy::send);
        REQUIRE (rig.server.waitForRequests (1));
        REQUIRE (runUntil ([&] { return ! rig.eventsFile().exists(); }));
    }

    SECTION ("declined: deleted and never sent")
    {
        rig.start (BacklogPolicy::discard);
        REQUIRE (runUntil ([&] { return ! rig.eventsFile().exists(); }));
        runFor (2000);
        CHECK (rig.server.getNumRequests() == 0);

        // The first answer holds for the run.
        rig.control->setBacklogPolicy (BacklogPolicy::send);
        runFor (1500);
        CHECK (rig.server.getNumRequests() == 0);
    }
}

TEST_CASE ("A damaged events.json is reported and set aside; the run goes on")
{
    BacklogRig rig;
    // Cut off inside the first record, so the text cannot be parsed.
    const auto damaged = juce::String ("{\"events\": [ {\"name\": \"x\", ");
    rig.eventsFile().replaceWithText (damaged);

    // Installed before the start, since the message may be logged as soon as the controller reads
    // the file.
    RecordingLogger log;
    auto& control = rig.start (BacklogPolicy::send);
    REQUIRE (runUntil ([&] { return log.contains ("Failed to parse events"); }));

    CHECK_FALSE (rig.eventsFile().exists());
    // The text is kept unchanged under the other name, which leaves "events.json" free for this
    // run.
    CHECK (rig.folder.getFile().getChildFile ("events.json.damaged").loadFileAsString() == damaged);

    // Recording and sending still work after the failed read.
    control.setSessionActive (true);
    REQUIRE (rig.server.waitForRequests (1));
    CHECK (rig.server.getRequests()[0].parameter ("begin_session") == "1");
}

TEST_CASE ("Saved records with missing fields read with their defaults")
{
    BacklogRig rig;
    // The first record lacks every field. The second has one parameter without a value and one
    // without a key, so each half of a pair is missing once.
    rig.eventsFile().replaceWithText ("{\"events\": [ {}, {\"eventType\": 2, \"parameters\": [ {\"key\": \"session_duration\"}, {\"value\": \"orphan\"} ]} ]}");

    rig.start (BacklogPolicy::send);
    REQUIRE (rig.server.waitForRequests (1));
    const auto request = rig.server.getRequests()[0];

    // The empty record is a named event without a name; the second an end without a duration.
    CHECK (request.parameter ("end_session") == "1");
    CHECK (request.parameter ("session_duration") == "");
    // A record without a type goes into the "events" list, not into the session parameters, and
    // its missing name becomes an empty key.
    CHECK (parseJson (request.parameter ("events"))[0]["key"] == juce::var (""));
}
