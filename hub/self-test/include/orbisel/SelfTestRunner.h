#pragma once

#include <juce_events/juce_events.h>

#include <vector>

namespace orbisel
{
/** The option that selects the self-test run; it counts only as a whole parameter, in this case. */
inline constexpr const char* runTestsOption = "--run-tests";

/** True when one of `parameters` is exactly "--run-tests". */
bool isSelfTestRequested (const juce::StringArray& parameters);

/** The same for the process's own command-line parameters. */
bool isSelfTestRequested();

/** What the test framework is given: the executable's full path, whatever the system passed
    as the program's name, followed by `parameters` with every "--run-tests" removed. */
juce::StringArray makeSelfTestArguments (const juce::StringArray& parameters);

/** The same for the process's own command-line parameters. */
juce::StringArray makeSelfTestArguments();

/** Pointers to the UTF-8 texts of `arguments`, in order; valid while `arguments` lives unchanged. */
std::vector<const char*> toArgumentPointers (const juce::StringArray& arguments);

/** Runs the built-in test cases on the message thread, makes their result the application's
    return value and asks it to quit. The result is 1 when the framework could not start, the
    framework's answer to the arguments when it rejects one (no case runs then), and otherwise
    the run's result. Catch2 allows one session per process, so this runs once. */
void runSelfTests (juce::JUCEApplicationBase& application);
} // namespace orbisel
