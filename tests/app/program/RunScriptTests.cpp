// The README's command, as a person runs it: scripts/run.sh starts the emulator and Orbisel Hub;
// lines typed into its terminal drive the emulated device.
#include "HubProgram.h"
#include "XWindows.h"

#include "../SpawnedProgram.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

/** A process as /proc shows it. */
struct Process
{
    pid_t pid = 0, parent = 0;
    std::string name;
};

std::vector<Process> listProcesses()
{
    std::vector<Process> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        std::ifstream stat (entry.path() / "stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto open = text.find ('('), close = text.rfind (')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields (text.substr (close + 2));
        std::string state;
        Process process;
        fields >> state >> process.parent;
        process.pid = static_cast<pid_t> (std::stoi (name));
        process.name = text.substr (open + 1, close - open - 1);
        processes.push_back (process);
    }
    return processes;
}

/** Running, not only waiting to be reaped. */
bool isAlive (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

/** scripts/run.sh started as from a terminal: in a session of its own on a pseudo-terminal, with
    its output in a file. Its temporary files go to a folder of the test's (TMPDIR). */
class RunScript
{
public:
    RunScript (const apptest::ProgramFolders& folders, std::vector<std::string> arguments, bool withDisplay = true)
        : logFile (folders.home + "/run.log")
    {
        std::map<std::string, std::string> changes { { "HOME", folders.home },
                                                     { "KESTRANE_DEVICE_DIR", "" },
                                                     { "ORBISEL_LIFECYCLE_LOG", "1" },
                                                     { "KESTRANE_RUN_BUILD", "0" },
                                                     { "KESTRANE_BUILD_DIR", KESTRANE_BINARY_DIR },
                                                     // Short: interface sockets are limited to 107 bytes.
                                                     { "TMPDIR", folders.devices } };
        if (! withDisplay)
            changes.insert ({ { "DISPLAY", "" }, { "XAUTHORITY", "" } });

        arguments.insert (arguments.begin(), { "bash", KESTRANE_SOURCE_DIR "/scripts/run.sh" });

        terminal = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
        REQUIRE (terminal >= 0);
        REQUIRE (::grantpt (terminal) == 0);
        REQUIRE (::unlockpt (terminal) == 0);
        // Typed lines are not echoed: nobody reads the screen, the output goes to the file.
        termios settings {};
        REQUIRE (::tcgetattr (terminal, &settings) == 0);
        settings.c_lflag &= ~static_cast<tcflag_t> (ECHO);
        REQUIRE (::tcsetattr (terminal, TCSANOW, &settings) == 0);

        pid = apptest::spawnProgram (std::move (arguments), apptest::environmentWith (changes), logFile, -1, ::ptsname (terminal));
    }

    ~RunScript()
    {
        if (pid > 0)
        {
            // What it started is ended too, whatever the script does about it.
            const auto started = descendants();
            if (auto hub = findHub())
                ::kill (*hub, SIGTERM);
            if (! waitForExit (30s).has_value())
                ::kill (pid, SIGKILL);
            for (const auto& process : started)
                ::kill (process.pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        ::close (terminal);
    }

    /** Types a line into the terminal, where the emulator reads it. */
    void type (const std::string& line)
    {
        const auto text = line + "\n";
        REQUIRE (::write (terminal, text.data(), text.size()) == static_cast<ssize_t> (text.size()));
    }

    /** Ctrl+C: the terminal interrupts its foreground process group. */
    void pressControlC()
    {
        const char interrupt = 0x03;
        REQUIRE (::write (terminal, &interrupt, 1) == 1);
    }

    void signal (int signalNumber)
    {
        ::kill (pid, signalNumber);
    }

    std::string output() const
    {
        std::ifstream stream (logFile);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    /** How many lifecycle lines with this step the program has written. */
    int count (const std::string& step) const
    {
        const auto steps = lifecycle();
        return static_cast<int> (std::count (steps.begin(), steps.end(), step));
    }

    /** The lifecycle steps so far, in order. */
    std::vector<std::string> lifecycle() const
    {
        std::vector<std::string> steps;
        std::istringstream lines (output());
        for (std::string line; std::getline (lines, line);)
            if (line.rfind ("lifecycle: ", 0) == 0)
                steps.push_back (line.substr (11));
        return steps;
    }

    bool waitForCount (const std::string& step, int wanted, std::chrono::milliseconds guard = 60s) const
    {
        const auto end = std::chrono::steady_clock::now() + guard;
        while (count (step) < wanted && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (20ms);
        return count (step) >= wanted;
    }

    /** The id of the emulated device with this product id, as the emulator's "list" prints it. */
    std::string listDeviceId (const std::string& productId)
    {
        const auto listed = [&]() -> std::string {
            std::istringstream lines (output());
            std::string found;
            for (std::string line; std::getline (lines, line);)
                if (line.rfind ("0x", 0) == 0 && line.find (" product " + productId) != std::string::npos)
                    found = line.substr (0, line.find (' '));
            return found;
        };
        const auto before = listed();
        type ("list");
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end)
        {
            // The newest listing: an earlier one may name a device that has gone.
            if (const auto id = listed(); ! id.empty() && (id != before || output().find ("devices") != std::string::npos))
                return id;
            std::this_thread::sleep_for (20ms);
        }
        return {};
    }

    /** The device-interface folder the script made, as it says. */
    std::string deviceFolder() const
    {
        const auto text = output();
        const auto at = text.find (" in ", text.find ("Starting the device emulator"));
        return at == std::string::npos ? std::string() : text.substr (at + 4, text.find ('\n', at) - at - 4);
    }

    /** The processes the script started, and theirs. */
    std::vector<Process> descendants() const
    {
        const auto all = listProcesses();
        std::vector<Process> found;
        std::vector<pid_t> parents { pid };
        for (size_t next = 0; next < parents.size(); ++next)
            for (const auto& process : all)
                if (process.parent == parents[next])
                {
                    found.push_back (process);
                    parents.push_back (process.pid);
                }
        return found;
    }

    /** A program the script started (or one of those started), by its process name. */
    std::optional<pid_t> find (const std::string& name) const
    {
        for (const auto& process : descendants())
            if (process.name == name)
                return process.pid;
        return {};
    }

    std::optional<pid_t> findHub() const
    {
        return find ("OrbiselHub");
    }

    /** The script's exit status once it ends. */
    std::optional<int> waitForExit (std::chrono::milliseconds guard = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + guard;
        while (std::chrono::steady_clock::now() < end)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return apptest::exitStatusOf (status);
            }
            std::this_thread::sleep_for (20ms);
        }
        return {};
    }

private:
    std::string logFile;
    pid_t pid = -1;
    int terminal = -1;
};

/** The DISPLAY a running program was given. */
std::string displayOf (pid_t pid)
{
    std::ifstream environ ("/proc/" + std::to_string (pid) + "/environ");
    std::string variable;
    while (std::getline (environ, variable, '\0'))
        if (variable.rfind ("DISPLAY=", 0) == 0)
            return variable.substr (8);
    return {};
}

/** How many of ten looks at the window's page area, 100 ms apart, differ from the look before:
    on a hub only the meters move by themselves, so a still page changes at most once (while it
    is first painted) and a hub with live meters at nearly every look. */
int pageAreaChanges (apptest::XDisplay& display, unsigned long window)
{
    const auto differ = [] (const apptest::XDisplay::Pixels& a, const apptest::XDisplay::Pixels& b) {
        if (a.width != b.width || a.height != b.height)
            return true;
        for (int y = 80; y < std::min (650, a.height); ++y)
            for (int x = 30; x < std::min (870, a.width); ++x)
                if (a.at (x, y) != b.at (x, y))
                    return true;
        return false;
    };

    int changes = 0;
    auto previous = display.capture (window);
    for (int look = 0; look < 10 && previous.has_value(); ++look)
    {
        std::this_thread::sleep_for (100ms);
        auto next = display.capture (window);
        if (! next.has_value())
            break;
        changes += differ (*previous, *next) ? 1 : 0;
        previous = std::move (next);
    }
    return changes;
}
} // namespace

TEST_CASE ("The README's command opens the Orbisel Two's hub with live meters; the terminal unplugs and replugs it", "[program][run-script]")
{
    apptest::ProgramFolders folders;
    apptest::XDisplay display;
    RunScript run (folders, { "--bypass-updater", "--bypass-analytics" });

    REQUIRE (run.waitForCount ("page painted: Orbisel Two hub", 1));
    const auto windows = display.findWindows ("Orbisel Hub");
    REQUIRE (windows.size() == 1);
    CHECK (pageAreaChanges (display, windows.front()) >= 5);

    const auto device = run.listDeviceId ("0x8217");
    REQUIRE_FALSE (device.empty());
    run.type ("remove " + device);
    CHECK (run.waitForCount ("page painted: device disconnected", 1));
    run.type ("add");
    CHECK (run.waitForCount ("page painted: Orbisel Two hub", 2));

    // Stopping the emulator takes the device away as unplugging does.
    run.type ("quit");
    CHECK (run.waitForCount ("page painted: device disconnected", 2));
    INFO (run.output());

    const auto hub = run.findHub();
    REQUIRE (hub.has_value());
    ::kill (*hub, SIGTERM);
    CHECK (run.waitForExit() == 0);
}

TEST_CASE ("Without a display, one Ctrl+C in the README's command's terminal, one SIGTERM to the script or the end of its X server quits Orbisel Hub in order; the X server and the emulator end after it and nothing of the run is left", "[program][run-script]")
{
    enum class Ending
    {
        controlC,
        terminate,
        xServerEnds,
    };

    struct Row
    {
        const char* ending;
        Ending how;
        int status;
    };

    const Row rows[] = {
        { "Ctrl+C in the terminal", Ending::controlC, 130 },
        { "SIGTERM to the script", Ending::terminate, 143 },
        // The program says it ended on an error.
        { "the X server ends under Orbisel Hub", Ending::xServerEnds, 1 },
    };

    const auto& row = rows[GENERATE (range (0, 3))];
    CAPTURE (row.ending);

    apptest::ProgramFolders folders;
    RunScript run (folders, { "--bypass-updater", "--bypass-analytics" }, false);
    REQUIRE (run.waitForCount ("page painted: Orbisel Two hub", 1));

    const auto hub = run.findHub();
    const auto xServer = run.find ("Xvfb");
    const auto emulator = run.find ("kestrane-device");
    REQUIRE (hub.has_value());
    REQUIRE (xServer.has_value());
    REQUIRE (emulator.has_value());
    const auto display = displayOf (*hub);
    const auto deviceFolder = run.deviceFolder();
    REQUIRE (display.rfind (":", 0) == 0);
    REQUIRE_FALSE (deviceFolder.empty());

    if (row.how == Ending::controlC)
        run.pressControlC();
    else if (row.how == Ending::terminate)
        run.signal (SIGTERM);
    else
        ::kill (*xServer, SIGTERM);

    // Far longer than a shut-down takes; the guard only stops a hang.
    const auto status = run.waitForExit (30s);
    const auto output = run.output();
    INFO (apptest::withoutXErrorLines (output));
    CHECK (status == row.status);

    // The whole shut-down, in order.
    const std::vector<std::string> shutDown { "feedback controller deleted", "window deleted", "updater deleted", "test centre deleted", "destroying" };
    const auto steps = run.lifecycle();
    auto next = steps.begin();
    for (const auto& step : shutDown)
    {
        CAPTURE (step);
        next = std::find (next, steps.end(), step);
        CHECK (next != steps.end());
    }

    // The X server went first only where it was ended.
    CHECK ((output.find ("lost the connection to the X server") != std::string::npos) == (row.how == Ending::xServerEnds));

    CHECK_FALSE (isAlive (*hub));
    CHECK_FALSE (isAlive (*xServer));
    CHECK_FALSE (isAlive (*emulator));
    CHECK (std::filesystem::is_empty (folders.devices));
    CHECK_FALSE (std::filesystem::exists (deviceFolder));
    CHECK_FALSE (std::filesystem::exists (deviceFolder + ".mutexes"));
    CHECK_FALSE (std::filesystem::exists ("/tmp/.X" + display.substr (1) + "-lock"));
    CHECK_FALSE (std::filesystem::exists ("/tmp/.X11-unix/X" + display.substr (1)));
}
