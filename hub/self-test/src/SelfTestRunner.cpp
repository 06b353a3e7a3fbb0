/*
 * Decides from the command line whether to run the built-in tests, and runs them through a Catch2
 * session. The arguments are rebuilt in the shape of an argv, turned into raw pointers, and the
 * session's result becomes the application's exit value.
 */
#include "orbisel/SelfTestRunner.h"

#include "testing/CatchSession.h"

namespace orbisel
{
bool isSelfTestRequested (const juce::StringArray& parameters)
{
    return parameters.contains (runTestsOption);
}

bool isSelfTestRequested()
{
    return isSelfTestRequested (juce::JUCEApplicationBase::getCommandLineParameterArray());
}

juce::StringArray makeSelfTestArguments (const juce::StringArray& parameters)
{
    juce::StringArray arguments;
    // The parameter array lacks the program name, which the test framework expects first.
    // Parameters "--run-tests", "[model]" thus become the path and "[model]".
    arguments.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());

    for (const auto& parameter : parameters)
        if (parameter != runTestsOption)
            arguments.add (parameter);

    return arguments;
}

juce::StringArray makeSelfTestArguments()
{
    return makeSelfTestArguments (juce::JUCEApplicationBase::getCommandLineParameterArray());
}

std::vector<const char*> toArgumentPointers (const juce::StringArray& arguments)
{
    std::vector<const char*> pointers;
    pointers.reserve (static_cast<size_t> (arguments.size()));

    // By reference, because the pointers lead into the strings' own storage; a copy made for each
    // pass would not keep them valid.
    for (const auto& argument : arguments)
        pointers.push_back (argument.toRawUTF8());

    return pointers;
}

void runSelfTests (juce::JUCEApplicationBase& application)
{
    // The arguments outlive the session: the framework keeps pointers into them.
    const auto arguments = makeSelfTestArguments();
    const auto pointers = toArgumentPointers (arguments);

    const auto result = testing::runCatchSession (static_cast<int> (pointers.size()), pointers.data());

    // Set before the request to quit, so that the result is in place when the application ends.
    application.setApplicationReturnValue (result);
    application.quit();
}
} // namespace orbisel
