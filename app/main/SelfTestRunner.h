#pragma once

#include <juce_events/juce_events.h>

#include <vector>

namespace orbisel
{
/** True when one command-line parameter is exactly "--run-tests". */
bool isSelfTestRequested();

/** The executable's full path followed by the command-line parameters, every "--run-tests" removed. */
juce::StringArray makeSelfTestArguments();

/** Pointers to the UTF-8 texts of `arguments`, in order; valid while `arguments` lives unchanged. */
std::vector<const char*> toArgumentPointers (const juce::StringArray& arguments);

/** Runs the built-in test cases, makes their result the application's return value and quits. */
void runSelfTests (juce::JUCEApplicationBase& application);
} // namespace orbisel
