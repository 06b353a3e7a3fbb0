// What live metering costs the whole process: the Orbisel Two hub open in a window for 20 s
// with the meters of an emulated Orbisel Two running (the device object's poll, the Model, the
// strips' and preamps' meter refreshes, the repaints), against the same window for 20 s with
// metering stopped, in the same run. Counted in instructions by callgrind, all threads.
//
//   xvfb-run -a build/bench/ui/ui-hub-metering-bench
//
// The program runs itself again under `valgrind --tool=callgrind`. That run starts the device
// emulator program (natively: valgrind does not follow it), attaches the device as the
// application does and dumps the count of every second of each phase. Callgrind slows the
// process, so the poll may fall below 60 per second: each live second's extra over the stopped
// window is scaled to 60 polls by the number of polls that second actually had. This run
// reads the dumps and prints medians and p99 per second, their ratio, and the extra in percent
// of one core, where one core is the instruction rate of a fixed loop timed here, natively, in
// thread CPU time.
#include <orbisel/AdaMediator.h>
#include <orbisel/MainHubs.h>
#include <orbisel/Model.h>
#include <orbisel/ModelConstants.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/main-window/LookAndFeel.h>

#include "Callgrind.h"

#include <bench/Statistics.h>

#include <valgrind/callgrind.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

void ignoreXErrors();

namespace
{
constexpr int secondsPerPhase = 20;
constexpr int pollsPerSecond = 60;
const char* const childFlag = "--callgrind-child";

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

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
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

void runFor (int milliseconds)
{
    const auto end = juce::Time::currentTimeMillis() + milliseconds;

    // A negative time would run the loop until quit, so the remainder is taken once and checked.
    for (auto left = end - juce::Time::currentTimeMillis(); left > 0; left = end - juce::Time::currentTimeMillis())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (left));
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

/** Under callgrind: the two phases, one dump per second, then the calibration loop. */
int runPhases()
{
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;

    // A device directory and a home folder of the run's own.
    const auto scratch = juce::File ("/tmp").getNonexistentChildFile ("hub-bench", "");
    scratch.getChildFile ("home").createDirectory();
    scratch.getChildFile ("dev").createDirectory();
    ::setenv ("KESTRANE_DEVICE_DIR", scratch.getChildFile ("dev").getFullPathName().toRawUTF8(), 1);
    ::setenv ("HOME", scratch.getChildFile ("home").getFullPathName().toRawUTF8(), 1);

    auto result = 0;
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
            Window window (lookAndFeel, model);
            runFor (2000);

            std::vector<int> polls;

            for (int second = 0; second < secondsPerPhase; ++second)
            {
                counter.polls = 0;
                CALLGRIND_ZERO_STATS;
                runFor (1000);
                CALLGRIND_DUMP_STATS_AT ("live");
                polls.push_back (counter.polls);
            }

            // One line, written at once: valgrind's and the framework's messages share the pipe.
            juce::String line ("polls per second:");

            for (auto count : polls)
                line << " " << count;

            std::printf ("%s\n", line.toRawUTF8());
            std::fflush (stdout);

            // Metering stops with the device: the device object's poll ends with the mediator,
            // and the Model hears that the device went, as the mediator tells it on an unplug
            // (its destructor does not), so the strips and preamps stop their meter refreshes.
            // The window stays as it is.
            mediator.reset();
            model.removeDevice();
            runFor (2000);

            for (int second = 0; second < secondsPerPhase; ++second)
            {
                CALLGRIND_ZERO_STATS;
                runFor (1000);
                CALLGRIND_DUMP_STATS_AT ("idle");
            }
        }

        CALLGRIND_ZERO_STATS;
        result = calibrationWork() == 0 ? 1 : 0;
        CALLGRIND_DUMP_STATS_AT ("calibration");

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    scratch.deleteRecursively();
    return result;
}

//==============================================================================
std::vector<int> parsePolls (const juce::String& output)
{
    std::vector<int> polls;
    const auto line = output.fromFirstOccurrenceOf ("polls per second:", false, false).upToFirstOccurrenceOf ("\n", false, false);

    for (const auto& token : juce::StringArray::fromTokens (line, " ", ""))
        if (token.isNotEmpty())
            polls.push_back (token.getIntValue());

    return polls;
}

int runUnderCallgrind (const juce::String& self)
{
    // One core's rate: the calibration loop in thread CPU time, natively, median of five.
    std::vector<double> calibrationSeconds;

    for (int i = 0; i < 5; ++i)
    {
        const auto start = threadCpuSeconds();

        if (calibrationWork() == 0)
            return fail ("calibration");

        calibrationSeconds.push_back (threadCpuSeconds() - start);
    }

    const auto run = benchui::runUnderCallgrind ({ self, childFlag }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, "ui-hub-metering-bench");

    if (! run)
        return 1;

    const auto& output = run->output;
    const auto& counts = run->counts;

    const auto find = [&] (const char* name) -> std::vector<double> {
        const auto found = counts.find (name);
        return found != counts.end() ? found->second : std::vector<double> {};
    };

    const auto live = find ("live");
    const auto idle = find ("idle");
    const auto calibration = find ("calibration");
    const auto polls = parsePolls (output);

    if (live.size() != secondsPerPhase || idle.size() != secondsPerPhase || calibration.empty() || polls.size() != live.size())
    {
        std::fprintf (stderr, "callgrind wrote %zu live, %zu stopped and %zu calibration counts, and %zu poll figures:\n%s\n", live.size(), idle.size(), calibration.size(), polls.size(), output.toRawUTF8());
        return 1;
    }

    // Each live second's extra over the stopped window scaled to 60 polls; the idle part of the
    // process does not grow with the poll rate.
    const auto idleFigures = bench::summarise (idle);
    std::vector<double> liveAt60;

    for (size_t i = 0; i < live.size(); ++i)
        if (polls[i] > 0)
            liveAt60.push_back (idleFigures.median + (live[i] - idleFigures.median) * pollsPerSecond / polls[i]);

    if (liveAt60.empty())
        return fail ("no poll reached the Model while metering ran");

    const auto liveFigures = bench::summarise (liveAt60);
    const auto rawFigures = bench::summarise (live);
    std::vector<double> pollSamples (polls.begin(), polls.end());
    const auto coreRate = calibration.front() / bench::summarise (calibrationSeconds).median;
    const auto extra = liveFigures.median - idleFigures.median;

    std::printf ("Orbisel Two hub, 900 x 680, %d s live metering from the emulator, then %d s with metering stopped\n", secondsPerPhase, secondsPerPhase);
    std::printf ("%-24s %22s %22s\n", "instructions per second", "median", "p99");
    std::printf ("%-24s %22.0f %22.0f\n", "live, as measured", rawFigures.median, rawFigures.p99);
    std::printf ("%-24s %22.0f %22.0f\n", "live, at 60 polls/s", liveFigures.median, liveFigures.p99);
    std::printf ("%-24s %22.0f %22.0f\n", "metering stopped", idleFigures.median, idleFigures.p99);
    std::printf ("polls per second under callgrind: median %.0f, lowest %.0f\n", bench::summarise (pollSamples).median, *std::min_element (pollSamples.begin(), pollSamples.end()));
    std::printf ("ratio live / stopped (medians, at 60 polls/s): %.1f\n", idleFigures.median > 0 ? liveFigures.median / idleFigures.median : 0.0);
    std::printf ("extra per poll: %.0f instructions\n", extra / pollsPerSecond);
    std::printf ("one core here: %.3g instructions per second (calibration loop, native thread CPU time)\n", coreRate);
    std::printf ("extra for live metering: %.3f%% of one core (goal: under 1%%)\n", 100.0 * extra / coreRate);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if ((argc >= 2 && juce::String (argv[1]) == childFlag) || RUNNING_ON_VALGRIND)
        return runPhases();

    return runUnderCallgrind (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
}
