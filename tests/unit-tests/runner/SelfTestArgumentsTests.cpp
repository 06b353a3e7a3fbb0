/*
 * Checks, within a run started with the self-test option, how the process's arguments are rebuilt
 * for the test framework and exposed as pointers.
 */
#include <catch2/catch.hpp>

#include "SelfTestRunner.h"

TEST_CASE ("The test framework sees the executable's path first and never the self-test option")
{
    REQUIRE (orbisel::isSelfTestRequested());

    const auto arguments = orbisel::makeSelfTestArguments();
    REQUIRE (! arguments.isEmpty());
    CHECK (arguments[0] == juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    CHECK (! arguments.contains ("--run-tests"));
    // The path comes in and the option goes out, so two parameters still give two arguments.
    CHECK (arguments.size() == juce::JUCEApplicationBase::getCommandLineParameterArray().size());

    const auto pointers = orbisel::toArgumentPointers (arguments);
    REQUIRE (pointers.size() == static_cast<size_t> (arguments.size()));
    for (size_t i = 0; i < pointers.size(); ++i)
        CHECK (juce::String::fromUTF8 (pointers[i]) == arguments[static_cast<int> (i)]);
}
