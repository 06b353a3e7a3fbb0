// A real crash of a child process leaves "crash-log.json"; a later run sends it once, with
// consent, and deletes it once the server has taken it.
#include "AnalyticsTestSupport.h"

#include <kestrane/analytics/CrashLog.h>

#include <catch2/catch.hpp>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/wait.h>

using namespace analyticstest;
using kestrane::analytics::BacklogPolicy;
using kestrane::analytics::CountlyController;

namespace
{
/** Runs the helper to its crash; answers how it ended (the wait status). */
int crashChild (const juce::File& crashFile, const char* mode)
{
    // The test runner itself must not crash, so the crash happens in a forked copy that at once
    // becomes the helper program.
    const auto pid = ::fork();
    REQUIRE (pid >= 0);

    // Exec returns only when it fails. The child then leaves through _exit, which skips the exit
    // handlers and buffered output it inherited from the test runner. Code 127 is an ordinary
    // exit, so callers that ask for WIFSIGNALED fail if the helper did not start.
    if (pid == 0)
    {
        ::execl (ANALYTICS_CRASH_HELPER, ANALYTICS_CRASH_HELPER, crashFile.getFullPathName().toRawUTF8(), mode, static_cast<char*> (nullptr));
        ::_exit (127);
    }

    int status = 0;
    // Waiting here means that the child has ended, and written what it could, before a caller
    // looks at the files. The status is the raw one, to be read with WIFSIGNALED and WTERMSIG.
    REQUIRE (::waitpid (pid, &status, 0) == pid);
    return status;
}

// The order counts: the list is compared with the report's property names as an ordered array.
const char* const reportKeys[] = { "_app_version", "_os", "_os_version", "_device", "_cpu", "_resolution", "_name", "_nonFatal", "_error", "_run" };
} // namespace

TEST_CASE ("A crash leaves a readable report with its ten keys, and ends the process with its own signal")
{
    struct Case
    {
        const char* mode;
        const char* name;
        // Compared with the signal that ended the process, while the name is compared with the
        // report's text. A handler that wrote the report and then exited normally would fail on
        // this one.
        int signal;
    };

    const Case cases[] = {
        { "segv", "Signal SIGSEGV (11)", SIGSEGV },
        { "thread-segv", "Signal SIGSEGV (11)", SIGSEGV },
        { "abort", "Signal SIGABRT (6)", SIGABRT },
        { "fpe", "Signal SIGFPE (8)", SIGFPE },
        // The handler runs on a stack of its own: the thread's own has no room left.
        { "stack-overflow", "Signal SIGSEGV (11)", SIGSEGV },
    };

    for (const auto& c : cases)
    {
        INFO (c.mode);
        TemporaryFolder folder;
        // Nothing here creates the "Analytics" folder, so each case also needs the helper's run to
        // make it.
        const auto crashFile = folder.getFile().getChildFile ("Analytics").getChildFile ("crash-log.json");

        // Whoever started the program sees the signal it crashed with (139 for SIGSEGV in a shell).
        const auto status = crashChild (crashFile, c.mode);
        // WTERMSIG means something only after this holds. The helper's ordinary exits, 2 for wrong
        // arguments and 3 for no crash, stop the case here.
        REQUIRE (WIFSIGNALED (status));
        CHECK (WTERMSIG (status) == c.signal);
        REQUIRE (crashFile.existsAsFile());
        CHECK_FALSE (crashFile.getSiblingFile ("crash-log.json.tmp").exists());

        const auto text = crashFile.loadFileAsString();
        // Checked on the raw text because parsing would hide it: JSON allows any white space, so
        // the line ends and the indentation are lost in the parsed value.
        CHECK (text.startsWith ("{\r\n  \"_app_version\": \"1.6.0\",\r\n"));

        juce::var report;
        REQUIRE (juce::JSON::parse (text, report).wasOk());
        CHECK (propertyNames (report) == juce::StringArray (reportKeys, 10));

        CHECK (report["_name"] == juce::var (c.name));
        CHECK (report["_nonFatal"] == juce::var (false));
        // The comparison above would also accept the number 0, since a var converts between types
        // when compared. This asks for a real JSON boolean.
        CHECK (report["_nonFatal"].isBool());
        CHECK (report["_os"] == juce::var ("Linux"));
        CHECK (report["_cpu"] == juce::var (juce::SystemStats::getCpuModel()));
        // The single | is deliberate: Catch does not take a bare || inside an assertion. Both
        // sides are evaluated, which does no harm here.
        CHECK (report["_run"].isInt() | report["_run"].isInt64());
        CHECK (static_cast<int> (report["_run"]) >= 0);

        // The crashing thread's frames, one a line, as the framework writes them.
        const auto error = report["_error"].toString();
        CHECK (error.contains ("analytics-crash-helper"));
        CHECK (error.contains ("\r\n"));

        // Without a display there is no screen size to expect, so the value's form is checked only
        // where DISPLAY is set.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            CHECK (report["_resolution"].toString().matchesWildcard ("*x*", false));
    }
}

TEST_CASE ("Whatever waits at the temporary report's name, the crash writes its report there afresh and nowhere else")
{
    struct Row
    {
        const char* name;
        // Prepares the temporary name before the crash. "outside" is a path beyond the report's
        // folder that must come through unchanged.
        std::function<void (const juce::File& temporary, const juce::File& outside)> place;
        const char* outsideAfter; // nullptr: there is no such file
    };

    // Another local user (or an earlier crash) had the fixed name first.
    const Row rows[] = {
        { "a link to another file",
          [] (const juce::File& temporary, const juce::File& outside) {
              // The link is made at "temporary" and points to "outside". A report written through
              // it would replace this text, which the check after the crash would show.
              REQUIRE (outside.replaceWithText ("someone else's"));
              REQUIRE (outside.createSymbolicLink (temporary, false));
          },
          "someone else's" },
        { "a link to where no file is",
          [] (const juce::File& temporary, const juce::File& outside) { REQUIRE (outside.createSymbolicLink (temporary, false)); },
          nullptr },
        { "a stale report", [] (const juce::File& temporary, const juce::File&) { REQUIRE (temporary.replaceWithText ("{\"_name\": \"stale")); }, nullptr },
    };

    for (const auto& row : rows)
    {
        INFO (row.name);
        TemporaryFolder folder;
        const auto analytics = folder.getFile().getChildFile ("Analytics");
        REQUIRE (analytics.createDirectory());
        const auto crashFile = analytics.getChildFile ("crash-log.json");
        const auto temporary = analytics.getChildFile ("crash-log.json.tmp");
        const auto outside = folder.getFile().getChildFile ("elsewhere.txt");
        row.place (temporary, outside);

        CHECK (WIFSIGNALED (crashChild (crashFile, "segv")));

        // For the dangling link, opening the temporary name for creation and following it would
        // make elsewhere.txt, so the file's absence is the proof there.
        if (row.outsideAfter != nullptr)
            CHECK (outside.loadFileAsString() == row.outsideAfter);
        else
            CHECK_FALSE (outside.exists());

        // Renaming a link moves the link itself, so a link left in use would turn up under the
        // final name.
        CHECK_FALSE (crashFile.isSymbolicLink());
        // symlink_status looks at the name without following it. An ordinary existence test
        // follows links and would miss a dangling one left behind.
        CHECK_FALSE (std::filesystem::exists (std::filesystem::symlink_status (temporary.getFullPathName().toStdString())));
        juce::var report;
        // The stale row's text is cut off in the middle of a string, so a report appended to it
        // would not parse.
        REQUIRE (juce::JSON::parse (crashFile.loadFileAsString(), report).wasOk());
        CHECK (report["_name"] == juce::var ("Signal SIGSEGV (11)"));
    }
}

TEST_CASE ("A crash whose report cannot be written is logged at the next start, with why, and nothing is removed")
{
    struct Row
    {
        const char* folderAt;
        // {tmp} and {crash} stand for full paths, known only once the row has its temporary
        // folder.
        const char* why; // after the folder's path
    };

    // A folder squats a name the report goes through; unlink and rename leave folders alone.
    const Row rows[] = {
        { "crash-log.json.tmp", "could not create {tmp} (Is a directory)" },
        { "crash-log.json", "could not rename {tmp} to {crash} (Is a directory)" },
    };

    for (const auto& row : rows)
    {
        INFO (row.folderAt);
        TemporaryFolder folder;
        const auto analytics = folder.getFile().getChildFile ("Analytics");
        const auto crashFile = analytics.getChildFile ("crash-log.json");
        const auto squatter = analytics.getChildFile (row.folderAt);
        // Creating the file also creates its parents, so the squatting name becomes a folder that
        // is not empty, and its content can be checked afterwards.
        REQUIRE (squatter.getChildFile ("kept").create());

        CHECK (WIFSIGNALED (crashChild (crashFile, "segv")));

        {
            // The next start, as the application makes it.
            RecordingLogger log;
            // This process did not crash: the reason it logs has to come from what the child left
            // behind.
            kestrane::analytics::prepareCrashLog (crashFile, kestrane::analytics::SystemDescription::ofThisSystem ("1.6.0"));
            const auto why = juce::String (row.why)
                                 .replace ("{tmp}", crashFile.getFullPathName() + ".tmp")
                                 .replace ("{crash}", crashFile.getFullPathName());
            // Comparing the whole list also rules out further lines.
            CHECK (log.getLines() == juce::StringArray ("Last run crashed, but its crash log could not be written: " + why));
        }

        CHECK (squatter.getChildFile ("kept").existsAsFile());

        // Told once.
        RecordingLogger log;
        // The folder still squats the name, so silence here means that the failure was already
        // told, not that the obstacle has gone.
        kestrane::analytics::prepareCrashLog (crashFile, kestrane::analytics::SystemDescription::ofThisSystem ("1.6.0"));
        CHECK (log.getLines().isEmpty());
    }
}

TEST_CASE ("The next start sends the crash report once, before the first batch, and then deletes it")
{
    HttpTestServer server;
    startServer (server);
    TemporaryFolder folder;
    const auto crashFile = folder.getFile().getChildFile ("crash-log.json");
    crashChild (crashFile, "segv");
    REQUIRE (crashFile.existsAsFile());
    // Read now, because the file is gone by the time the request is compared with it.
    const auto report = juce::JSON::parse (crashFile);

    TestClock clock;
    auto control = std::make_unique<CountlyController> (makeSettings (server, folder.getFile(), &clock));

    RecordingLogger log;
    // Queued before a policy is set; each section below then gives its own answer about consent.
    control->queueCrashLog (crashFile);
    CHECK (log.contains ("Last run crashed, uploading crash log: {"));

    // Catch runs the test case from its top for each section, so each one has its own crash,
    // server and controller.
    SECTION ("granted: sent once, deleted once taken")
    {
        control->setBacklogPolicy (BacklogPolicy::send);

        // Nothing to send without a batch: the report rides on the first one.
        runFor (1500);
        CHECK (server.getNumRequests() == 0);
        CHECK (crashFile.existsAsFile());

        control->setSessionActive (true);
        REQUIRE (server.waitForRequests (2));
        // The server sees the request before the controller has handled the answer, so the
        // deletion is waited for rather than checked at once.
        REQUIRE (runUntil ([&] { return ! crashFile.exists(); }));
        control->setSessionActive (false);
        REQUIRE (server.waitForRequests (3));
        // Longer than the retry interval of about a second, so a report sent twice would show up
        // in the count.
        runFor (1500);

        const auto requests = server.getRequests();
        REQUIRE (requests.size() == 3);
        CHECK (requests[0].hasParameter ("crash"));
        CHECK_FALSE (requests[0].hasParameter ("begin_session"));
        CHECK (requests[0].parameter ("app_key") == "0123456789abcdef0123456789abcdef01234567");
        // Compared as one-line text: two vars holding objects are equal only when they hold the
        // same object.
        CHECK (juce::JSON::toString (parseJson (requests[0].parameter ("crash")), true) == juce::JSON::toString (report, true));
        CHECK (requestsWith (server, "crash").size() == 1);
        CHECK (requests[1].parameter ("begin_session") == "1");
    }

    SECTION ("refused: kept, sent again with the next batch")
    {
        control->setBacklogPolicy (BacklogPolicy::send);
        // The body says "success", so it is the 503 status alone that makes this a refusal.
        server.setResponse ({ 503, "success" });
        control->setSessionActive (true);
        REQUIRE (server.waitForRequests (4));
        CHECK (crashFile.existsAsFile());
        CHECK (requestsWith (server, "crash").size() >= 2);

        server.setResponse ({});
        // No new event is logged: the report goes with the next try of the batch that was refused.
        REQUIRE (runUntil ([&] { return ! crashFile.exists(); }));
        CHECK_FALSE (control->getDestination()->hasPendingCrashReport());
    }

    SECTION ("declined: deleted, never sent")
    {
        control->setBacklogPolicy (BacklogPolicy::discard);
        // Checked without waiting: discarding has to delete the file within the call itself.
        CHECK_FALSE (crashFile.exists());
        runFor (1500);
        CHECK (server.getNumRequests() == 0);
    }

    SECTION ("not answered: kept on disk, not sent, also after the run")
    {
        control->setBacklogPolicy (BacklogPolicy::hold);
        runFor (1500);
        // Ends the run before the checks, so that anything sent or deleted during shutdown counts
        // too.
        control.reset();
        CHECK (server.getNumRequests() == 0);
        CHECK (crashFile.existsAsFile());
    }

    // Ends the controller while the logger, declared after it, still exists; by scope alone the
    // logger would go first. After the section that already reset it, this does nothing.
    control.reset();
}

TEST_CASE ("A crash report that does not parse is kept for a later start; an empty one is dropped")
{
    HttpTestServer server;
    TemporaryFolder folder;
    const auto crashFile = folder.getFile().getChildFile ("crash-log.json");
    // The server is never started, as this test looks only at the file and at what is queued.
    CountlyController control (makeSettings (server, folder.getFile()));
    RecordingLogger log;

    crashFile.replaceWithText ("{\"_name\": \"Signal SIG");
    control.queueCrashLog (crashFile);
    CHECK (log.contains ("Failed to parse crash log properly..."));
    CHECK (crashFile.existsAsFile());
    // Kept on disk but not queued, so the broken text cannot travel with a batch of this run.
    CHECK_FALSE (control.getDestination()->hasPendingCrashReport());

    crashFile.replaceWithText ({});
    control.queueCrashLog (crashFile);
    CHECK_FALSE (crashFile.exists());
    CHECK_FALSE (control.getDestination()->hasPendingCrashReport());
}

TEST_CASE ("Crash reports name the signal and its number")
{
    CHECK (kestrane::analytics::describeSignal (SIGSEGV) == "Signal SIGSEGV (11)");
    // Signal numbers depend on the platform: SIGBUS is 7 on Linux for common processors but 10 on
    // macOS.
    CHECK (kestrane::analytics::describeSignal (SIGBUS) == "Signal SIGBUS (7)");
    CHECK (kestrane::analytics::describeSignal (SIGILL) == "Signal SIGILL (4)");
}
