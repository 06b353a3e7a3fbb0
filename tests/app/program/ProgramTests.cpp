// Orbisel Hub as a program: started as a person starts it, against the emulator program, and
// watched from outside through its windows, its exit status, its lifecycle log and the update
// server it asks.
#include "HubProgram.h"
#include "XWindows.h"

#include "../EmulatorProgram.h"

#include <catch2/catch.hpp>
#include <testing/Eventually.h>
#include <testing/HttpTestServer.h>
#include <testing/ScopedVariable.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

constexpr const char* windowTitle = "Orbisel Hub";
constexpr int updateServerPort = 47808;
const std::string feedRequest = "GET /com.kestrane.orbisel-hub/orbisel-hub.release.windows.xml HTTP/1.1";

/** The update server the program asks for its feed: answers every request with an empty 200. */
struct UpdateServer
{
    UpdateServer()
    {
        server.setResponse ({ 200, "" });
        REQUIRE (server.start (updateServerPort));
    }

    /** "GET /path HTTP/1.1" for each request, in order. */
    std::vector<std::string> getRequestLines() const
    {
        std::vector<std::string> lines;
        for (const auto& request : server.getRequests())
            lines.push_back (request.method + " " + request.target + " " + request.version);
        return lines;
    }

    testing::HttpTestServer server;
};

using Session = apptest::ProgramSession;

using testing::eventually;

bool before (const std::vector<std::string>& steps, const std::string& first, const std::string& second)
{
    const auto a = apptest::indexOf (steps, first), b = apptest::indexOf (steps, second);
    return a >= 0 && b >= 0 && a < b;
}
} // namespace

TEST_CASE ("A second Orbisel Hub ends without a window and leaves the running one as it was", "[program][instance]")
{
    Session session;
    apptest::EmulatorProgram emulator ({ "--model", "orbisel-two" });
    apptest::XDisplay display;

    apptest::HubProgram first (session.folders, { "--bypass-updater" });
    // A fresh home: the consent question is the first page.
    REQUIRE (first.waitForStep ("page painted: analytics consent"));
    REQUIRE (first.hasStep ("update check bypassed"));
    REQUIRE (eventually ([&] { return display.findWindows (windowTitle).size() == 1; }));
    const auto firstSteps = first.lifecycle();

    apptest::HubProgram second (session.folders, { "--bypass-updater" });
    CHECK (second.waitForExit() == 0);
    INFO (second.output());
    // Built, refused by the framework before initialise, then torn down.
    CHECK (second.hasStep ("constructed"));
    CHECK_FALSE (second.hasStep ("window created"));
    CHECK (second.hasStep ("destroying"));

    CHECK (first.isRunning());
    CHECK (first.lifecycle() == firstSteps);
    CHECK (display.findWindows (windowTitle).size() == 1);
    CHECK (first.quit() == 0);
}

TEST_CASE ("Without a display the program says so in one line naming DISPLAY and scripts/run.sh, builds nothing and ends with status 1, leaving no crash report", "[program][no-display]")
{
    // A display number no server answers on.
    std::string deadDisplay;
    for (int number = 4000; deadDisplay.empty() && number < 4100; ++number)
        if (! apptest::canOpenDisplay (":" + std::to_string (number)))
            deadDisplay = ":" + std::to_string (number);
    REQUIRE_FALSE (deadDisplay.empty());

    struct Row
    {
        const char* name;
        std::string display; // empty: unset
    };
    const Row rows[] = {
        { "DISPLAY unset, as in an ssh session", "" },
        { "DISPLAY naming a display with no server", deadDisplay },
    };

    for (const auto& row : rows)
    {
        INFO (row.name);
        // Unset, the framework falls back on the first local display, where a server may run.
        if (row.display.empty() && apptest::canOpenDisplay (":0"))
        {
            WARN ("an X server answers at :0, which serves when DISPLAY is unset: that row is not checked on this machine");
            continue;
        }

        Session session;
        std::optional<apptest::HubProgram> hub;
        {
            const testing::ScopedVariable display ("DISPLAY", row.display.empty() ? nullptr : row.display.c_str());
            hub.emplace (session.folders, std::vector<std::string> { "--bypass-updater" });
        }
        const auto status = hub->waitForExit();

        const auto output = hub->output();
        INFO (output);
        REQUIRE (status.has_value());
        CHECK (*status == 1);
        CHECK_FALSE (hub->hasStep ("constructed"));

        // Beside the lifecycle log, and the framework's version that a debug build prints.
        std::vector<std::string> said;
        std::istringstream lines (output);
        for (std::string line; std::getline (lines, line);)
            if (line.rfind ("lifecycle: ", 0) != 0 && line.rfind ("JUCE v", 0) != 0)
                said.push_back (line);
        CHECK (said.size() == 1);
        const auto line = said.empty() ? std::string() : said.front();
        CHECK (line.find ("DISPLAY") != std::string::npos);
        CHECK (line.find ("scripts/run.sh") != std::string::npos);
        if (! row.display.empty())
            CHECK (line.find (row.display) != std::string::npos);

        const auto analytics = std::filesystem::path (session.folders.home) / ".config/Kestrane/Orbisel Hub/Analytics";
        std::vector<std::string> crashReports;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator (analytics, error))
            if (file.path().filename().string().rfind ("crash-log", 0) == 0)
                crashReports.push_back (file.path().filename().string());
        CHECK (crashReports == std::vector<std::string> {});
    }
}

TEST_CASE ("The update check is skipped only for \"--bypass-updater\" as a whole parameter in its own case", "[program][updater]")
{
    struct Row
    {
        std::vector<std::string> arguments;
        bool feedRequested;
    };
    const Row rows[] = {
        { {}, true },
        { { "--bypass-updater" }, false },
        { { "--locale=de-DE", "--bypass-updater" }, false },
        { { "--bypass-updater=1" }, true },
        { { "--bypass-updater-now" }, true },
        { { "--Bypass-Updater" }, true },
        { { "--BYPASS-UPDATER" }, true },
    };

    Session session;
    for (const auto& row : rows)
    {
        std::string shown;
        for (const auto& argument : row.arguments)
            shown += argument + " ";
        INFO ("arguments: " << shown);

        UpdateServer server;
        apptest::HubProgram hub (session.folders, row.arguments);
        REQUIRE (hub.waitForStep (row.feedRequested ? "update check started" : "update check bypassed"));
        if (row.feedRequested)
            CHECK (eventually ([&] { return ! server.getRequestLines().empty(); }));
        // Quitting joins any check under way: after it nothing more can arrive.
        CHECK (hub.quit() == 0);

        const auto requests = server.getRequestLines();
        if (row.feedRequested)
            CHECK (requests == std::vector<std::string> { feedRequest });
        else
            CHECK (requests.empty());
    }
}

TEST_CASE ("With \"--run-tests\" no window opens, the devices never reach the model and the exit status is the run's", "[program][self-test]")
{
    Session session;
    apptest::EmulatorProgram emulator ({ "--model", "orbisel-two" });
    apptest::XDisplay display;

    // A run that selects no case and is told to fail then: the framework's status 2 shows the
    // run's result came through (the program holds no failing case).
    apptest::HubProgram hub (session.folders, { "--run-tests", "--warn", "NoTests", "[no-such-tag]" });
    bool windowSeen = false;
    while (hub.isRunning())
        windowSeen = windowSeen || ! display.findWindows (windowTitle).empty();
    INFO (hub.output());
    CHECK (hub.waitForExit() == 2);
    CHECK_FALSE (windowSeen);

    const auto steps = hub.lifecycle();
    CHECK (apptest::indexOf (steps, "self-test run") >= 0);
    CHECK (apptest::indexOf (steps, "model given to the device mediator") < 0);
    CHECK (apptest::indexOf (steps, "window created") < 0);
    CHECK (apptest::indexOf (steps, "update check started") < 0);
    CHECK (apptest::indexOf (steps, "test centre created") < 0);
}

TEST_CASE ("Start-up sets the language once before the window; shut-down deletes the window before the updater and the test centre", "[program][order]")
{
    Session session;
    apptest::EmulatorProgram emulator ({ "--model", "orbisel-two" });
    UpdateServer server;

    apptest::HubProgram hub (session.folders, { "--locale=fr-FR" });
    REQUIRE (hub.waitForStep ("update check started"));
    CHECK (hub.quit() == 0);

    const auto steps = hub.lifecycle();
    INFO (hub.output());
    CHECK (std::count (steps.begin(), steps.end(), "language written") == 1);
    CHECK (before (steps, "crash handler installed", "model given to the device mediator"));
    CHECK (before (steps, "model given to the device mediator", "language written"));
    CHECK (before (steps, "language written", "window created"));
    CHECK (before (steps, "window created", "test centre created"));
    CHECK (before (steps, "test centre created", "update check started"));

    CHECK (before (steps, "feedback controller deleted", "window deleted"));
    CHECK (before (steps, "window deleted", "updater deleted"));
    CHECK (before (steps, "updater deleted", "test centre deleted"));
    CHECK (before (steps, "test centre deleted", "destroying"));
}

TEST_CASE ("A second Ctrl+C or SIGTERM ends the program at once, also while it still waits for a slow device", "[program][signals]")
{
    Session session;
    // Every reply 2 s late: the first discovery keeps the application's constructor, and so the
    // message loop, waiting for a long time.
    apptest::EmulatorProgram emulator ({ "--model", "orbisel-two", "--late-ms", "2000" });

    for (const int signalNumber : { SIGINT, SIGTERM })
    {
        INFO ("signal " << signalNumber);
        apptest::HubProgram hub (session.folders, { "--bypass-updater" });
        REQUIRE (hub.waitForStep ("starting"));

        ::kill (hub.getPid(), signalNumber);
        REQUIRE (eventually ([&] { return ! apptest::isSignalPending (hub.getPid(), signalNumber); }));
        ::kill (hub.getPid(), signalNumber);

        // Far sooner than the discovery ends; the guard only stops a hang.
        CHECK (hub.waitForExit (std::chrono::seconds (10)) == 128 + signalNumber);
        INFO (hub.output());
        CHECK_FALSE (hub.hasStep ("constructed"));
    }
}

TEST_CASE ("The X server the program tests share keeps a client that is connecting as the last one leaves", "[program][x-server]")
{
    // Each test closes its display and the next opens one at once, while programs start and
    // end beside them: a server that reset in between refused the next one now and then.
    CHECK (apptest::keepsConnectingClientWhenLastLeaves());
}

namespace
{
/** The names of the process's threads, as the kernel shows them. */
std::vector<std::string> threadNames (pid_t pid)
{
    std::vector<std::string> names;
    const auto tasks = std::filesystem::path ("/proc") / std::to_string (pid) / "task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator (tasks, error))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        names.push_back (name);
    }
    return names;
}
} // namespace

TEST_CASE ("A still window starts no framework timer: its painting, pictures, consent file, analytics and meters wait on the message loop", "[program][idle]")
{
    // The framework's timer thread, once a juce::Timer has made it, wakes ten times a second
    // for the rest of the run, timer or not: a Hub left open all day must never make it.
    struct Row
    {
        const char* page;
        std::vector<std::string> emulator; // empty: no device
        std::vector<std::string> arguments;
        bool openSettings = false;
    };
    const Row rows[] = {
        { "device disconnected", {}, { "--bypass-updater", "--bypass-analytics" } },
        { "analytics consent", {}, { "--bypass-updater" } },
        { "settings", {}, { "--bypass-updater", "--bypass-analytics" }, true },
        { "Orbisel Two hub", { "--model", "orbisel-two", "--silent" }, { "--bypass-updater", "--bypass-analytics" } },
        { "Orbisel Two hub", { "--model", "orbisel-two" }, { "--bypass-updater", "--bypass-analytics" } },
    };

    for (const auto& row : rows)
    {
        INFO (row.page << (row.emulator.size() > 2 ? " (silent meters)" : ""));
        apptest::ProgramSession session;
        std::optional<apptest::EmulatorProgram> emulator;
        if (! row.emulator.empty())
            emulator.emplace (row.emulator);
        apptest::XDisplay display;

        apptest::HubProgram hub (session.folders, row.arguments);
        if (row.openSettings)
        {
            REQUIRE (hub.waitForStep ("page painted: device disconnected"));
            // A person clicks once the window has settled: a press and release that come
            // together, before the pressed button is drawn, make the framework flash it from a
            // timer of its own.
            std::this_thread::sleep_for (500ms);
            const auto windows = display.findWindows (windowTitle);
            REQUIRE (windows.size() == 1);
            // The header's settings button: the right-most 30-pixel square of the header, 30
            // pixels inside the 900-pixel-wide content.
            REQUIRE (display.click (windows.front(), 900 - 30 - 15, 30 + 15));
        }
        if (! hub.waitForStep (std::string ("page painted: ") + row.page))
            FAIL (hub.output());

        // Whatever the page starts after its first paint has had the time to.
        std::this_thread::sleep_for (500ms);
        const auto names = threadNames (hub.getPid());
        INFO (hub.output());
        CHECK (std::find (names.begin(), names.end(), "JUCE Timer") == names.end());
        CHECK (hub.quit() == 0);
    }
}
