/*
 * Times child processes first, then compile commands, and prints medians and 99th percentiles for
 * both parts. For the first part it starts the look-up child in turn with and without the
 * look-ups, and each sample is the clock value the child prints less the one taken here before the
 * spawn. For the second part it takes two command lines from compile_commands.json, rewrites them
 * to write one temporary object, and runs each through the shell. A failed child or a source
 * missing from the database ends the program with 1.
 */
#include <bench/Program.h>
#include <bench/Statistics.h>

#include <juce_core/juce_core.h>

#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const char* const help = R"(resource-bench: finding the embedded resources, and building them.

Figures of the embedded resources:
 - process start to every translation found and read, in a new process each time (the
   program's pages are not yet touched; the file cache is warm after the first run, as it
   would be for a second start of the application), against starting a process that reads
   nothing;
 - assembling the resource object (the .incbin of every resource) against compiling one
   ordinary source file of the project, both with the build's own command lines.

It compiles with the build's own command lines, so it runs from its build tree only (about a
minute):
  <tree>/bench/resources/resource-bench
)";

long long monotonicNanoseconds()
{
    // CLOCK_MONOTONIC counts from the same point in every process of the machine, so the child's
    // reading can be subtracted from the parent's. A reading of 2 s and 5 ns gives 2000000005.
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<long long> (now.tv_sec) * 1000000000LL + now.tv_nsec;
}

/** Microseconds from just before the child is started to the clock it prints. */
double timeChild (bool baseline)
{
    int out[2];
    if (::pipe (out) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, out[0]);

    char program[] = KESTRANE_LOOKUP_CHILD;
    char flag[] = "--baseline";
    // Without the flag the first nullptr already ends the list, so the child sees no argument and
    // does the look-ups.
    char* argv[] = { program, baseline ? flag : nullptr, nullptr };

    pid_t child = 0;
    // Read before the spawn, so that creating the process and loading the program are part of the
    // sample.
    const auto start = monotonicNanoseconds();
    const auto spawned = posix_spawn (&child, program, &actions, nullptr, argv, environ);
    // The parent gives up its own write end before it reads: while that stayed open, a child that
    // ended without printing would leave the read waiting for ever.
    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);

    // The read leaves out the last byte, so the text stays zero-terminated for sscanf.
    char text[128] = {};
    const auto got = spawned == 0 ? ::read (out[0], text, sizeof (text) - 1) : -1;
    ::close (out[0]);

    int status = 0;
    // Waits even when nothing was read, so that the hundreds of children leave no zombies behind.
    if (spawned == 0)
        ::waitpid (child, &status, 0);

    long long end = 0;
    // A negative result marks failure, and main tests for it. The child exits with 1 when a
    // resource is not found. Only the first number it prints is parsed; the checksum after it is
    // ignored.
    if (got <= 0 || std::sscanf (text, "%lld", &end) != 1 || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1;

    return static_cast<double> (end - start) / 1000.0;
}

/** The build's command line for one source, writing its object to `output` and no dependency file. */
juce::String compileCommandFor (const juce::var& database, const juce::String& sourceSuffix, const juce::File& output)
{
    for (const auto& entry : *database.getArray())
    {
        // The first entry whose path ends with the suffix is used.
        if (! entry["file"].toString().endsWith (sourceSuffix))
            continue;

        juce::StringArray words;
        // The double quotes keep a quoted argument with spaces in one word, and they stay in the
        // word for the shell to read later.
        words.addTokens (entry["command"].toString(), " ", "\"");
        juce::StringArray command;

        for (int i = 0; i < words.size(); ++i)
        {
            const auto& word = words[i];

            // With the launcher gone each run really compiles; a cache hit would time only the
            // cache. The test is on the ending because the word may be a full path.
            if (word.endsWith ("ccache"))
                continue;
            // These options take the next word as their value, so both are dropped: "-MF a.d -o
            // a.o -c a.cpp" leaves "-c a.cpp".
            if (word == "-o" || word == "-MT" || word == "-MF")
            {
                ++i;
                continue;
            }
            if (word == "-MD")
                continue;

            command.add (word);
        }

        command.add ("-o");
        command.add (output.getFullPathName().quoted());
        // Relative paths in the command hold only from the entry's own directory, hence the cd in
        // front.
        return "cd " + entry["directory"].toString().quoted() + " && " + command.joinIntoString (" ");
    }

    return {};
}

bench::Figures timeCommand (const juce::String& command, int runs)
{
    std::vector<double> times;

    for (int i = 0; i < runs; ++i)
    {
        // The time includes the shell that std::system starts, for both commands alike.
        const auto start = bench::Clock::now();
        if (std::system (command.toRawUTF8()) != 0)
            return {};
        times.push_back (bench::millisecondsSince (start));
    }

    return bench::summarise (times);
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    constexpr int processRuns = 200;
    std::vector<double> lookups, baselines;

    for (int i = 0; i < processRuns; ++i)
    {
        // The two kinds alternate, so a change in the machine's load falls on both sets of
        // samples.
        lookups.push_back (timeChild (false));
        baselines.push_back (timeChild (true));

        if (lookups.back() < 0 || baselines.back() < 0)
        {
            std::fprintf (stderr, "the look-up child failed\n");
            return 1;
        }
    }

    const auto lookup = bench::summarise (lookups);
    const auto baseline = bench::summarise (baselines);
    std::printf ("process start to all 14 translations found and read (cold, new process each run, %d runs):\n", processRuns);
    std::printf ("  with look-ups:      median %8.1f us  p99 %8.1f us\n", lookup.median, lookup.p99);
    std::printf ("  process start only: median %8.1f us  p99 %8.1f us\n", baseline.median, baseline.p99);
    // Medians of 900 us and 600 us would print 300.0 us and a ratio of 1.50.
    std::printf ("  look-ups add about %.1f us (ratio %.2f)\n", lookup.median - baseline.median, lookup.median / baseline.median);

    const auto database = juce::JSON::parse (juce::File (KESTRANE_BUILD_DIR).getChildFile ("compile_commands.json"));
    const juce::TemporaryFile object (".o");
    const auto resourceCommand = compileCommandFor (database, "generated/EmbeddedResources.S", object.getFile());
    const auto ordinaryCommand = compileCommandFor (database, "app/src/Model.cpp", object.getFile());

    if (resourceCommand.isEmpty() || ordinaryCommand.isEmpty())
    {
        std::fprintf (stderr, "compile_commands.json lacks the resource object or app/src/Model.cpp\n");
        return 1;
    }

    constexpr int buildRuns = 5;
    const auto resource = timeCommand (resourceCommand, buildRuns);
    // Taken before the next command runs, because that one overwrites the same object file.
    const auto objectSize = object.getFile().getSize();
    const auto ordinary = timeCommand (ordinaryCommand, buildRuns);

    std::printf ("build time, %d runs each, without ccache:\n", buildRuns);
    std::printf ("  resource object (%.1f MB):  median %8.1f ms  p99 %8.1f ms\n", static_cast<double> (objectSize) / (1024.0 * 1024.0), resource.median, resource.p99);
    std::printf ("  app/src/Model.cpp:          median %8.1f ms  p99 %8.1f ms\n", ordinary.median, ordinary.p99);
    std::printf ("  resource object / ordinary source: %.3f\n", resource.median / ordinary.median);
    return 0;
}
