/*
 * Starts the Orbisel Hub on one page at a time, leaves it alone, and reports how often its threads
 * wake and how much CPU they use. measurePage brings up an emulator if the page needs one, starts
 * the program, waits for the page to be painted and settle, and hands the process to measureSpan.
 * That takes the kernel's running counters before and after a sleep and turns the differences into
 * rates. medianOf joins the runs of a page by thread label, and measureIdle prints each page and
 * then a summary. On request, two of the pages are run again under callgrind to count
 * instructions.
 */
#include "Emulator.h"
#include "HubProgram.h"
#include "XWindows.h"

#include <bench/ProcessThreads.h>
#include <bench/Program.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
const char* const help = R"(hub-idle-bench [options] [seconds]: what a running, untouched Orbisel Hub costs.

For each still page (no device, the consent question, settings, the Orbisel Two hub while its
meters show silence, the same hub with moving meters, and that hub again while its window is
unmapped, as a desktop minimises it): the wake-ups per second (voluntary context switches:
each is one time the thread waited and was woken) and the CPU milliseconds per second of every
thread, by the name the kernel shows (/proc/<pid>/task/<tid>/comm), of the whole process, and
of the X server (found through its lock file, /tmp/.X<display>-lock), over a span (default
20 s) that starts 5 s after the page was first painted, once its motion has settled (the
meters' poll slows down after 3 s of silence). The message thread is the process's first
thread; "JUCE Timer" is the framework's timer thread, which exists only once something started
a juce::Timer. The emulated Orbisel Two serves silence (its --silent switch) or its moving
peaks. The settings page is opened by a click on the header's settings button (XTest), held as
a hand holds it; the window is unmapped by another client (XUnmapWindow) once its page is
painted.

Options:
  --program <OrbiselHub>   measure another build of the program (e.g. one of main's, for a
                           before-and-after table); the emulator is always this tree's
  --page <name>            only this page (no-device, consent, settings, two-silent,
                           two-moving, two-moving-unmapped); may be given more than once
  --runs <n>               start the program this many times for each page (default 3) and
                           print each figure's median
  --instructions           also count the instructions per second of the no-device page and of
                           the moving hub under callgrind (slow: valgrind needs minutes to start
                           the program)

Run under a display, with a single-instance lock of its own, from the source folder, in an
optimised tree for figures:
  bash tests/app/program/isolated.sh xvfb-run -a <tree>/bench/app-program/hub-idle-bench [seconds]
)";

using namespace std::chrono_literals;

// Longer than the 3 s of silence after which the meters' poll slows down, so the span sees only
// the slow poll.
constexpr auto settle = 5s;

// One state of the program to measure, and how to reach it.
struct Page
{
    std::string name;
    std::string title;
    // Matched against the program's output after the words "page painted: ", so it must be the
    // program's own wording.
    std::string step; // the lifecycle step that says it was painted
    bool consentAnswered = true;
    // No value and an empty list differ: without a value no emulator is started, while an empty
    // list starts one with its default behaviour, the moving meters.
    std::optional<std::vector<std::string>> emulator; // its options; empty: no device
    // Such a page is reached by a click, so the program is first awaited on its "device
    // disconnected" page.
    bool openSettings = false;
    bool unmapped = false;
};

// The names are what --page accepts, and printInstructions looks for two of them. Pages run in
// this order, whatever the order of the --page options.
const std::vector<Page> pages {
    { "no-device", "no device (\"Connect your Orbisel\")", "device disconnected", true, std::nullopt, false },
    { "consent", "consent question", "analytics consent", false, std::nullopt, false },
    { "settings", "settings (no device)", "settings", true, std::nullopt, true },
    { "two-silent", "Orbisel Two hub, silent meters", "Orbisel Two hub", true, std::vector<std::string> { "--silent" }, false },
    { "two-moving", "Orbisel Two hub, moving meters", "Orbisel Two hub", true, std::vector<std::string> {}, false },
    { "two-moving-unmapped", "Orbisel Two hub, moving meters, unmapped", "Orbisel Two hub", true, std::vector<std::string> {}, false, true },
};

struct Options
{
    std::string program; // empty: this tree's
    // Empty: every page is measured.
    std::vector<std::string> pages;
    bool instructions = false;
    int seconds = 20;
    int runs = 3;
};

std::vector<std::string> argumentsFor (const Page& page)
{
    // Leaving out --bypass-analytics is what brings up the consent question.
    if (page.consentAnswered)
        return { "--bypass-updater", "--bypass-analytics" };
    return { "--bypass-updater" };
}

/** What one thread did over the span. Threads are told apart by name, and those of one name
    by the order they were made in ("OrbiselHub 3"), which is the same in every run. */
struct ThreadFigures
{
    std::string label;
    double wakeUpsPerSecond = 0;
    double cpuMsPerSecond = 0;
};

struct PageFigures
{
    std::vector<ThreadFigures> threads;
    double wakeUpsPerSecond = 0;
    double cpuMsPerSecond = 0;
    bool timerThread = false;
    // All the X server's threads together; negative when it was not found.
    double serverWakeUpsPerSecond = -1;
    double serverCpuMsPerSecond = -1;
};

// Counts since the thread began, so only the difference between two samples says anything about a
// span.
struct ThreadState
{
    std::string name;
    std::int64_t voluntary = 0;
    double cpuSeconds = 0;
};

// Keyed by thread id, so that a later sample can be matched to this one and read in order of id.
std::map<pid_t, ThreadState> sampleThreads (pid_t process)
{
    std::map<pid_t, ThreadState> sample;
    for (auto thread : bench::threadsOf (process))
        sample[thread] = { bench::threadNameOf (process, thread), bench::contextSwitchesOf (process, thread).voluntary, bench::cpuSecondsOf (process, thread) };
    return sample;
}

/** The X server of $DISPLAY, from the lock file it keeps while it runs; 0 when there is none
    to be read. */
pid_t xServerProcess()
{
    // Only a local display is accepted: ":99.0" gives 99 and so /tmp/.X99-lock, while "host:10"
    // gives 0, no server.
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || display[0] != ':')
        return 0;
    std::ifstream lock ("/tmp/.X" + std::to_string (std::atoi (display + 1)) + "-lock");
    long pid = 0;
    // A lock file can outlive its server, so the process it names must also exist.
    if (! (lock >> pid) || pid <= 0 || ! std::filesystem::exists ("/proc/" + std::to_string (pid)))
        return 0;
    return static_cast<pid_t> (pid);
}

/** Wake-ups and CPU seconds of all the threads of a process, alive now. */
ThreadState totalOf (pid_t process)
{
    ThreadState total;
    for (const auto& [thread, state] : sampleThreads (process))
    {
        total.voluntary += state.voluntary;
        total.cpuSeconds += state.cpuSeconds;
    }
    return total;
}

/** Every thread alive at the end of the span, against where it stood at the start (a thread
    born meanwhile from nothing); the X server as a whole beside it. */
PageFigures measureSpan (pid_t process, int seconds)
{
    // The server is sampled outside the two samples of the program, so that reading the program's
    // threads does not shorten the server's span.
    const auto server = xServerProcess();
    const auto serverBefore = server > 0 ? totalOf (server) : ThreadState {};
    const auto before = sampleThreads (process);
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto after = sampleThreads (process);
    const auto serverAfter = server > 0 ? totalOf (server) : ThreadState {};

    PageFigures figures;
    std::map<std::string, int> named;
    for (const auto& [thread, end] : after) // in the order of their ids: the order they were made in
    {
        // A thread that ended during the span is in the first sample only and drops out of the
        // figures. One that is new starts from zeros, so all it did is counted.
        const auto found = before.find (thread);
        const auto start = found != before.end() ? found->second : ThreadState {};
        // On Linux the first thread's id equals the process id. Other threads get a number per
        // name, "OrbiselHub 1", "OrbiselHub 2", while "JUCE Timer" stays bare. medianOf matches
        // runs by these labels.
        auto label = thread == process ? std::string ("message thread") : end.name;
        if (thread != process && end.name != "JUCE Timer")
            label += " " + std::to_string (++named[end.name]);
        // Over 20 s, 400 switches give 20 wake-ups per second, and 0.05 s of CPU gives 2.5 ms per
        // second.
        const ThreadFigures row { label, static_cast<double> (end.voluntary - start.voluntary) / seconds, (end.cpuSeconds - start.cpuSeconds) * 1000.0 / seconds };
        figures.wakeUpsPerSecond += row.wakeUpsPerSecond;
        figures.cpuMsPerSecond += row.cpuMsPerSecond;
        figures.timerThread = figures.timerThread || end.name == "JUCE Timer";
        figures.threads.push_back (row);
    }
    // Without a server the figures keep their -1, which print takes as "not found".
    if (server > 0)
    {
        figures.serverWakeUpsPerSecond = static_cast<double> (serverAfter.voluntary - serverBefore.voluntary) / seconds;
        figures.serverCpuMsPerSecond = (serverAfter.cpuSeconds - serverBefore.cpuSeconds) * 1000.0 / seconds;
    }
    return figures;
}

// Takes a copy, to sort it. There must be at least one value: {3, 1, 2} gives 2 and {1, 2, 3, 4}
// gives 2.5. readOptions keeps the number of runs above zero.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/** Each thread's median over the runs (a thread missing from a run counts as still there), the
    busiest first. */
PageFigures medianOf (const std::vector<PageFigures>& runs)
{
    // Rows are gathered by label because thread ids differ from run to run.
    std::map<std::string, std::vector<ThreadFigures>> byLabel;
    for (const auto& run : runs)
        for (const auto& row : run.threads)
            byLabel[row.label].push_back (row);

    PageFigures figures;
    std::vector<double> wakes, cpu, serverWakes, serverCpu;
    for (const auto& run : runs)
    {
        wakes.push_back (run.wakeUpsPerSecond);
        cpu.push_back (run.cpuMsPerSecond);
        serverWakes.push_back (run.serverWakeUpsPerSecond);
        serverCpu.push_back (run.serverCpuMsPerSecond);
        // One run with the timer thread is enough to report it.
        figures.timerThread = figures.timerThread || run.timerThread;
    }
    // Medians of the runs' totals, not sums of the thread medians below, so the printed rows need
    // not add up to them.
    figures.wakeUpsPerSecond = median (wakes);
    figures.cpuMsPerSecond = median (cpu);
    figures.serverWakeUpsPerSecond = median (serverWakes);
    figures.serverCpuMsPerSecond = median (serverCpu);

    for (const auto& [label, rows] : byLabel)
    {
        // Starts from zeros, one for each run, so a missing thread counts as idle: seen in one run
        // of three with 6 wake-ups, it gives {6, 0, 0} and a median of 0. A label may occur only
        // once in a run, or the rows would outnumber the places.
        std::vector<double> threadWakes (runs.size(), 0.0), threadCpu (runs.size(), 0.0);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            threadWakes[i] = rows[i].wakeUpsPerSecond;
            threadCpu[i] = rows[i].cpuMsPerSecond;
        }
        figures.threads.push_back ({ label, median (threadWakes), median (threadCpu) });
    }
    std::sort (figures.threads.begin(), figures.threads.end(), [] (const auto& a, const auto& b) {
        // The sides are swapped to sort downwards: wake-ups decide, and CPU time settles a tie.
        return std::tie (b.wakeUpsPerSecond, b.cpuMsPerSecond) < std::tie (a.wakeUpsPerSecond, a.cpuMsPerSecond);
    });
    return figures;
}

/** The program's window; throws when it does not show. */
unsigned long findHubWindow (apptest::XDisplay& display)
{
    std::vector<unsigned long> windows;
    // Up to 100 tries, 50 ms apart, so about 5 s. The pause sits in the loop's step and also
    // follows the try that succeeds.
    for (int attempt = 0; attempt < 100 && windows.empty(); ++attempt, std::this_thread::sleep_for (50ms))
        windows = display.findWindows ("Orbisel Hub");
    if (windows.empty())
        throw std::runtime_error ("no Orbisel Hub window on the display");
    return windows.front();
}

/** Clicks the header's settings button: the right-most 30-pixel square of the header, which
    lies 30 pixels inside the 900-pixel-wide content. */
void openSettings()
{
    apptest::XDisplay display;
    // The middle of the button: 900 - 30 - 15 = 855 across and 30 + 15 = 45 down.
    if (! display.click (findHubWindow (display), 900 - 30 - 15, 30 + 15))
        throw std::runtime_error ("cannot click the settings button (no XTest)");
}

/** Unmaps the program's window, as a desktop minimises it. */
void unmapWindow()
{
    apptest::XDisplay display;
    if (! display.unmap (findHubWindow (display)))
        throw std::runtime_error ("cannot unmap the window");
}

/** Runs the program to the page, lets it settle, and measures it. */
PageFigures measurePage (const Options& options, const Page& page)
{
    // The order of these three matters: the folders outlive both programs, and the emulator is
    // serving before the hub starts and stops only after it.
    apptest::ProgramFolders folders;
    std::unique_ptr<hubbench::Emulator> emulator;
    if (page.emulator.has_value())
        emulator = std::make_unique<hubbench::Emulator> (folders.devices, *page.emulator);

    apptest::HubProgram hub (folders, argumentsFor (page), {}, options.program);
    // The settings page is not the first one painted; waiting for its own step here, before the
    // click, would fail.
    const auto first = page.openSettings ? std::string ("device disconnected") : page.step;
    if (! hub.waitForStep ("page painted: " + first))
        throw std::runtime_error ("no \"" + first + "\" page; the program wrote:\n" + hub.output());
    if (page.openSettings)
    {
        // As a person clicks, once the window has settled (see the program tests).
        std::this_thread::sleep_for (500ms);
        openSettings();
        if (! hub.waitForStep ("page painted: " + page.step))
            throw std::runtime_error ("no settings page after the click; the program wrote:\n" + hub.output());
    }
    if (page.unmapped)
    {
        // Gives the window time to settle after the paint, as before the settings click.
        std::this_thread::sleep_for (500ms);
        unmapWindow();
    }

    // Counted from the last thing done to the program, be it the paint, the click or the
    // unmapping, so none of them falls in the span.
    std::this_thread::sleep_for (settle);
    auto figures = measureSpan (hub.getPid(), options.seconds);
    // Asked to quit only after the second sample, so that shutting down is not measured.
    hub.quit();
    return figures;
}

void print (const Page& page, const PageFigures& figures, const Options& options)
{
    std::printf ("\n%s, over %d s, median of %d runs:\n", page.title.c_str(), options.seconds, options.runs);
    std::printf ("  %-22s %12s %10s\n", "thread", "wake-ups/s", "CPU ms/s");
    // Rows that would print as zeros are left out: 0.0005 is about where three decimals begin to
    // show 0.001. The total below still includes them.
    for (const auto& row : figures.threads)
        if (row.wakeUpsPerSecond > 0 || row.cpuMsPerSecond >= 0.0005)
            std::printf ("  %-22s %12.1f %10.3f\n", row.label.c_str(), row.wakeUpsPerSecond, row.cpuMsPerSecond);
    std::printf ("  %-22s %12.1f %10.3f   (%zu threads, the others still)\n", "whole process", figures.wakeUpsPerSecond, figures.cpuMsPerSecond, figures.threads.size());
    if (figures.serverWakeUpsPerSecond >= 0)
        std::printf ("  %-22s %12.1f %10.3f\n", "X server", figures.serverWakeUpsPerSecond, figures.serverCpuMsPerSecond);
    else
        std::printf ("  X server: not found (no /tmp/.X<display>-lock)\n");
}

//==============================================================================
// Instructions under callgrind, as before: a figure that does not depend on the machine's load.

int runCommand (const std::string& command)
{
    // Goes through the shell with all output dropped; 0 means the command succeeded, and a command
    // that is not installed gives another value.
    return std::system ((command + " >/dev/null 2>&1").c_str());
}

/** The "totals:" (or "summary:") count of a callgrind dump; 0 when there is none. */
double callgrindTotal (const std::filesystem::path& file)
{
    std::ifstream stream (file);
    double total = 0;
    // Reads to the end, so the last "totals:" line wins; a "summary:" line counts only while
    // nothing has been found. "totals: 12345" is cut after the colon and gives 12345.
    for (std::string line; std::getline (stream, line);)
        if (line.rfind ("totals:", 0) == 0 || (total == 0 && line.rfind ("summary:", 0) == 0))
            total = std::stod (line.substr (line.find (':') + 1));
    return total;
}

/** Instructions per second of every thread over the span, counted only after the page was
    painted; negative when it could not be counted. */
double instructionsPerSecond (const Options& options, const Page& page)
{
    apptest::ProgramFolders folders;
    std::unique_ptr<hubbench::Emulator> emulator;
    if (page.emulator.has_value())
        emulator = std::make_unique<hubbench::Emulator> (folders.devices, *page.emulator);

    // Inside the run's own home folder, apart from the dumps of other runs.
    const auto dumps = std::filesystem::path (folders.home) / "callgrind";
    std::filesystem::create_directories (dumps);
    // The program starts with counting switched off, which spares the start-up some of the
    // slowness and keeps it out of the figure. Callgrind puts the process id in place of %p.
    apptest::HubProgram hub (folders, argumentsFor (page), { "valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + (dumps / "out.%p").string() }, options.program);
    if (! hub.waitForStep ("page painted: " + page.step, std::chrono::minutes (10)))
    {
        std::fprintf (stderr, "no \"%s\" under callgrind; the program wrote:\n%s\n", page.step.c_str(), hub.output().c_str());
        return -1;
    }
    std::this_thread::sleep_for (settle);
    const auto pid = std::to_string (hub.getPid());
    // The counters are zeroed and counting is switched on just before the span; the dump is asked
    // for right after it, before counting stops.
    runCommand ("callgrind_control -z " + pid);
    runCommand ("callgrind_control -i on " + pid);
    std::this_thread::sleep_for (std::chrono::seconds (options.seconds));
    runCommand ("callgrind_control -d " + pid);
    runCommand ("callgrind_control -i off " + pid);

    double total = 0;
    // The folder can hold more than one file, and the largest total is taken. This is done before
    // the program quits, as callgrind writes once more at exit.
    for (const auto& entry : std::filesystem::directory_iterator (dumps))
        total = std::max (total, callgrindTotal (entry.path()));
    hub.quit();
    return total / options.seconds;
}

void printInstructions (const Options& options)
{
    // Tried first, so that a machine without valgrind gets one message. The figures already
    // printed stand, and the exit code does not change.
    if (runCommand ("valgrind --version") != 0)
    {
        std::fprintf (stderr, "valgrind is not installed: no instruction counts\n");
        return;
    }
    std::printf ("\ninstructions per second under callgrind, over %d s:\n", options.seconds);
    // These two pages are counted whatever --page has chosen.
    for (const auto& page : pages)
        if (page.name == "no-device" || page.name == "two-moving")
            std::printf ("  %-34s %14.0f\n", page.title.c_str(), instructionsPerSecond (options, page));
}

//==============================================================================
Options readOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // An option that lacks its value falls through to the number test, where its text reads as
        // 0, and ends as an unknown argument. So does "--runs 0". A bare "30" sets the seconds.
        if (argument == "--program" && i + 1 < argc)
            options.program = argv[++i];
        else if (argument == "--page" && i + 1 < argc)
            options.pages.push_back (argv[++i]);
        else if (argument == "--instructions")
            options.instructions = true;
        else if (argument == "--runs" && i + 1 < argc && std::atoi (argv[i + 1]) > 0)
            options.runs = std::atoi (argv[++i]);
        else if (std::atoi (argument.c_str()) > 0)
            options.seconds = std::atoi (argument.c_str());
        else
            throw std::invalid_argument ("unknown argument \"" + argument + "\" (see --help)");
    }
    // Checked before any program is started, so a mistyped name fails at once and not after
    // minutes of measuring.
    for (const auto& name : options.pages)
        if (std::none_of (pages.begin(), pages.end(), [&] (const Page& page) { return page.name == name; }))
            throw std::invalid_argument ("no page \"" + name + "\" (see --help)");
    if (! options.program.empty() && ! std::filesystem::exists (options.program))
        throw std::invalid_argument ("no program " + options.program);
    return options;
}

int measureIdle (const Options& options)
{
    std::printf ("%s\n", options.program.empty() ? "this tree's Orbisel Hub" : options.program.c_str());

    // Points into the constant list of pages, which does not change, so the pointers hold until
    // the summary.
    std::vector<std::pair<const Page*, PageFigures>> results;
    for (const auto& page : pages)
    {
        if (! options.pages.empty() && std::find (options.pages.begin(), options.pages.end(), page.name) == options.pages.end())
            continue;
        std::vector<PageFigures> runs;
        // Every run starts afresh, with new folders, a new emulator and a new program.
        for (int run = 0; run < options.runs; ++run)
            runs.push_back (measurePage (options, page));
        results.emplace_back (&page, medianOf (runs));
        print (page, results.back().second, options);
    }

    std::printf ("\nsummary, whole process (and the X server):\n");
    std::printf ("  %-40s %12s %10s %18s  %-22s %16s %14s\n", "page", "wake-ups/s", "CPU ms/s", "message thread /s", "framework timer thread", "X wake-ups/s", "X CPU ms/s");
    for (const auto& [page, figures] : results)
    {
        // Found by the label measureSpan gives the first thread; the two texts must stay the same.
        double message = 0;
        for (const auto& row : figures.threads)
            if (row.label == "message thread")
                message = row.wakeUpsPerSecond;
        // The X columns show -1 when no server was found.
        std::printf ("  %-40s %12.1f %10.3f %18.1f  %-22s %16.1f %14.3f\n", page->title.c_str(), figures.wakeUpsPerSecond, figures.cpuMsPerSecond, message, figures.timerThread ? "yes" : "no", figures.serverWakeUpsPerSecond, figures.serverCpuMsPerSecond);
    }

    if (options.instructions)
        printInstructions (options);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // The arguments are read inside the function handed to bench::run, not before it, so what
    // readOptions throws is raised within that function.
    return bench::run (argc, argv, help, [&] { return measureIdle (readOptions (argc, argv)); });
}
