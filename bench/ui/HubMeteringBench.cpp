#include <orbisel/AdaMediator.h>
#include <orbisel/MainHubs.h>
#include <orbisel/Model.h>
#include <orbisel/ModelConstants.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/main-window/LookAndFeel.h>

#include "Callgrind.h"

#include <bench/ProcessThreads.h>
#include <bench/Program.h>
#include <bench/Statistics.h>

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace juce
{
// The framework's own message loop step (defined with its Linux event loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

void ignoreXErrors();

namespace
{
const char* const help = R"(ui-hub-metering-bench [--seconds=N] [--without-window]
                      [--count=instructions|callgrind|cpu-time|task-clock]

What live metering costs the whole process: the Orbisel Two hub open in a window for 20 s
with the meters of an emulated Orbisel Two running (the device object's poll, the Model, the
strips' and preamps' meter refreshes, the repaints), against the same window for 20 s with
metering stopped, in the same run, natively.

It counts, by default, the instructions of every thread of the process (user space) through
the processor's counters, one counter per thread, and one core is the instruction rate of a
fixed loop timed here in thread CPU time. Where the processor's counters are missing (most
virtual machines give none) it measures twice: natively in CPU time of the process, user and
system, all threads (one core is one CPU second per second), then in instructions counted by
callgrind ("callgrind" alone does only the latter).

Under callgrind the program runs itself again, phases of its own, and callgrind counts the
user-space instructions of every thread, as the counters would; one core is the calibration
loop's count there over its thread CPU time here. Callgrind runs the threads one at a time
and many times slower, so the poll may not keep its 60 a second: the extra over the stopped
phase is taken per poll and scaled to 60 polls a second, and the polls reached are printed.
"task-clock" counts the kernel's per-thread clock through the per-thread counters, which
checks that path on a machine without processor counters. The device emulator is a program
of its own and is not counted. "--without-window" runs the same phases with no window: what
the device's poll and the Model cost on their own, apart from the meters' refreshes and
repaints.

Each phase takes 20 s by default. Run under a display, from the source folder (valgrind for
the instructions where the processor's counters are missing):
  xvfb-run -a <tree>/bench/ui/ui-hub-metering-bench [options]
)";

constexpr int defaultSecondsPerPhase = 20;
constexpr int pollsPerSecond = 60;
const char* const callgrindChildFlag = "--callgrind-child";
const char* const phaseMark = "phase: ";

int fail (const char* message)
{
    std::fprintf (stderr, "%s\n", message);
    return 1;
}

//==============================================================================
/** A fixed amount of integer work: one core's instruction rate is its count over its time. */
std::uint64_t calibrationWork()
{
    std::uint64_t x = 88172645463325252ull;

    for (int i = 0; i < 50'000'000; ++i)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }

    return x;
}

double clockSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
}

enum class Count
{
    instructions,
    callgrind, // as the program run under callgrind counts its phases
    taskClock,
    cpuTime
};

/** One perf counter of one thread; -1 when it could not be opened. */
int openThreadCounter (Count count, pid_t thread)
{
    perf_event_attr attributes {};
    attributes.size = sizeof (attributes);
    attributes.type = count == Count::instructions ? PERF_TYPE_HARDWARE : PERF_TYPE_SOFTWARE;
    attributes.config = count == Count::instructions ? static_cast<std::uint64_t> (PERF_COUNT_HW_INSTRUCTIONS)
                                                     : static_cast<std::uint64_t> (PERF_COUNT_SW_TASK_CLOCK);
    // User space only: what an unprivileged process may count.
    attributes.exclude_kernel = 1;
    attributes.exclude_hv = 1;
    // Threads the thread starts later count into this counter once they end.
    attributes.inherit = 1;
    return static_cast<int> (::syscall (SYS_perf_event_open, &attributes, thread, -1, -1, 0));
}

/** The running total of the chosen count over the whole process. Perf counters are opened per
    thread when a phase starts (the process's threads are all running by then). */
class ProcessCounter
{
public:
    explicit ProcessCounter (Count countToUse)
        : count (countToUse)
    {
    }

    ~ProcessCounter()
    {
        close();
    }

    /** False when a thread's counter could not be opened. */
    bool start()
    {
        close();

        if (count == Count::callgrind)
        {
            CALLGRIND_ZERO_STATS;
            return true;
        }

        if (count == Count::cpuTime)
            return true;

        for (auto thread : bench::threadsOfThisProcess())
        {
            const auto fd = openThreadCounter (count, thread);

            if (fd < 0)
                return false;

            counters.push_back (fd);
        }

        return ! counters.empty();
    }

    /** Callgrind's count is read from its dumps afterwards: 0 here. */
    double read() const
    {
        if (count == Count::callgrind)
            return 0;

        if (count == Count::cpuTime)
            return clockSeconds (CLOCK_PROCESS_CPUTIME_ID);

        double total = 0;

        for (auto fd : counters)
        {
            std::uint64_t value = 0;

            if (::read (fd, &value, sizeof (value)) == static_cast<ssize_t> (sizeof (value)))
                total += static_cast<double> (value);
        }

        return total;
    }

    size_t getNumThreadsCounted() const
    {
        return counters.size();
    }

private:
    void close()
    {
        for (auto fd : counters)
            ::close (fd);

        counters.clear();
    }

    Count count;
    std::vector<int> counters;
};

bool processorCountersAvailable()
{
    const auto fd = openThreadCounter (Count::instructions, 0);

    if (fd < 0)
        return false;

    ::close (fd);
    return true;
}

//==============================================================================
/** The emulator program, serving one Orbisel Two in the device directory of the environment,
    with no input (it serves until SIGTERM). */
class Emulator
{
public:
    Emulator()
    {
        int output[2] {};

        if (::pipe (output) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, output[0]);

        const char* argv[] = { KESTRANE_DEVICE_EMULATOR, "--model", "orbisel-two", "--instance", "hub-bench", nullptr };
        const auto spawned = posix_spawn (&pid, KESTRANE_DEVICE_EMULATOR, &actions, nullptr, const_cast<char**> (argv), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (output[1]);

        if (spawned != 0)
        {
            pid = -1;
            ::close (output[0]);
            return;
        }

        // It prints "serving <path>" once its devices can be opened.
        std::string seen;
        char c = 0;

        while (seen.find ("serving ") == std::string::npos && ::read (output[0], &c, 1) == 1)
            seen += c;

        ::close (output[0]);
        serving = seen.find ("serving ") != std::string::npos;
    }

    ~Emulator()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool serving = false;

private:
    pid_t pid = -1;
};

/** Counts the device object's polls as they reach the Model: each writes the Show Mix meter,
    whose emulated level moves on every reading. */
class PollCounter : private juce::ValueTree::Listener
{
public:
    explicit PollCounter (juce::ValueTree root)
        : tree (std::move (root))
    {
        tree.addListener (this);
    }

    ~PollCounter() override
    {
        tree.removeListener (this);
    }

    int polls = 0;

private:
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        if (node.hasType (orbisel::meterTreeConstant::meterTreeType) && property == orbisel::meterTreeConstant::levels
            && static_cast<int> (node[orbisel::meterTreeConstant::index]) == static_cast<int> (orbisel::MixerChannelRole::showMix))
            ++polls;
    }

    juce::ValueTree tree;
};

/** The main window's stand-in: the hub over the whole window, a lightbox above it. */
class Window : public juce::Component
{
public:
    Window (juce::LookAndFeel& lookAndFeel, const orbisel::Model& model)
        : hub (model)
    {
        setOpaque (true);
        setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (hub);
        addChildComponent (lightbox);
        setBounds (0, 0, 900, 680);
        addToDesktop (0);
        setVisible (true);
    }

    ~Window() override
    {
        removeFromDesktop();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (orbisel::windowBackgroundColourId));
    }

    void resized() override
    {
        hub.setBounds (getLocalBounds().reduced (30));
        lightbox.setBounds (getLocalBounds());
    }

private:
    orbisel::OrbiselTwoMainHub hub;
    orbisel::Lightbox lightbox;
};

/** Wakes the message loop now and then, so a phase ends on time when nothing else happens. */
class Waker : private juce::Timer
{
public:
    Waker()
    {
        startTimer (50);
    }

    ~Waker() override
    {
        stopTimer();
    }

private:
    void timerCallback() override
    {
    }
};

/** The message loop as the application runs it: blocked until an event comes. The framework's
    timed loop instead looks for messages every millisecond, which would cost more than the
    meters do. */
void runFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    Waker waker;

    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

template <typename Condition>
bool runUntil (Condition&& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

/** CPU time and context switches of a thread (or of every thread of one name). */
struct ThreadUse
{
    double userSeconds = 0;
    double systemSeconds = 0;
    double switches = 0;
};

/** Every thread of the process so far, by name, from /proc. Threads the program started
    without naming them carry its own name; the main thread is the message thread. */
std::map<std::string, ThreadUse> threadUse()
{
    std::map<std::string, ThreadUse> use;
    const auto ticksPerSecond = static_cast<double> (::sysconf (_SC_CLK_TCK));

    for (auto thread : bench::threadsOfThisProcess())
    {
        const auto folder = "/proc/self/task/" + std::to_string (thread) + "/";
        std::ifstream statFile (folder + "stat");
        std::string stat;
        std::getline (statFile, stat);

        // "tid (name) state ppid ...": the name may hold spaces and brackets.
        const auto open = stat.find ('(');
        const auto close = stat.rfind (')');

        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;

        auto name = stat.substr (open + 1, close - open - 1);

        if (thread == ::getpid())
            name = "message thread";
        else if (name == program_invocation_short_name || std::string (program_invocation_short_name).rfind (name, 0) == 0)
            name = "unnamed threads";

        auto& entry = use[name];
        std::istringstream fields (stat.substr (close + 2));
        std::vector<std::string> values { std::istream_iterator<std::string> (fields), std::istream_iterator<std::string>() };

        // utime and stime are the 14th and 15th fields; the state is the 3rd.
        if (values.size() > 12)
        {
            entry.userSeconds += std::stod (values[11]) / ticksPerSecond;
            entry.systemSeconds += std::stod (values[12]) / ticksPerSecond;
        }

        entry.switches += static_cast<double> (bench::contextSwitchesOf (thread).total());
    }

    return use;
}

struct Phase
{
    std::vector<double> perSecond;
    std::vector<int> polls;
    size_t threads = 0;
    double seconds = 0;                                // wall clock
    double switchesPerSecond = 0;                      // every thread's, voluntary or not: how often threads wake
    std::map<std::string, ThreadUse> threadsPerSecond; // threads that ran through the phase
};

/** Context switches of every thread of the process so far. */
double contextSwitches()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_nvcsw + usage.ru_nivcsw);
}

/** `seconds` one-second counts of the whole process, with the Model's polls in each. Under
    callgrind the phase's count is a dump of its own, named `name`, and the phase's polls and
    length go to the output for the program that reads the dumps. */
std::optional<Phase> measurePhase (Count count, int seconds, const PollCounter& counter, const char* name)
{
    ProcessCounter process (count);

    if (! process.start())
        return std::nullopt;

    Phase phase;
    phase.threads = process.getNumThreadsCounted();
    const auto switchesBefore = contextSwitches();
    const auto threadsBefore = threadUse();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int second = 0; second < seconds; ++second)
    {
        const auto pollsBefore = counter.polls;
        const auto before = process.read();
        runFor (1000);
        phase.perSecond.push_back (process.read() - before);
        phase.polls.push_back (counter.polls - pollsBefore);
    }

    phase.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    phase.switchesPerSecond = (contextSwitches() - switchesBefore) / seconds;

    for (const auto& [name, after] : threadUse())
    {
        const auto before = threadsBefore.find (name);

        if (before != threadsBefore.end())
            phase.threadsPerSecond[name] = { (after.userSeconds - before->second.userSeconds) / phase.seconds,
                                             (after.systemSeconds - before->second.systemSeconds) / phase.seconds,
                                             (after.switches - before->second.switches) / phase.seconds };
    }

    if (count == Count::callgrind)
    {
        CALLGRIND_DUMP_STATS_AT (name);
        const auto lowest = *std::min_element (phase.polls.begin(), phase.polls.end());
        std::printf ("%s%s seconds=%.4f polls=%d lowest=%d switches=%.1f\n",
                     phaseMark,
                     name,
                     phase.seconds,
                     std::accumulate (phase.polls.begin(), phase.polls.end(), 0),
                     lowest,
                     phase.switchesPerSecond);
        std::fflush (stdout);
    }

    return phase;
}

const char* describe (Count count)
{
    switch (count)
    {
        case Count::instructions:
            return "instructions per second, user space, every thread (one processor counter each)";
        case Count::callgrind:
            return "instructions per second, user space, every thread (callgrind)";
        case Count::taskClock:
            return "CPU nanoseconds per second, every thread (the kernel's task clock, one counter each)";
        case Count::cpuTime:
            break;
    }

    return "CPU seconds per second of the whole process (user and system, every thread)";
}

int run (Count count, int seconds, double coreRate, bool withWindow)
{
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;

    // A device directory and a home folder of the run's own.
    const auto scratch = juce::File ("/tmp").getNonexistentChildFile ("hub-bench", "");
    scratch.getChildFile ("home").createDirectory();
    scratch.getChildFile ("dev").createDirectory();
    ::setenv ("KESTRANE_DEVICE_DIR", scratch.getChildFile ("dev").getFullPathName().toRawUTF8(), 1);
    ::setenv ("HOME", scratch.getChildFile ("home").getFullPathName().toRawUTF8(), 1);

    std::optional<Phase> live, stopped;
    {
        orbisel::Model model;
        orbisel::LookAndFeel lookAndFeel (model);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        {
            Emulator emulator;

            if (! emulator.serving)
                return fail ("the device emulator program did not start");

            auto mediator = std::make_unique<orbisel::AdaMediator>();
            mediator->setModel (model);

            if (! runUntil ([&] { return model.hasDevice() && model.deviceSpecificationKnown(); }, 120000))
                return fail ("the emulated device was not attached");

            PollCounter counter (model.getValueTree());
            std::optional<Window> window;

            if (withWindow)
                window.emplace (lookAndFeel, model);

            runFor (2000);

            live = measurePhase (count, seconds, counter, "live");

            // Metering stops with the device: the device object's poll ends with the mediator,
            // and the Model hears that the device went, as the mediator tells it on an unplug
            // (its destructor does not), so the strips stop their meter refreshes. The window
            // stays as it is.
            mediator.reset();
            model.removeDevice();
            runFor (2000);

            if (live)
                stopped = measurePhase (count, seconds, counter, "stopped");
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    scratch.deleteRecursively();

    if (! live || ! stopped)
        return fail ("a per-thread counter could not be opened");

    // The program that runs this one reads the counts from the dumps.
    if (count == Count::callgrind)
        return 0;

    // Each live second's extra over the stopped window scaled to 60 polls, for a run whose poll
    // fell behind; the stopped part of the process does not grow with the poll rate.
    const auto idle = bench::summarise (stopped->perSecond);
    std::vector<double> liveAt60;

    for (size_t i = 0; i < live->perSecond.size(); ++i)
        if (live->polls[i] > 0)
            liveAt60.push_back (idle.median + (live->perSecond[i] - idle.median) * pollsPerSecond / live->polls[i]);

    if (liveAt60.empty())
        return fail ("no poll reached the Model while metering ran");

    const auto raw = bench::summarise (live->perSecond);
    const auto scaled = bench::summarise (liveAt60);
    std::vector<double> pollSamples (live->polls.begin(), live->polls.end());
    const auto polls = bench::summarise (pollSamples);
    const auto percentOfCore = [&] (double perSecond) { return 100.0 * perSecond / coreRate; };

    if (withWindow)
        std::printf ("Orbisel Two hub, 900 x 680, %d s live metering from the emulator, then %d s with metering stopped\n", seconds, seconds);
    else
        std::printf ("no window: the device's poll and the Model alone, %d s live, then %d s stopped\n", seconds, seconds);

    std::printf ("counted: %s\n", describe (count));

    if (count != Count::cpuTime)
        std::printf ("threads counted: %zu live, %zu stopped\n", live->threads, stopped->threads);

    std::printf ("%-24s %16s %16s %14s\n", "per second", "median", "p99", "% of one core");
    std::printf ("%-24s %16.6g %16.6g %14.3f\n", "live, as measured", raw.median, raw.p99, percentOfCore (raw.median));
    std::printf ("%-24s %16.6g %16.6g %14.3f\n", "live, at 60 polls/s", scaled.median, scaled.p99, percentOfCore (scaled.median));
    std::printf ("%-24s %16.6g %16.6g %14.3f\n", "metering stopped", idle.median, idle.p99, percentOfCore (idle.median));
    std::printf ("polls per second: median %.0f, lowest %.0f\n", polls.median, *std::min_element (pollSamples.begin(), pollSamples.end()));
    std::printf ("context switches per second (all threads): %.0f live, %.0f stopped; %.1f more per poll\n",
                 live->switchesPerSecond,
                 stopped->switchesPerSecond,
                 (live->switchesPerSecond - stopped->switchesPerSecond) / juce::jmax (1.0, polls.median));
    std::printf ("ratio live / stopped (medians): %.2f as measured, %.2f at 60 polls/s\n", raw.median / idle.median, scaled.median / idle.median);

    if (count == Count::cpuTime)
    {
        // Where the time goes, by thread: % of one core in user space / in the kernel.
        std::printf ("%-24s %16s %16s %16s %16s\n", "by thread", "live user/sys %", "stopped user/sys", "live switches/s", "stopped sw/s");
        std::map<std::string, std::pair<ThreadUse, ThreadUse>> byName;

        for (const auto& [name, use] : live->threadsPerSecond)
            byName[name].first = use;

        for (const auto& [name, use] : stopped->threadsPerSecond)
            byName[name].second = use;

        for (const auto& [name, use] : byName)
            std::printf ("%-24s %8.2f/%-7.2f %8.2f/%-7.2f %16.0f %16.0f\n",
                         name.c_str(),
                         100.0 * use.first.userSeconds,
                         100.0 * use.first.systemSeconds,
                         100.0 * use.second.userSeconds,
                         100.0 * use.second.systemSeconds,
                         use.first.switches,
                         use.second.switches);
    }

    std::printf ("extra for live metering: %.3f%% of one core as measured, %.3f%% at 60 polls/s (goal: under 1%%)\n",
                 percentOfCore (raw.median - idle.median),
                 percentOfCore (scaled.median - idle.median));
    return 0;
}

/** The thread CPU time of the calibration loop here, natively: the median of five runs. */
double calibrationSeconds()
{
    std::vector<double> times;

    for (int i = 0; i < 5; ++i)
    {
        const auto start = clockSeconds (CLOCK_THREAD_CPUTIME_ID);

        if (calibrationWork() == 0)
            return 0;

        times.push_back (clockSeconds (CLOCK_THREAD_CPUTIME_ID) - start);
    }

    return bench::summarise (times).median;
}

/** Under callgrind: counts the calibration loop, then runs the phases. No other thread runs
    yet while the loop is counted. */
int runCallgrindChild (int seconds, bool withWindow)
{
    CALLGRIND_ZERO_STATS;
    const auto sum = calibrationWork();
    CALLGRIND_DUMP_STATS_AT ("calibration");
    std::printf ("calibration: %llu\n", static_cast<unsigned long long> (sum));
    return run (Count::callgrind, seconds, 1.0, withWindow);
}

struct CallgrindPhase
{
    double instructions = 0;
    double seconds = 0;
    int polls = 0;
    int lowestPolls = 0;
    double switchesPerSecond = 0;

    double perSecond() const
    {
        return instructions / seconds;
    }

    double pollsPerSecond() const
    {
        return polls / seconds;
    }
};

/** The phase's line in the run's output, with the count of its dump. */
std::optional<CallgrindPhase> readPhase (const benchui::CallgrindRun& run, const juce::String& name)
{
    const auto found = run.counts.find (name);

    if (found == run.counts.end() || found->second.size() != 1)
        return std::nullopt;

    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        if (! line.startsWith (phaseMark + name + " "))
            continue;

        const auto value = [&] (const char* key) { return line.fromFirstOccurrenceOf (juce::String (" ") + key + "=", false, false).upToFirstOccurrenceOf (" ", false, false); };

        CallgrindPhase phase;
        phase.instructions = found->second.front();
        phase.seconds = value ("seconds").getDoubleValue();
        phase.polls = value ("polls").getIntValue();
        phase.lowestPolls = value ("lowest").getIntValue();
        phase.switchesPerSecond = value ("switches").getDoubleValue();
        return phase.seconds > 0 ? std::optional (phase) : std::nullopt;
    }

    return std::nullopt;
}

/** Runs the phases under callgrind and prints what live metering costs in its instructions. */
int runUnderCallgrind (int seconds, bool withWindow)
{
    const auto nativeSeconds = calibrationSeconds();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::StringArray command { self, callgrindChildFlag, "--seconds=" + juce::String (seconds) };

    if (! withWindow)
        command.add ("--without-window");

    const auto run = benchui::runUnderCallgrind (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, "ui-hub-metering-bench");

    if (! run)
        return 1;

    const auto calibration = run->counts.find ("calibration");
    const auto live = readPhase (*run, "live");
    const auto stopped = readPhase (*run, "stopped");

    if (calibration == run->counts.end() || ! live || ! stopped || nativeSeconds <= 0)
    {
        std::fprintf (stderr, "the run under callgrind left no counts of its phases:\n%s\n", run->output.toRawUTF8());
        return 1;
    }

    if (live->polls == 0)
        return fail ("no poll reached the Model while metering ran under callgrind");

    const auto coreRate = calibration->second.front() / nativeSeconds;
    const auto percentOfCore = [&] (double perSecond) { return 100.0 * perSecond / coreRate; };

    // The stopped window's own rate does not grow with the poll: what live metering adds is
    // taken per poll and scaled to the poll's own rate.
    const auto extraPerPoll = (live->perSecond() - stopped->perSecond()) / live->pollsPerSecond();
    const auto extraAt60 = extraPerPoll * pollsPerSecond;

    if (withWindow)
        std::printf ("Orbisel Two hub, 900 x 680, %d s live metering from the emulator, then %d s with metering stopped, under callgrind\n", seconds, seconds);
    else
        std::printf ("no window: the device's poll and the Model alone, %d s live, then %d s stopped, under callgrind\n", seconds, seconds);

    std::printf ("counted: %s\n", describe (Count::callgrind));
    std::printf ("one core here: %.3g instructions per second (calibration loop: %.4g instructions, %.3f s thread CPU time natively)\n",
                 coreRate,
                 calibration->second.front(),
                 nativeSeconds);
    std::printf ("%-28s %16s %12s %14s\n", "under callgrind", "instructions/s", "polls/s", "% of one core");
    std::printf ("%-28s %16.6g %12.1f %14.3f\n", "live, as reached", live->perSecond(), live->pollsPerSecond(), percentOfCore (live->perSecond()));
    std::printf ("%-28s %16.6g %12.1f %14.3f\n", "metering stopped", stopped->perSecond(), stopped->pollsPerSecond(), percentOfCore (stopped->perSecond()));
    std::printf ("%-28s %16.6g %12d %14.3f\n", "live, at 60 polls/s", stopped->perSecond() + extraAt60, pollsPerSecond, percentOfCore (stopped->perSecond() + extraAt60));
    std::printf ("polls per second under callgrind: %.1f (lowest second: %d); threads run one at a time there, so wakes cost no more than their instructions\n",
                 live->pollsPerSecond(),
                 live->lowestPolls);

    if (live->lowestPolls < pollsPerSecond - 3)
        std::printf ("callgrind did not keep up with 60 polls a second: the figures at 60 are scaled from the instructions per poll\n");

    std::printf ("instructions per poll on top of the stopped window: %.0f\n", extraPerPoll);
    std::printf ("ratio live / stopped at 60 polls/s: %.2f\n", (stopped->perSecond() + extraAt60) / stopped->perSecond());
    std::printf ("extra for live metering: %.3f%% of one core at 60 polls/s (goal: under 1%%)\n", percentOfCore (extraAt60));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    auto seconds = defaultSecondsPerPhase;
    auto withWindow = true;
    auto callgrindChild = false;
    std::optional<Count> count;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--seconds="))
            seconds = juce::jmax (1, argument.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else if (argument == "--without-window")
            withWindow = false;
        else if (argument == callgrindChildFlag)
            callgrindChild = true;
        else if (argument == "--count=instructions")
            count = Count::instructions;
        else if (argument == "--count=callgrind")
            count = Count::callgrind;
        else if (argument == "--count=task-clock")
            count = Count::taskClock;
        else if (argument == "--count=cpu-time")
            count = Count::cpuTime;
        else
            return fail ("usage: ui-hub-metering-bench [--seconds=N] [--count=instructions|callgrind|cpu-time|task-clock] [--without-window]");
    }

    if (callgrindChild)
        return RUNNING_ON_VALGRIND ? runCallgrindChild (seconds, withWindow) : fail ("the phases for callgrind run only under it");

    if (count == Count::callgrind)
        return runUnderCallgrind (seconds, withWindow);

    // Without processor counters: CPU time natively, then instructions under callgrind.
    const auto both = ! count.has_value() && ! processorCountersAvailable();

    if (! count)
    {
        count = processorCountersAvailable() ? Count::instructions : Count::cpuTime;

        if (count == Count::cpuTime)
            std::printf ("no processor instruction counter here (perf_event_open: %s); counting CPU time, then instructions under callgrind\n",
                         std::strerror (errno));
    }
    else if (count == Count::instructions && ! processorCountersAvailable())
    {
        return fail ("no processor instruction counter here");
    }

    // One core: CPU seconds per second, or the instruction rate of the calibration loop.
    auto coreRate = count == Count::taskClock ? 1e9 : 1.0;

    if (count == Count::instructions)
    {
        std::vector<double> rates;

        for (int i = 0; i < 5; ++i)
        {
            const auto fd = openThreadCounter (Count::instructions, 0);
            const auto start = clockSeconds (CLOCK_THREAD_CPUTIME_ID);
            std::uint64_t before = 0, after = 0;

            if (fd < 0 || ::read (fd, &before, sizeof (before)) != sizeof (before) || calibrationWork() == 0
                || ::read (fd, &after, sizeof (after)) != sizeof (after))
                return fail ("calibration");

            rates.push_back (static_cast<double> (after - before) / (clockSeconds (CLOCK_THREAD_CPUTIME_ID) - start));
            ::close (fd);
        }

        coreRate = bench::summarise (rates).median;
        std::printf ("one core here: %.3g instructions per second (calibration loop, thread CPU time)\n", coreRate);
    }

    const auto result = run (*count, seconds, coreRate, withWindow);

    if (result != 0 || ! both)
        return result;

    std::printf ("\n");
    std::fflush (stdout);
    return runUnderCallgrind (seconds, withWindow);
}
