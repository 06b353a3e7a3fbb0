/*
 * Hands an optional JUCE string to ScopedVariable as UTF-8, or as null when empty, which removes
 * the variable.
 */
#pragma once

#include "ScopedVariable.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace testing
{
/** ScopedVariable with the framework's strings. */
class ScopedEnvironment : private ScopedVariable
{
public:
    ScopedEnvironment (const char* nameToUse, const std::optional<juce::String>& value)
        : ScopedVariable (nameToUse, value ? value->toRawUTF8() : nullptr)
    {
    }
};
} // namespace testing
