/*
 * Checks how a command line turns into a self-test run, using one table of parameter lists. Every
 * row goes through the three steps in order: isSelfTestRequested decides whether a run was asked
 * for, makeSelfTestArguments builds the list for the framework, and toArgumentPointers turns that
 * list into C strings. The argument list is built even for rows that select no run, so its
 * contents do not depend on the decision.
 */
#include "orbisel/SelfTestRunner.h"

#include <catch2/catch.hpp>

#include <cstring>

namespace
{
struct RunnerCase
{
    const char* what;
    juce::StringArray parameters;
    bool selectsTestRun;
    juce::StringArray handedOn; // what the framework sees after the executable's path
};

// The literal is split because a hex escape takes in every hex digit that follows it, so the f of
// the second half would otherwise become part of the last byte.
const juce::String nonAscii = juce::CharPointer_UTF8 ("Pr\xc3\xbc"
                                                      "fung");
} // namespace

TEST_CASE ("The self-test option selects the test run, and the framework sees the executable's path and every other parameter")
{
    // How a run ends with each of these lists (a rejected argument, the option twice) is
    // checked through the program itself: tests/runner/CMakeLists.txt.
    const std::vector<RunnerCase> cases {
        { "no parameters", {}, false, {} },
        { "the option alone", { "--run-tests" }, true, {} },
        { "the option among the framework's options", { "--reporter", "xml", "--run-tests", "[model]" }, true, { "--reporter", "xml", "[model]" } },
        { "the option twice", { "--run-tests", "--run-tests" }, true, {} },
        { "the option twice, apart", { "--run-tests", "--order", "rand", "--run-tests" }, true, { "--order", "rand" } },
        { "the option in capitals", { "--RUN-TESTS" }, false, { "--RUN-TESTS" } },
        { "the option with a value", { "--run-tests=1" }, false, { "--run-tests=1" } },
        { "the option inside a longer parameter", { "--run-tests-now", "x--run-tests" }, false, { "--run-tests-now", "x--run-tests" } },
        { "an argument the framework does not know", { "--run-tests", "--no-such-option" }, true, { "--no-such-option" } },
        { "a program path among the parameters", { "./OrbiselHub", "--run-tests" }, true, { "./OrbiselHub" } },
        { "a parameter outside ASCII", { "--run-tests", nonAscii }, true, { nonAscii } },
    };

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    REQUIRE (executable.existsAsFile());

    for (const auto& c : cases)
    {
        INFO (c.what << ": " << c.parameters.joinIntoString (" ").toStdString());

        CHECK (orbisel::isSelfTestRequested (c.parameters) == c.selectsTestRun);

        const auto arguments = orbisel::makeSelfTestArguments (c.parameters);
        REQUIRE (! arguments.isEmpty());
        CHECK (arguments[0] == executable.getFullPathName());
        CHECK (juce::File::isAbsolutePath (arguments[0]));

        // The executable's path differs between machines, so it is checked above and dropped from
        // a copy here. What is left must match in order too: both copies of a repeated option go,
        // and "--order", "rand" stays.
        juce::StringArray rest (arguments);
        rest.remove (0);
        CHECK (rest == c.handedOn);

        const auto pointers = orbisel::toArgumentPointers (arguments);
        REQUIRE (pointers.size() == static_cast<size_t> (arguments.size()));
        for (size_t i = 0; i < pointers.size(); ++i)
            CHECK (std::strcmp (pointers[i], arguments[static_cast<int> (i)].toRawUTF8()) == 0);
    }
}
