/*
 * Follows a failure balloon from the tray icon to the desktop's notification service. The tests
 * without a service point the environment at an empty folder and read the worker's trace lines.
 * The others start a real dunst on the session bus and ask dunstctl what it shows and what it has
 * closed. Balloons are sent by a worker, so a test calls flush() before it reads the traces or
 * asks the daemon.
 */
#include "MessageLoop.h"
#include "ModelTestSupport.h"
#include "TemporaryFolder.h"

#include <orbisel/PushNotifier.h>
#include <platform/DesktopNotifications.h>
#include <testing/Eventually.h>
#include <testing/ScopedEnvironment.h>
#include <testing/XInput.h>

#include <catch2/catch.hpp>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

using orbisel::PreampRole;
using testing::ScopedEnvironment;

namespace
{
/** Collects the notification worker's trace lines for its lifetime. */
struct TraceRecorder
{
    TraceRecorder()
    {
        // The handler captures this and runs for lines of the worker, so the list is locked here
        // and in get(), and the destructor takes the handler away before the members go.
        platform::notifications::setTraceHandler ([this] (const std::string& line) {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.add (line);
        });
    }

    ~TraceRecorder()
    {
        platform::notifications::setTraceHandler ({});
    }

    juce::StringArray get()
    {
        // The return value is copied while the lock is held, so the caller can read it freely.
        const std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }

    std::mutex mutex;
    juce::StringArray lines;
};

/** Runs a program to its end; its output, or nothing when it failed. */
std::optional<juce::String> run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return std::nullopt;

    // Reading to the end of the output comes first; the exit code then tells a failed program from
    // one that printed nothing.
    const auto output = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? std::optional<juce::String> (output) : std::nullopt;
}

bool onPath (const char* program)
{
    // "command -v" is built into the shell, so it has to go through sh; it exits with an error
    // when the program is not found.
    return run ({ "sh", "-c", juce::String ("command -v ") + program }).has_value();
}

/** dunst, the notification daemon, on the test's own session bus, for the fixture's lifetime. */
struct NotificationDaemon
{
    NotificationDaemon()
    {
        // Catch prints this message with a failure of the requirements below, which tells the
        // reader what the run lacks.
        INFO ("runs under dbus-run-session with dunst installed (scripts/setup.sh)");
        REQUIRE (std::getenv ("DBUS_SESSION_BUS_ADDRESS") != nullptr);
        REQUIRE (onPath ("dunst"));
        REQUIRE (onPath ("dunstctl"));

        // With markup on, dunst tells clients that it reads the body as markup.
        const auto config = folder.getFile().getChildFile ("dunstrc");
        REQUIRE (config.replaceWithText ("[global]\n    markup = full\n"));
        // The configuration is written by now, as dunst reads it when it starts. Flags of 0 ask
        // for no output stream, since nothing here reads one.
        REQUIRE (daemon.start (juce::StringArray { "dunst", "-config", config.getFullPathName() }, 0));

        // Asked of the bus, not of the service: a call to the service itself would have the bus
        // start a second dunst from its service file.
        REQUIRE (testing::eventually ([] {
            // The reply contains "true" once some program owns the service's name. A failed call
            // counts as an empty text, so it is simply tried again.
            return run ({ "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications" })
                .value_or ("")
                .contains ("true");
        }));
    }

    ~NotificationDaemon()
    {
        daemon.kill();
    }

    /** dunstctl count displayed|history. */
    std::optional<int> count (const char* which)
    {
        // A failed dunstctl gives an empty optional, which equals no number, so a comparison with
        // a count is then false and eventually() asks again.
        const auto output = run ({ "dunstctl", "count", which });
        return output ? std::optional<int> (output->trim().getIntValue()) : std::nullopt;
    }

    /** The closed notifications, newest first, as dunstctl lists them. */
    juce::Array<juce::var> history()
    {
        const auto output = run ({ "dunstctl", "history" });
        REQUIRE (output.has_value());
        const auto data = juce::JSON::parse (*output)["data"];
        REQUIRE (data.isArray());
        // The JSON has one array inside another under "data"; the notifications are in the inner
        // one.
        return *data[0].getArray();
    }

    static juce::String field (const juce::var& notification, const char* name)
    {
        // Each property of a notification is an object of its own, with its value under "data".
        return notification[name]["data"].toString();
    }

    apptest::TemporaryFolder folder;
    juce::ChildProcess daemon;
};

} // namespace

TEST_CASE ("Without a notification service the balloon is traced and nothing waits for it", "[tray]")
{
    apptest::TemporaryFolder folder;
    TraceRecorder traces;

    SECTION ("the named bus is not there")
    {
        // Set before the icon exists. The address is well formed, but no socket has that path in
        // the new folder.
        const ScopedEnvironment bus ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.getFile().getChildFile ("no-bus").getFullPathName());
        orbisel::SystemTrayIcon icon;
        icon.showBalloon ("Auto Gain failed for Host!", "Ensure the Host microphone is connected and try again.");
        platform::notifications::flush();

        CHECK (traces.get().joinIntoString ("\n").contains ("cannot reach the session bus"));
    }

    SECTION ("no bus is named and the runtime folder has none")
    {
        // An empty optional removes the variable; the runtime folder, the other place to find a
        // bus, is an empty one.
        const ScopedEnvironment bus ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        const ScopedEnvironment runtime ("XDG_RUNTIME_DIR", folder.getFile().getFullPathName());
        orbisel::SystemTrayIcon icon;
        icon.showBalloon ("Auto Gain failed for Host!", "Ensure the Host microphone is connected and try again.");
        platform::notifications::flush();

        CHECK (traces.get().contains ("no session bus: desktop notifications are not shown"));
    }
}

// The leading dot in the tag hides the test from a default run; it has to be asked for by name or
// tag.
TEST_CASE ("The failure balloon reaches the desktop's notification service and leaves when the icon is clicked", "[.daemon]")
{
    NotificationDaemon daemon;
    TraceRecorder traces;
    testing::SystemTrayStandIn tray;
    orbisel::Model model;
    orbisel::test::attachDevice (model);
    const orbisel::PushNotifier notifier (model);

    for (const auto role : { PreampRole::host, PreampRole::guest })
    {
        // A run must be started before it can end in failure; each failure raises one balloon, the
        // host's first.
        model.startAutoGain (role);
        model.stopAutoGain (role, orbisel::AutoGainExitStatus::failure);
    }

    // Two balloons were sent, yet one is displayed and one is in the history.
    platform::notifications::flush();

    // The guest's balloon has replaced the host's.
    CHECK (testing::eventually ([&] { return daemon.count ("displayed") == 1 && daemon.count ("history") == 1; }));

    auto* icon = notifier.getTrayIcon();
    REQUIRE (icon != nullptr);
    REQUIRE (apptest::runUntil ([&] { return icon->isShowing(); }));
    apptest::runFor (100); // let the new window be mapped before it is clicked
    REQUIRE (testing::clickAt (icon->getScreenBounds().getCentre()));
    REQUIRE (apptest::runUntil ([&] { return notifier.getTrayIcon() == nullptr; }));
    platform::notifications::flush();

    // The click moves the remaining balloon to the history: none displayed, two closed.
    CHECK (testing::eventually ([&] { return daemon.count ("displayed") == 0 && daemon.count ("history") == 2; }));
    // Any trouble on the way to the service would have left a trace line.
    CHECK (traces.get().isEmpty());

    const auto received = daemon.history(); // newest first
    REQUIRE (received.size() == 2);
    CHECK (NotificationDaemon::field (received[0], "appname") == "Orbisel Hub");
    CHECK (NotificationDaemon::field (received[0], "summary") == "Auto Gain failed for Guest!");
    CHECK (NotificationDaemon::field (received[0], "body") == "Ensure the Guest microphone is connected and try again.");
    CHECK (NotificationDaemon::field (received[1], "summary") == "Auto Gain failed for Host!");
    CHECK (NotificationDaemon::field (received[1], "body") == "Ensure the Host microphone is connected and try again.");
}

TEST_CASE ("A balloon's text reaches a service that reads markup as written", "[.daemon]")
{
    NotificationDaemon daemon;
    auto icon = std::make_unique<orbisel::SystemTrayIcon>();

    icon->showBalloon ("Tom & Jerry", "Check the <Guest> cable & try again.");
    platform::notifications::flush();
    REQUIRE (testing::eventually ([&] { return daemon.count ("displayed") == 1; }));

    // Destroying the icon withdraws its balloon. That has to happen before the texts can be read,
    // because history() lists closed notifications.
    icon.reset();
    platform::notifications::flush();
    REQUIRE (testing::eventually ([&] { return daemon.count ("history") == 1; }));

    const auto received = daemon.history();
    REQUIRE (received.size() == 1);
    CHECK (NotificationDaemon::field (received[0], "summary") == "Tom & Jerry"); // never markup
    // The daemon announced body markup, so special characters in the body arrive escaped, while
    // the summary above arrives unchanged.
    CHECK (NotificationDaemon::field (received[0], "body") == "Check the &lt;Guest&gt; cable &amp; try again.");
}
