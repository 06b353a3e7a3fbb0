#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace benchui
{
/** What a program run under callgrind left: its output, and the instruction count of each dump
    its client requests made, by the name the request gave it, in the order they were made. */
struct CallgrindRun
{
    juce::String output;
    std::map<juce::String, std::vector<double>> counts;
};

/** Runs the command under callgrind, its dumps in a temporary folder of its own (deleted after),
    reading the streams asked for (juce::ChildProcess flags). Reports on stderr and gives
    nothing when valgrind cannot start or the run fails. */
std::optional<CallgrindRun> runUnderCallgrind (const juce::StringArray& command, int streamFlags, const char* folderPrefix);
} // namespace benchui
