// The README's command, as a person runs it: scripts/run.sh starts the emulator and Orbisel Hub;
// lines typed into its terminal drive the emulated device.
#include "HubProgram.h"
#include "XWindows.h"

#include "../SpawnedProgram.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

/** scripts/run.sh with a pipe for its terminal and its output in a file. */
class RunScript
{
public:
    RunScript (const apptest::ProgramFolders& folders, std::vector<std::string> arguments)
        : logFile (folders.home + "/run.log")
    {
        auto environment = apptest::environmentWith ({ { "HOME", folders.home },
                                                       { "KESTRANE_DEVICE_DIR", "" },
                                                       { "ORBISEL_LIFECYCLE_LOG", "1" },
                                                       { "KESTRANE_RUN_BUILD", "0" },
                                                       { "KESTRANE_BUILD_DIR", KESTRANE_BINARY_DIR } });

        arguments.insert (arguments.begin(), { "bash", KESTRANE_SOURCE_DIR "/scripts/run.sh" });

        int terminal[2];
        REQUIRE (::pipe2 (terminal, O_CLOEXEC) == 0);
        pid = apptest::spawnProgram (std::move (arguments), std::move (environment), logFile, terminal[0]);
        ::close (terminal[0]);
        input = terminal[1];
    }

    ~RunScript()
    {
        if (input >= 0)
            ::close (input);
        if (auto hub = findHub())
            ::kill (*hub, SIGTERM);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }

    /** Types a line into the terminal, where the emulator reads it. */
    void type (const std::string& line)
    {
        const auto text = line + "\n";
        REQUIRE (::write (input, text.data(), text.size()) == static_cast<ssize_t> (text.size()));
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
        int found = 0;
        std::istringstream lines (output());
        for (std::string line; std::getline (lines, line);)
            found += line == "lifecycle: " + step ? 1 : 0;
        return found;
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

    /** Orbisel Hub, the script's child. */
    std::optional<pid_t> findHub() const
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
        {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of ("0123456789") != std::string::npos)
                continue;
            std::ifstream stat (entry.path() / "stat");
            std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
            const auto open = text.find ('('), close = text.rfind (')');
            if (open == std::string::npos || close == std::string::npos || text.substr (open + 1, close - open - 1) != "OrbiselHub")
                continue;
            std::istringstream fields (text.substr (close + 2));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent == pid)
                return static_cast<pid_t> (std::stoi (entry.path().filename().string()));
        }
        return {};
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
    int input = -1;
};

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
