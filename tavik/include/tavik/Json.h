#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace tavik
{
/** True for a JSON object only. juce::var::isObject() also holds for arrays, which metadata
    readers must not take for objects. */
inline bool isJsonObject (const juce::var& value) noexcept
{
    return value.getDynamicObject() != nullptr;
}

/** The one JSON value the text holds (any kind, not only an object or a list), or none when
    the text is no JSON, its bytes are not strict UTF-8, or anything but white space follows
    the value. JUCE's own parser stops after the first value and would take "1 garbage" for 1. */
std::optional<juce::var> parseJsonValue (std::string_view text);
} // namespace tavik
