#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testing
{
/** Sets an environment variable (or removes it, given no value) while it lives, then puts back
    what was there. The environment is the process's: only the test's own thread may use one. */
class ScopedVariable
{
public:
    ScopedVariable (const char* nameToUse, const char* value)
        : name (nameToUse)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};
} // namespace testing
