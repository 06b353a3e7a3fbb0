#include "Emulator.h"
#include "HubProgram.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const char* const help = R"(hub-idle-bench [seconds]: what a running, untouched Orbisel Hub costs.

Instructions per second over a span (default 20 s) with an emulated Orbisel Two showing live
meters, against the same program with no device, in the same run. Instructions are counted by
callgrind (hardware counters are often not available to processes on shared or virtual
machines), switched on only for the span, after the page has been painted. Under callgrind the
program runs many times slower, so the same span is also measured natively as CPU time (user and
system, every thread) for comparison.

Run under a display, with a single-instance lock of its own, from the source folder, in an
optimised tree for figures (valgrind for the instruction counts):
  bash tests/app/program/isolated.sh xvfb-run -a <tree>/bench/app-program/hub-idle-bench [seconds]
)";

const std::vector<std::string> arguments { "--bypass-updater", "--bypass-analytics" };

int runCommand (const std::string& command)
{
    return std::system ((command + " >/dev/null 2>&1").c_str());
}

/** User and system CPU seconds of every thread of the process so far. */
double cpuSeconds (pid_t pid)
{
    std::ifstream stream ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields (text.substr (text.rfind (')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back (value);
    if (values.size() < 13)
        return 0;
    const double ticks = static_cast<double> (::sysconf (_SC_CLK_TCK));
    return (std::stod (values[11]) + std::stod (values[12])) / ticks;
}

/** The "totals:" (or "summary:") count of a callgrind dump; 0 when there is none. */
double callgrindTotal (const std::filesystem::path& file)
{
    std::ifstream stream (file);
    double total = 0;
    for (std::string line; std::getline (stream, line);)
        if (line.rfind ("totals:", 0) == 0 || (total == 0 && line.rfind ("summary:", 0) == 0))
            total = std::stod (line.substr (line.find (':') + 1));
    return total;
}

struct Figures
{
    double instructionsPerSecond = -1;
    double cpuPerSecond = -1;
};

Figures measure (const apptest::ProgramFolders& folders, const std::string& page, int seconds)
{
    Figures figures;
    const auto span = std::chrono::seconds (seconds);
    const auto settle = std::chrono::seconds (2);

    {
        apptest::HubProgram hub (folders, arguments);
        if (! hub.waitForStep (page))
            return figures;
        std::this_thread::sleep_for (settle);
        const auto before = cpuSeconds (hub.getPid());
        std::this_thread::sleep_for (span);
        figures.cpuPerSecond = (cpuSeconds (hub.getPid()) - before) / seconds;
        hub.quit();
    }

    if (runCommand ("valgrind --version") != 0)
    {
        std::fprintf (stderr, "valgrind is not installed: no instruction counts\n");
        return figures;
    }
    const auto dumps = std::filesystem::path (folders.home) / "callgrind";
    std::filesystem::create_directories (dumps);
    apptest::HubProgram hub (folders, arguments, { "valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + (dumps / "out.%p").string() });
    if (! hub.waitForStep (page, std::chrono::minutes (10)))
    {
        std::fprintf (stderr, "no \"%s\" under callgrind; the program wrote:\n%s\n", page.c_str(), hub.output().c_str());
        return figures;
    }
    std::this_thread::sleep_for (settle);
    const auto pid = std::to_string (hub.getPid());
    runCommand ("callgrind_control -z " + pid);
    runCommand ("callgrind_control -i on " + pid);
    std::this_thread::sleep_for (span);
    runCommand ("callgrind_control -d " + pid);
    runCommand ("callgrind_control -i off " + pid);

    double total = 0;
    for (const auto& entry : std::filesystem::directory_iterator (dumps))
        total = std::max (total, callgrindTotal (entry.path()));
    figures.instructionsPerSecond = total / seconds;
    hub.quit();
    return figures;
}

/** Every figure, printed. */
int measureIdle (int seconds)
{
    apptest::ProgramFolders withoutDevice, withDevice;
    hubbench::Emulator emulator (withDevice.devices);

    const auto idle = measure (withoutDevice, "page painted: device disconnected", seconds);
    const auto meters = measure (withDevice, "page painted: Orbisel Two hub", seconds);

    std::printf ("over %d s, after the first paint:\n", seconds);
    std::printf ("%-34s %14.0f instructions/s   %6.1f ms CPU/s\n", "no device", idle.instructionsPerSecond, idle.cpuPerSecond * 1000);
    std::printf ("%-34s %14.0f instructions/s   %6.1f ms CPU/s\n", "Orbisel Two hub with live meters", meters.instructionsPerSecond, meters.cpuPerSecond * 1000);
    if (idle.instructionsPerSecond > 0)
        std::printf ("ratio (meters / no device)          %14.2f                  %6.2f\n", meters.instructionsPerSecond / idle.instructionsPerSecond, meters.cpuPerSecond / idle.cpuPerSecond);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    return bench::run (argc, argv, help, [&] { return measureIdle (argc > 1 ? std::atoi (argv[1]) : 20); });
}
