/*
 * Checks when the feedback prompt is due and what each answer to it records, with a controller
 * that works on a temporary feedback.xml and a clock the test moves. FeedbackFixture writes the
 * file, and start() builds a controller that reads it and sets the overdue flag in the model.
 * Actions are only queued by the dispatcher; when the loop runs, the controller stamps the file
 * and clears the flag. The last cases follow giveFeedback through the URL launcher, whose answer
 * decides whether a submission is stamped, down to a real child process and the shell call.
 */
#include "MessageLoop.h"
#include "TemporaryFolder.h"

#include <orbisel/Actions.h>
#include <orbisel/UserFeedbackController.h>
#include <platform/Shell.h>
#include <testing/RecordingUrlLauncher.h>
#include <testing/ScopedEnvironment.h>

#include <catch2/catch.hpp>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using orbisel::UserFeedbackController;
using testing::ScopedEnvironment;
namespace feedback = orbisel::feedbackTreeConstant;

namespace
{
// JUCE counts months from 0, so 2 is March. The 250 ms make a stamp that drops its milliseconds
// fail the comparisons.
const juce::Time startOfTest (2026, 2, 5, 14, 7, 9, 250, true);

juce::Time daysAgo (double days)
{
    // A day here is exactly 24 hours, so "exactly 14 days ago" hits the limit even if the clocks
    // changed in between.
    return startOfTest - juce::RelativeTime::days (days);
}

/** "feedback.xml" as the program writes it; a time left empty leaves its child out. */
juce::String feedbackXml (std::optional<juce::Time> submission, std::optional<juce::Time> dismissal)
{
    // Whole files are compared with this text, so the CR LF line ends, the blank line and the
    // indentation have to match what the program writes.
    juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Feedback>\r\n");

    if (submission)
        xml << "  <LastSubmission time=\"" << submission->toISO8601 (true) << "\"/>\r\n";

    if (dismissal)
        xml << "  <LastDismissal time=\"" << dismissal->toISO8601 (true) << "\"/>\r\n";

    return xml + "</Feedback>\r\n";
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (child.getFileName());

    // The order in which a folder lists its entries is not fixed, so they are sorted before being
    // compared.
    names.sort (false);
    return names;
}

/** A settings folder, a clock the test sets, the application's model and dispatcher. */
struct FeedbackFixture
{
    // Comes first because settingsFile is built from it, and is therefore destroyed last of the
    // members.
    apptest::TemporaryFolder folder;
    // The "Feedback" folder does not exist until writeSettings or a controller makes it, so
    // first-run cases test its creation too.
    juce::File settingsFile = folder.getFile().getChildFile ("Feedback").getChildFile ("feedback.xml");
    juce::Time now = startOfTest;
    orbisel::Model model;
    kestrane::AsyncActionDispatcher applicationDispatcher;

    void writeSettings (const juce::String& content)
    {
        REQUIRE (settingsFile.getParentDirectory().createDirectory().wasOk());
        REQUIRE (settingsFile.replaceWithText (content));
    }

    std::unique_ptr<UserFeedbackController> start (juce::StringArray arguments = {})
    {
        // The clock is a lambda that reads now on each call, so moving now also affects a
        // controller that is already running. The lambda refers to the fixture, which must outlive
        // the controller.
        return std::make_unique<UserFeedbackController> (model, applicationDispatcher, UserFeedbackController::Environment { arguments, [this] { return now; }, settingsFile });
    }

    bool overdueInModel() const
    {
        return model.isUserFeedbackOverdue();
    }

    juce::String fileTime (const juce::Identifier& child) const
    {
        // Reads the file anew and yields an empty string when the file, the child or its time is
        // absent, so an empty result stands for "not stamped".
        return juce::ValueTree::fromXml (settingsFile.loadFileAsString()).getChildWithName (child)[feedback::time].toString();
    }

    void post (std::unique_ptr<juce::Message> action)
    {
        // dispatch only queues the action; the controller does not see it until runPosted turns
        // the loop.
        applicationDispatcher.dispatch (std::move (action));
        apptest::runPosted();
    }
};

} // namespace

TEST_CASE ("Feedback is due 90 days after the last submission and 14 days after the last dismissal")
{
    struct Case
    {
        const char* name;
        std::optional<double> submittedDaysAgo, dismissedDaysAgo;
        bool due;
    };

    // Both limits have to be met. At 89 and 30 days the submission holds the prompt back, at 120
    // and 10 the dismissal does. Reaching a limit exactly, as with 14 or 90 days, already counts
    // as due, and a time that is absent holds nothing back.
    const auto testCase = GENERATE (values<Case> ({
        { "dismissed 13 days ago, never submitted", std::nullopt, 13.0, false },
        { "dismissed 15 days ago, never submitted", std::nullopt, 15.0, true },
        { "dismissed exactly 14 days ago", std::nullopt, 14.0, true },
        { "submitted 89 days ago, dismissed 30 days ago", 89.0, 30.0, false },
        { "submitted 90 days ago, dismissed 30 days ago", 90.0, 30.0, true },
        { "submitted 120 days ago, dismissed 10 days ago", 120.0, 10.0, false },
        { "submitted 91 days ago, never dismissed", 91.0, std::nullopt, true },
    }));

    FeedbackFixture fixture;
    const auto at = [] (std::optional<double> days) { return days ? std::optional<juce::Time> (daysAgo (*days)) : std::nullopt; };
    fixture.writeSettings (feedbackXml (at (testCase.submittedDaysAgo), at (testCase.dismissedDaysAgo)));
    const auto before = fixture.settingsFile.loadFileAsString();

    const auto controller = fixture.start();

    INFO (testCase.name);
    CHECK (controller->isFeedbackOverdue() == testCase.due);
    CHECK (fixture.overdueInModel() == testCase.due);
    CHECK (fixture.settingsFile.loadFileAsString() == before); // reading writes nothing
}

TEST_CASE ("The first run stamps the dismissal, so the prompt first comes 14 days later")
{
    FeedbackFixture fixture;

    SECTION ("the settings file is written in the framework's XML form")
    {
        const auto controller = fixture.start();

        CHECK_FALSE (fixture.overdueInModel());
        // The first start writes a dismissal although nobody dismissed anything, and no
        // submission.
        CHECK (fixture.settingsFile.loadFileAsString() == feedbackXml (std::nullopt, startOfTest));
        CHECK (namesIn (fixture.settingsFile.getParentDirectory()) == juce::StringArray { "feedback.xml" });

        // Local time with separators, milliseconds and the offset from UTC ("Z" when none).
        const std::regex iso8601 (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
        CHECK (std::regex_match (fixture.fileTime (feedback::lastDismissal).toStdString(), iso8601));
    }

    SECTION ("the next starts count from it")
    {
        // Builds a controller and drops it at once, leaving only the stamped file for the starts
        // that follow.
        fixture.start().reset();

        // This start must not stamp again: if it did, the start on day 14 would lie one day after
        // the stamp and not be due.
        fixture.now = startOfTest + juce::RelativeTime::days (13);
        CHECK_FALSE (fixture.start()->isFeedbackOverdue());

        fixture.now = startOfTest + juce::RelativeTime::days (14);
        CHECK (fixture.start()->isFeedbackOverdue());
    }

    SECTION ("by default the file lies in the user's application-data folder")
    {
        apptest::TemporaryFolder home;
        // Declared after the folder it names, so the variable is put back before that folder is
        // deleted.
        const ScopedEnvironment homeVariable ("HOME", home.getFile().getFullPathName());

        // Made without an Environment, so the controller chooses its own settings file.
        const UserFeedbackController controller (fixture.model, fixture.applicationDispatcher);

        const auto expected = home.getFile().getChildFile (".config/Kestrane/Orbisel Hub/Feedback/feedback.xml");
        CHECK (controller.getSettingsCache().getFile() == expected);
        CHECK (expected.existsAsFile());
        CHECK_FALSE (controller.isFeedbackOverdue());
    }
}

TEST_CASE ("A damaged feedback.xml counts as missing: it is kept aside and a fresh file is stamped")
{
    FeedbackFixture fixture;
    // Text that is not XML, XML cut off in the middle, well-formed XML with another root element,
    // and an empty file are all treated alike.
    const auto damaged = GENERATE (as<juce::String>(), "not XML at all", "<Feedback><LastDismissal time=", "<Other/>", "");
    fixture.writeSettings (damaged);

    {
        const auto controller = fixture.start();

        CHECK_FALSE (controller->isFeedbackOverdue());
        CHECK (fixture.settingsFile.loadFileAsString() == feedbackXml (std::nullopt, startOfTest));
        // The old text is kept unchanged under another name, so stamping a fresh file loses
        // nothing.
        CHECK (fixture.settingsFile.getSiblingFile ("feedback.xml.damaged").loadFileAsString() == damaged);
    }

    // The stamps hold again: the prompt does not come back at every start.
    fixture.now = startOfTest + juce::RelativeTime::days (15);
    const auto controller = fixture.start();
    REQUIRE (controller->isFeedbackOverdue());

    fixture.post (std::make_unique<orbisel::actions::DismissFeedback>());
    CHECK (fixture.fileTime (feedback::lastDismissal) == fixture.now.toISO8601 (true));

    // One day after the dismissal a new controller, which knows only the file, is not due. The
    // stamp therefore reached the disk.
    fixture.now = fixture.now + juce::RelativeTime::days (1);
    CHECK_FALSE (fixture.start()->isFeedbackOverdue());
}

TEST_CASE ("Times that cannot be read count as 1970 and make the prompt due")
{
    FeedbackFixture fixture;
    // One child lacks its time and the other holds text that is no time. Either one read as the
    // present moment would hold the prompt back and fail the check.
    fixture.writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Feedback>\r\n"
                           "  <LastSubmission/>\r\n  <LastDismissal time=\"yesterday\"/>\r\n</Feedback>\r\n");

    CHECK (fixture.start()->isFeedbackOverdue());
}

TEST_CASE ("--request-feedback makes the prompt due at every start, and a dismissal is still recorded")
{
    FeedbackFixture fixture;
    // Both times are one day old, so nothing is due by the file and a true result can come only
    // from the argument.
    fixture.writeSettings (feedbackXml (daysAgo (1), daysAgo (1)));

    SECTION ("only the exact argument counts")
    {
        CHECK (fixture.start ({ "--locale=de-DE", "--request-feedback" })->isFeedbackOverdue());
        // The option with a value attached, or in other case, leaves the decision to the file.
        CHECK_FALSE (fixture.start ({ "--request-feedback=1" })->isFeedbackOverdue());
        CHECK_FALSE (fixture.start ({ "--Request-Feedback" })->isFeedbackOverdue());
    }

    SECTION ("dismissing writes the dismissal")
    {
        const auto controller = fixture.start ({ "--request-feedback" });
        REQUIRE (fixture.overdueInModel());

        fixture.post (std::make_unique<orbisel::actions::DismissFeedback>());

        CHECK_FALSE (fixture.overdueInModel());
        CHECK (fixture.fileTime (feedback::lastDismissal) == startOfTest.toISO8601 (true));
        // The dismissal was stamped a moment ago and would hold the prompt back for 14 days, yet
        // the argument wins at the next start.
        CHECK (fixture.start ({ "--request-feedback" })->isFeedbackOverdue());
    }
}

TEST_CASE ("The prompt's actions clear the root property at once and stamp their own time")
{
    FeedbackFixture fixture;
    // Both are past their limits of 90 and 14 days, so the prompt is due. They differ, so a stamp
    // written to the wrong child would show.
    const auto submitted = daysAgo (200), dismissed = daysAgo (20);
    fixture.writeSettings (feedbackXml (submitted, dismissed));
    auto controller = fixture.start();
    REQUIRE (fixture.overdueInModel());

    // Moves the clock after the controller was built, so a stamp that used the time of the start
    // would be three minutes off.
    fixture.now = startOfTest + juce::RelativeTime::minutes (3);

    SECTION ("giving feedback stamps the submission and keeps the dismissal")
    {
        fixture.post (std::make_unique<orbisel::actions::GiveFeedback>());

        CHECK_FALSE (fixture.overdueInModel());
        CHECK (fixture.fileTime (feedback::lastSubmission) == fixture.now.toISO8601 (true));
        CHECK (fixture.fileTime (feedback::lastDismissal) == dismissed.toISO8601 (true));
    }

    SECTION ("dismissing stamps the dismissal and keeps the submission")
    {
        fixture.post (std::make_unique<orbisel::actions::DismissFeedback>());

        CHECK_FALSE (fixture.overdueInModel());
        CHECK (fixture.fileTime (feedback::lastDismissal) == fixture.now.toISO8601 (true));
        CHECK (fixture.fileTime (feedback::lastSubmission) == submitted.toISO8601 (true));
    }

    SECTION ("other actions are not the controller's")
    {
        // Travels through the same dispatcher as the real actions, but is of a type that the
        // controller does not act on.
        struct OtherAction : juce::Message
        {
        };
        const auto before = fixture.settingsFile.loadFileAsString();

        fixture.post (std::make_unique<OtherAction>());

        CHECK (fixture.overdueInModel());
        CHECK (fixture.settingsFile.loadFileAsString() == before);
    }

    SECTION ("a controller that is gone hears nothing")
    {
        const auto before = fixture.settingsFile.loadFileAsString();
        // Queued while the controller lives and delivered after it is gone, so its registration
        // has to end with it. Without that, the delivery would reach a destroyed object.
        fixture.applicationDispatcher.dispatch (std::make_unique<orbisel::actions::GiveFeedback>());
        controller.reset();
        apptest::runPosted();

        CHECK (fixture.overdueInModel());
        CHECK (fixture.settingsFile.loadFileAsString() == before);
    }

    CHECK (namesIn (fixture.settingsFile.getParentDirectory()) == juce::StringArray { "feedback.xml" }); // no temporary file left
}

TEST_CASE ("When the settings folder cannot be made, the stamps live in memory for the run")
{
    FeedbackFixture fixture;
    // A file that has the folder's name makes creating the folder fail for every user; removing
    // write permission would not stop root.
    REQUIRE (fixture.settingsFile.getParentDirectory().replaceWithText ("a file where the folder belongs"));

    const auto controller = fixture.start();
    CHECK_FALSE (controller->isFeedbackOverdue());
    // Read from the controller's cache, since there is no settings file that could hold the stamp.
    CHECK (controller->getSettingsCache().getTime (feedback::lastDismissal) == startOfTest);

    fixture.post (std::make_unique<orbisel::actions::GiveFeedback>());
    CHECK (controller->getSettingsCache().getTime (feedback::lastSubmission) == startOfTest);
    CHECK (fixture.settingsFile.getParentDirectory().loadFileAsString() == "a file where the folder belongs");
}

TEST_CASE ("Give feedback counts only when the survey page was opened in the browser")
{
    FeedbackFixture fixture;
    fixture.writeSettings (feedbackXml (std::nullopt, daysAgo (30)));
    const auto controller = fixture.start();
    REQUIRE (fixture.overdueInModel());

    testing::RecordingUrlLauncher browser;

    SECTION ("opened: the submission is stamped")
    {
        orbisel::giveFeedback (fixture.applicationDispatcher);
        // Checked before the loop runs: the page is opened within the call, while the stamp
        // follows through the dispatcher.
        CHECK (browser.addresses == juce::StringArray { orbisel::getFeedbackSurveyAddress().toString (true) });

        REQUIRE (apptest::runUntil ([&] { return ! fixture.overdueInModel(); }));
        // The flag can clear before everything queued has run, so the rest is delivered before the
        // file is read.
        apptest::runPosted();
        CHECK (fixture.fileTime (feedback::lastSubmission) == startOfTest.toISO8601 (true));
    }

    SECTION ("no browser could be started: the prompt stays and nothing is stamped")
    {
        browser.launches = false;

        orbisel::giveFeedback (fixture.applicationDispatcher);
        CHECK (browser.addresses.size() == 1);

        apptest::runPosted();
        CHECK (fixture.overdueInModel());
        // The file was written without a submission, so an empty time means that none was added.
        CHECK (fixture.fileTime (feedback::lastSubmission).isEmpty());
    }
}

TEST_CASE ("Give feedback counts only when the desktop's opener did not fail, waiting for it off the message thread")
{
    struct Row
    {
        const char* opener; // the body of a stand-in for xdg-open; none: there is no opener
        bool counts;
    };
    // "$0" is the script's own path, so its ".opened" and ".fifo" files lie beside it in the bin
    // folder. The scripts use shell built-ins and name sleep by its full path, because the search
    // path holds nothing but that folder. In the last row, read blocks on the pipe, so the answer
    // must come while the opener is still running. In the row before it, an answer of success
    // given before the five seconds are over would be wrong.
    const auto row = GENERATE (Row { "printf '%s' \"$1\" > \"$0.opened\"", true },
                               Row { "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", false },
                               Row { nullptr, false },
                               // An opener as slow to fail as xdg-open on a busy machine.
                               Row { "/bin/sleep 5; echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", false },
                               // A browser started in the foreground keeps its opener running.
                               Row { "printf '%s' \"$1\" > \"$0.opened\"; read line < \"$0.fifo\"", true });
    INFO ("opener: " << (row.opener != nullptr ? row.opener : "(none)"));

    FeedbackFixture fixture;
    fixture.writeSettings (feedbackXml (std::nullopt, daysAgo (30)));
    const auto controller = fixture.start();
    REQUIRE (fixture.overdueInModel());

    // A real child process: a stand-in for the opener, found on the path as the real one is.
    const auto bin = fixture.folder.getFile().getChildFile ("bin");
    REQUIRE (bin.createDirectory());
    const auto opener = bin.getChildFile ("xdg-open");
    const auto fifo = bin.getChildFile ("xdg-open.fifo");
    // A reader of this pipe blocks until someone opens it for writing. The non-blocking open at
    // the end of the case releases such a reader, and fails at once instead of hanging when there
    // is none.
    REQUIRE (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0);

    if (row.opener != nullptr)
    {
        // JUCE ends lines with CR LF by default; the "\n" keeps a CR out of the "#!" line, where
        // it would become part of the interpreter's name.
        REQUIRE (opener.replaceWithText (juce::String ("#!/bin/sh\n") + row.opener + "\n", false, false, "\n"));
        REQUIRE (opener.setExecutePermission (true));
    }

    // Replaces the whole search path, so the row without an opener finds none even on a machine
    // that has xdg-open installed.
    ScopedEnvironment path ("PATH", bin.getFullPathName());
    ScopedEnvironment record ("KESTRANE_SHELL_RECORD", std::nullopt);
    orbisel::DesktopUrlLauncher desktop;
    // Declared after desktop, so it is taken down before the launcher it refers to is destroyed.
    orbisel::ScopedUrlLauncher installed (desktop);

    std::optional<bool> answer;
    // Opens the page once directly to see the launcher's own answer; giveFeedback below opens it
    // again to see what the controller makes of that answer.
    orbisel::UrlLauncher::get().open (orbisel::getFeedbackSurveyAddress(), [&] (bool opened) { answer = opened; });
    CHECK_FALSE (answer.has_value()); // never from inside the call
    orbisel::giveFeedback (fixture.applicationDispatcher);

    REQUIRE (apptest::runUntil ([&] { return answer.has_value(); }));
    CHECK (*answer == row.counts);
    REQUIRE (apptest::runUntil ([&] { return fixture.overdueInModel() != row.counts; }));
    apptest::runPosted();

    if (row.counts)
    {
        CHECK (bin.getChildFile ("xdg-open.opened").loadFileAsString() == orbisel::getFeedbackSurveyAddress().toString (true));
        CHECK (fixture.fileTime (feedback::lastSubmission) == startOfTest.toISO8601 (true));
    }
    else
    {
        CHECK (fixture.overdueInModel());
        CHECK (fixture.fileTime (feedback::lastSubmission).isEmpty());
    }

    // Lets a waiting opener end.
    if (const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
        ::close (writer);
}

TEST_CASE ("The survey page is the survey's path on the configured service, opened through the shell")
{
    const auto address = orbisel::getFeedbackSurveyAddress().toString (true);
    CHECK (address.endsWith ("/s3/7104757/Orbisel-Hub-In-App-Feedback-Windows"));
    CHECK (address.startsWith ("http"));
    // Joining the service's address and the path must not leave a double slash between them.
    CHECK_FALSE (address.contains ("//s3"));

    std::vector<platform::ShellLaunch> launches;
    // The case runs once for each value, so a launcher that always answered the same would fail
    // one of the runs.
    bool shellSucceeds = GENERATE (true, false);
    platform::setShellLauncher ([&] (const platform::ShellLaunch& launch) {
        launches.push_back (launch);
        return shellSucceeds;
    });

    orbisel::DesktopUrlLauncher desktop;
    CHECK (desktop.launch (juce::URL (address)) == shellSucceeds);
    // The installed lambda refers to local variables, so it is removed before the REQUIRE below,
    // which would leave the function on failure.
    platform::setShellLauncher ({});

    REQUIRE (launches.size() == 1);
    CHECK (launches[0].verb == "open");
    CHECK (launches[0].file == address.toStdString());
    CHECK (launches[0].parameters.empty());
}

TEST_CASE ("The desktop's launcher opens web pages only")
{
    int launches = 0;
    platform::setShellLauncher ([&] (const platform::ShellLaunch&) {
        ++launches;
        return true;
    });

    orbisel::DesktopUrlLauncher desktop;
    // URL schemes ignore case, so capitals must be accepted as well.
    CHECK (desktop.launch (juce::URL ("HTTPS://example.org/survey")));

    for (const auto* address : { "file:///usr/bin/xterm", "/usr/bin/xterm", "javascript:alert(1)", "" })
        CHECK_FALSE (desktop.launch (juce::URL (address)));

    platform::setShellLauncher ({});
    // Counts the one accepted page. The four refused addresses must not reach the shell at all, so
    // a launch that merely reported failure would not be enough.
    CHECK (launches == 1);
}
