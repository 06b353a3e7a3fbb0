// What live metering costs the whole process: the Orbisel Two hub open in a window for 20 s
// with the meters of an emulated Orbisel Two running (the device object's poll, the Model, the
// strips' and preamps' meter refreshes, the repaints), against the same window for 20 s with
// metering stopped, in the same run, natively.
//
//   xvfb-run -a build/bench/ui/ui-hub-metering-bench [--seconds=N] [--count=instructions|task-clock|cpu-time]
//                                                     [--without-window]
//
// It counts, by default, the instructions of every thread of the process (user space) through
// the processor's counters, one counter per thread, and one core is the instruction rate of a
// fixed loop timed here in thread CPU time. Where the processor's counters are missing (most
// virtual machines give none) it counts the CPU time of the process instead, user and system,
// all threads, and one core is one CPU second per second. "task-clock" counts the kernel's
// per-thread clock through the same per-thread counters, which checks that path on a machine
// without processor counters. The device emulator is a program of its own and is not counted.
// "--without-window" runs the same phases with no window: what the device's poll and the Model
// cost on their own, apart from the meters' refreshes and repaints.
#include <orbisel/AdaMediator.h>
#include <orbisel/MainHubs.h>
#include <orbisel/Model.h>
#include <orbisel/ModelConstants.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/main-window/LookAndFeel.h>

#include <bench/Statistics.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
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
constexpr int defaultSecondsPerPhase = 20;
constexpr int pollsPerSecond = 60;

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

std::vector<pid_t> threadsOfThisProcess()
{
    std::vector<pid_t> threads;

    if (auto* folder = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (folder))
            if (entry->d_name[0] != '.')
                threads.push_back (static_cast<pid_t> (std::atoi (entry->d_name)));

        ::closedir (folder);
    }

    return threads;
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

        if (count == Count::cpuTime)
            return true;

        for (auto thread : threadsOfThisProcess())
        {
            const auto fd = openThreadCounter (count, thread);

            if (fd < 0)
                return false;

            counters.push_back (fd);
        }

        return ! counters.empty();
    }

    double read() const
    {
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

struct Phase
{
    std::vector<double> perSecond;
    std::vector<int> polls;
    size_t threads = 0;
    double switchesPerSecond = 0; // every thread's, voluntary or not: how often threads wake
};

/** Context switches of every thread of the process so far. */
double contextSwitches()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_nvcsw + usage.ru_nivcsw);
}

/** `seconds` one-second counts of the whole process, with the Model's polls in each. */
std::optional<Phase> measurePhase (Count count, int seconds, const PollCounter& counter)
{
    ProcessCounter process (count);

    if (! process.start())
        return std::nullopt;

    Phase phase;
    phase.threads = process.getNumThreadsCounted();
    const auto switchesBefore = contextSwitches();

    for (int second = 0; second < seconds; ++second)
    {
        const auto pollsBefore = counter.polls;
        const auto before = process.read();
        runFor (1000);
        phase.perSecond.push_back (process.read() - before);
        phase.polls.push_back (counter.polls - pollsBefore);
    }

    phase.switchesPerSecond = (contextSwitches() - switchesBefore) / seconds;
    return phase;
}

const char* describe (Count count)
{
    switch (count)
    {
        case Count::instructions:
            return "instructions per second, user space, every thread (one processor counter each)";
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

            live = measurePhase (count, seconds, counter);

            // Metering stops with the device: the device object's poll ends with the mediator,
            // and the Model hears that the device went, as the mediator tells it on an unplug
            // (its destructor does not), so the strips stop their meter refreshes. The window
            // stays as it is.
            mediator.reset();
            model.removeDevice();
            runFor (2000);

            if (live)
                stopped = measurePhase (count, seconds, counter);
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    scratch.deleteRecursively();

    if (! live || ! stopped)
        return fail ("a per-thread counter could not be opened");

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
    std::printf ("extra for live metering: %.3f%% of one core as measured, %.3f%% at 60 polls/s (goal: under 1%%)\n",
                 percentOfCore (raw.median - idle.median),
                 percentOfCore (scaled.median - idle.median));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    auto seconds = defaultSecondsPerPhase;
    auto withWindow = true;
    std::optional<Count> count;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--seconds="))
            seconds = juce::jmax (1, argument.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else if (argument == "--without-window")
            withWindow = false;
        else if (argument == "--count=instructions")
            count = Count::instructions;
        else if (argument == "--count=task-clock")
            count = Count::taskClock;
        else if (argument == "--count=cpu-time")
            count = Count::cpuTime;
        else
            return fail ("usage: ui-hub-metering-bench [--seconds=N] [--count=instructions|task-clock|cpu-time] [--without-window]");
    }

    if (! count)
    {
        count = processorCountersAvailable() ? Count::instructions : Count::cpuTime;

        if (count == Count::cpuTime)
            std::printf ("no processor instruction counter here (perf_event_open: %s); counting CPU time\n", std::strerror (errno));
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

    return run (*count, seconds, coreRate, withWindow);
}
