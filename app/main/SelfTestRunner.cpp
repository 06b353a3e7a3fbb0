/*
 * Runs the test cases built into the application: the command line, without the option that asked
 * for them, goes to the Catch session, and the session's result becomes the exit code.
 */
#include "SelfTestRunner.h"

#include "testing/CatchSession.h"

namespace orbisel
{
namespace
{
    const juce::String runTestsOption { "--run-tests" };
}

bool isSelfTestRequested()
{
    return juce::JUCEApplicationBase::getCommandLineParameterArray().contains (runTestsOption);
}

// Removal walks from the last index down, so deleting an entry does not shift those still to be
// checked: {path, --run-tests, -s} becomes {path, -s}.
juce::StringArray makeSelfTestArguments()
{
    juce::StringArray arguments;
    arguments.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    arguments.addArray (juce::JUCEApplicationBase::getCommandLineParameterArray());

    // Index 0 is the executable's path, which is never the option itself.
    for (int i = arguments.size(); --i >= 1;)
        if (arguments[i] == runTestsOption)
            arguments.remove (i);

    return arguments;
}

std::vector<const char*> toArgumentPointers (const juce::StringArray& arguments)
{
    std::vector<const char*> pointers;
    pointers.reserve (static_cast<size_t> (arguments.size()));

    for (const auto& argument : arguments)
        pointers.push_back (argument.toRawUTF8());

    return pointers;
}

void runSelfTests (juce::JUCEApplicationBase& application)
{
    // The pointers refer to text owned by `arguments`, so this local must outlive the session.
    const auto arguments = makeSelfTestArguments();
    const auto pointers = toArgumentPointers (arguments);

    const auto result = testing::runCatchSession (static_cast<int> (pointers.size()), pointers.data());

    application.setApplicationReturnValue (result);
    application.quit();
}
} // namespace orbisel
