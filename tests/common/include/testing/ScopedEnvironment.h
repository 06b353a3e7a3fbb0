#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testing
{
/** Sets an environment variable (or removes it, given no value) while it lives, then puts back
    what was there. The environment is the process's: only the test's own thread may use one. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToUse, const std::optional<juce::String>& value)
        : name (nameToUse)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        if (value)
            ::setenv (name, value->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};
} // namespace testing
