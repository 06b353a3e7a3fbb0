// Crashes for real, the way the application does, for the crash report tests:
//     analytics-crash-helper <crash file> <segv|abort|thread-segv|fpe|stack-overflow>
#include <kestrane/analytics/CrashLog.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdio>
#include <thread>

namespace
{
// The pointer is read from a volatile object, so the optimiser cannot see that it is null and
// delete the write (or turn it into a trap, a different signal): the store really faults.
int* volatile nowhere = nullptr;

[[gnu::noinline]] void writeThroughNull()
{
    *nowhere = 1;
}

// Deeper than any stack: the depth is read at run time, so the recursion is not seen as endless.
volatile unsigned long endlessDepth = ~0ul;

[[gnu::noinline]] unsigned long recurse (unsigned long depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char> (depth);

    if (depth == 0)
        return 0;

    return recurse (depth - 1) + static_cast<unsigned long> (frame[0]);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <crash file> <segv|abort|thread-segv|fpe|stack-overflow>\n", argv[0]);
        return 2;
    }

    const juce::String mode (argv[2]);

    {
        // The report is prepared while the framework runs, as at the application's start.
        const juce::ScopedJuceInitialiser_GUI framework;
        kestrane::analytics::prepareCrashLog (juce::File (juce::String::fromUTF8 (argv[1])),
                                              kestrane::analytics::SystemDescription::ofThisSystem ("1.6.0"));
    }

    kestrane::analytics::installCrashHandler (kestrane::analytics::writeCrashLog);

    if (mode == "segv")
        writeThroughNull();
    else if (mode == "abort")
        std::abort();
    else if (mode == "thread-segv")
        std::thread (writeThroughNull).join();
    else if (mode == "fpe")
        std::raise (SIGFPE);
    else if (mode == "stack-overflow")
        return static_cast<int> (recurse (endlessDepth));

    return 3; // not crashed
}
