#pragma once

#include "kestrane/files/FileReplacement.h"
#include "kestrane/files/SettingsFile.h"

#include <juce_core/juce_core.h>

namespace kestrane
{
/** A JSON document (a juce::var, void when empty) with the result of its last parse, and typed
    accessors for the properties of any JSON object.

    Never throws on bad input: a parse error comes back as a failed result and keeps the
    previous document. A value type; use each object on one thread at a time. */
class JsonDocument
{
public:
    /** Digits after the decimal point in written numbers. */
    static constexpr int maximumDecimalPlaces = 15;

    /** No document, and the failed result "No document parsed". */
    JsonDocument();

    /** Arrays and objects nested deeper than this are refused before the parser runs. */
    static constexpr int maxNesting = maxSettingsNesting;

    /** Parses the whole file, read through readSettingsText: anything at the name that is not a
        regular file of at most `maxFileSize` bytes gives no document and a failed result. A
        missing file, a folder or an empty file give no document and an OK result: a file not
        written yet is not an error. */
    explicit JsonDocument (const juce::File& file, std::size_t maxFileSize = maxSettingsFileSize);

    /** The given document, with an OK result. */
    explicit JsonDocument (const juce::var& document);

    /** Parses the text; only a successful parse replaces the document. Text whose bytes are not
        strict UTF-8, or nested deeper than maxNesting, fails without being parsed. Either way the result replaces the stored one
        and is returned. */
    juce::Result parse (const juce::String& text);

    bool wasOk() const noexcept
    {
        return result.wasOk();
    }
    juce::Result getResult() const
    {
        return result;
    }

    juce::var getDocument() const
    {
        return document;
    }

    /** Replaces the document and leaves the stored result as it was. */
    void setDocument (const juce::var& newDocument)
    {
        document = newDocument;
    }

    bool hasDocument() const noexcept
    {
        return ! document.isVoid();
    }

    juce::String toString (bool allOnOneLine) const;

    /** Writes the document as multi-line JSON with "\r\n" line ends and no byte-order mark,
        replacing the file whole: a failed write leaves the old file as it was. On failure the
        message is "Failed to write Json to disk at path " and the file's full path. */
    juce::Result writeToFile (const juce::File& file) const;

    /** The same, with the step that moves the written file into place given. */
    juce::Result writeToFile (const juce::File& file, const FileRenamer& rename) const;

    //==============================================================================
    // Properties of a JSON object. Reading from anything but an object gives the default.

    /** The object has the property and it is not void. */
    static bool hasValue (const juce::var& object, const juce::String& name);

    static int getInt (const juce::var& object, const juce::String& name, int defaultValue = 0);
    static juce::int64 getInt64 (const juce::var& object, const juce::String& name, juce::int64 defaultValue = 0);
    static juce::String getString (const juce::var& object, const juce::String& name, const juce::String& defaultValue = {});

    /** A copy of the property's array: empty when the property is missing, and empty with an
        error logged when it is something other than an array. */
    static juce::Array<juce::var> getArray (const juce::var& object, const juce::String& name);

    /** Sets the property, at the end when it is new or in place when it exists (JSON text keeps
        the order of first setting). Anything that is not an object is first replaced by an
        empty object. Returns the object, so that calls can be chained. */
    static juce::var& setProperty (juce::var& object, const juce::String& name, bool value);
    static juce::var& setProperty (juce::var& object, const juce::String& name, int value);
    static juce::var& setProperty (juce::var& object, const juce::String& name, juce::int64 value);
    static juce::var& setProperty (juce::var& object, const juce::String& name, double value);
    static juce::var& setProperty (juce::var& object, const juce::String& name, const juce::String& value);
    static juce::var& setProperty (juce::var& object, const juce::String& name, const juce::Array<juce::var>& value);
    static juce::var& setProperty (juce::var& object, const juce::String& name, const juce::var& value);

    /** Text literals are strings (without this they would convert to bool). */
    static juce::var& setProperty (juce::var& object, const juce::String& name, const char* value);

private:
    juce::var document;
    juce::Result result;
};
} // namespace kestrane
