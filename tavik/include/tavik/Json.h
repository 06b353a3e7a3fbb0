#pragma once

#include <juce_core/juce_core.h>

namespace tavik
{
/** True for a JSON object only. juce::var::isObject() also holds for arrays, which metadata
    readers must not take for objects. */
inline bool isJsonObject (const juce::var& value) noexcept
{
    return value.getDynamicObject() != nullptr;
}
} // namespace tavik
