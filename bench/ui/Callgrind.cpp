/*
 * Runs a command under valgrind's callgrind tool and turns the dump files it leaves into counts
 * grouped by trigger name. The dumps go to a new temporary folder, which is read only after the
 * process has ended with exit code 0 and is deleted on every way out once it has been made.
 */
#include "Callgrind.h"

#include <algorithm>
#include <cstdio>

namespace benchui
{
namespace
{
    std::map<juce::String, std::vector<double>> readDumps (const juce::File& folder)
    {
        std::map<juce::String, std::vector<double>> counts;
        // The number at the end of each file name is compared as a number, so dump 10 comes after
        // dump 9; sorted as text it would come before dump 2.
        auto files = folder.findChildFiles (juce::File::findFiles, false, "callgrind.out*");

        // Dumps are numbered in the order they were made; the final one at exit is not a run.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileExtension().substring (1).getIntValue() < b.getFileExtension().substring (1).getIntValue(); });

        for (const auto& file : files)
        {
            juce::StringArray lines;
            file.readLines (lines);
            juce::String trigger;
            // Stays at -1 until a total is found, so a dump that counted 0 is still kept. A
            // "summary" line always sets it, a "totals" line only when nothing has been read yet.
            double total = -1;

            for (const auto& line : lines)
            {
                if (line.startsWith ("desc: Trigger: Client Request: "))
                    trigger = line.fromFirstOccurrenceOf ("Client Request: ", false, false).trim();
                else if (line.startsWith ("summary: ") || (total < 0 && line.startsWith ("totals: ")))
                    total = line.fromFirstOccurrenceOf (": ", false, false).trim().getDoubleValue();
            }

            // A dump without a client request's name has no key to go under and is left out.
            if (trigger.isNotEmpty() && total >= 0)
                counts[trigger].push_back (total);
        }

        return counts;
    }
} // namespace

std::optional<CallgrindRun> runUnderCallgrind (const juce::StringArray& command, int streamFlags, const char* folderPrefix)
{
    // This only picks an unused name; the folder itself is made by the next call.
    const auto folder = juce::File::createTempFile (folderPrefix);
    folder.createDirectory();

    juce::StringArray arguments { "valgrind", "--tool=callgrind", "--callgrind-out-file=" + folder.getChildFile ("callgrind.out").getFullPathName() };
    arguments.addArray (command);

    juce::ChildProcess valgrind;

    if (! valgrind.start (arguments, streamFlags))
    {
        folder.deleteRecursively();
        std::fprintf (stderr, "valgrind could not be started; install it (apt-get install valgrind)\n");
        return std::nullopt;
    }

    CallgrindRun run;
    // Reads until the program closes its output, which also keeps it from stalling on a full pipe.
    // The exit code is asked for afterwards, when the run is over.
    run.output = valgrind.readAllProcessOutput();

    if (valgrind.getExitCode() != 0)
    {
        folder.deleteRecursively();
        std::fprintf (stderr, "the run under callgrind failed:\n%s\n", run.output.toRawUTF8());
        return std::nullopt;
    }

    run.counts = readDumps (folder);
    folder.deleteRecursively();
    return run;
}
} // namespace benchui
