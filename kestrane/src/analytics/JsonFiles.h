/*
 * Reads and writes whole JSON files as juce::var and takes typed values out of them. When the file
 * is missing or its parse fails, the value in the Document stays void, and the getters answer a
 * void value with their fallback or an empty result. A caller that must tell damage from absence
 * has to look at the Document's result.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace kestrane::analytics::json
{
struct Document
{
    juce::var value;
    juce::Result result = juce::Result::ok();
};

/** A missing or empty file is an empty document, not an error. */
inline Document readFile (const juce::File& file)
{
    Document document;
    const auto text = file.existsAsFile() ? file.loadFileAsString() : juce::String();

    if (text.isNotEmpty())
        document.result = juce::JSON::parse (text, document.value);

    return document;
}

inline juce::Result writeToFile (const juce::var& value, const juce::File& file)
{
    const auto text = juce::JSON::toString (value, false, 15);
    return file.replaceWithText (text, false, false, "\r\n") ? juce::Result::ok()
                                                             : juce::Result::fail ("Failed to write Json to disk at path " + file.getFullPathName());
}

inline juce::String getString (const juce::var& object, const char* name)
{
    const auto value = object.getProperty (name, {});
    return value.isVoid() ? juce::String() : value.toString();
}

inline int getInt (const juce::var& object, const char* name, int fallback)
{
    // Absent and JSON null both come out void and take the fallback. Text converts: "12" gives 12,
    // and "abc" gives 0, not the fallback.
    const auto value = object.getProperty (name, {});
    return value.isVoid() ? fallback : static_cast<int> (value);
}

inline juce::int64 getInt64 (const juce::var& object, const char* name, juce::int64 fallback)
{
    const auto value = object.getProperty (name, {});
    return value.isVoid() ? fallback : static_cast<juce::int64> (value);
}

inline juce::Array<juce::var> getArray (const juce::var& object, const char* name)
{
    // The temporary var dies with this condition, but the array is reference counted and object
    // still holds it during the copy.
    if (auto* array = object.getProperty (name, {}).getArray())
        return *array;

    return {};
}

/** A damaged file is moved out of the way, not deleted: nothing reads it again, nothing is lost. */
inline void setAside (const juce::File& file)
{
    file.moveFileTo (file.getSiblingFile (file.getFileName() + ".damaged"));
}
} // namespace kestrane::analytics::json
