/*
 * Holds one JSON document together with the result of the last attempt to parse it, and offers
 * static helpers to read and set properties of any juce::var. Text passes a strictness check and a
 * nesting check before it reaches the framework's parser, and the document is replaced only when
 * the parse succeeds. Writing goes through replaceFileContent, with the rename step supplied by
 * the caller or defaulting to renameFile. The getters treat a missing property and JSON null
 * alike, except getArray, which logs the latter.
 */
#include "kestrane/data/JsonDocument.h"

#include "kestrane/files/SettingsFile.h"
#include "kestrane/text/StrictText.h"

#include <utils/Nesting.h>

namespace kestrane
{
// Starts as failed, so that an object that never parsed anything is not taken for one holding an
// empty document.
JsonDocument::JsonDocument()
    : result (juce::Result::fail ("No document parsed"))
{
}

JsonDocument::JsonDocument (const juce::File& file, std::size_t maxFileSize)
    : JsonDocument()
{
    const auto read = readSettingsText (file, maxFileSize);

    if (read.wasRefused())
        result = juce::Result::fail ("Could not read " + file.getFullPathName() + ": " + read.problem);
    else
        parse (read.text); // empty text for a missing file or a folder
}

JsonDocument::JsonDocument (const juce::var& documentToUse)
    : document (documentToUse)
    , result (juce::Result::ok())
{
}

// After a failure the document keeps what it held before, while the returned and stored result
// tells of the failure. The order of the checks matters: the nesting check relies on the strict
// one, and the parser on both.
juce::Result JsonDocument::parse (const juce::String& text)
{
    // The guard below counts bytes and the parser reads characters: they agree only on strict UTF-8.
    if (const auto strict = checkStrictText (text); strict.failed())
    {
        result = juce::Result::fail ("The JSON is " + strict.getErrorMessage());
        return result;
    }

    // The framework's parser recurses once per level: deep enough text would overflow the stack.
    if (utils::jsonNestsDeeperThan ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, maxNesting))
    {
        result = juce::Result::fail ("The JSON nests deeper than " + juce::String (maxNesting) + " levels");
        return result;
    }

    // Parsed into a local, so that document changes on success alone.
    juce::var parsed;
    result = juce::JSON::parse (text, parsed);

    if (result.wasOk())
        document = parsed;

    return result;
}

juce::String JsonDocument::toString (bool allOnOneLine) const
{
    return juce::JSON::toString (document, allOnOneLine, maximumDecimalPlaces);
}

juce::Result JsonDocument::writeToFile (const juce::File& file) const
{
    return writeToFile (file, renameFile);
}

juce::Result JsonDocument::writeToFile (const juce::File& file, const FileRenamer& rename) const
{
    const auto written = replaceFileContent (
        file,
        [this] (juce::OutputStream& stream) {
            // Must come before the write: the JSON writer takes its line ends from the stream.
            stream.setNewLineString ("\r\n");
            juce::JSON::writeToStream (stream, document, false, maximumDecimalPlaces);
        },
        rename);

    if (written.failed())
        return juce::Result::fail ("Failed to write Json to disk at path " + file.getFullPathName());

    return juce::Result::ok();
}

//==============================================================================
bool JsonDocument::hasValue (const juce::var& object, const juce::String& name)
{
    // A parsed JSON null is a void var: for {"count": null} the property exists, yet getInt
    // returns its default. A var that is not an object has no properties and ends in the default
    // too.
    return object.hasProperty (name) && ! object[juce::Identifier (name)].isVoid();
}

int JsonDocument::getInt (const juce::var& object, const juce::String& name, int defaultValue)
{
    return hasValue (object, name) ? static_cast<int> (object[juce::Identifier (name)]) : defaultValue;
}

juce::int64 JsonDocument::getInt64 (const juce::var& object, const juce::String& name, juce::int64 defaultValue)
{
    return hasValue (object, name) ? static_cast<juce::int64> (object[juce::Identifier (name)]) : defaultValue;
}

juce::String JsonDocument::getString (const juce::var& object, const juce::String& name, const juce::String& defaultValue)
{
    return hasValue (object, name) ? object[juce::Identifier (name)].toString() : defaultValue;
}

juce::Array<juce::var> JsonDocument::getArray (const juce::var& object, const juce::String& name)
{
    // A missing property is normal and passes silently. One that is present but not an array, null
    // included, gives the same empty array but leaves a line in the log.
    if (! object.hasProperty (name))
        return {};

    if (const auto* array = object[juce::Identifier (name)].getArray())
        return *array;

    juce::Logger::writeToLog ("ERROR: Json doesn't have array property (or couldnt convert from) named " + name);
    return {};
}

namespace
{
    juce::var& setVarProperty (juce::var& object, const juce::String& name, const juce::var& value)
    {
        // Anything that is not an object, be it void, a number or an array, is dropped here for a
        // new object.
        if (object.getDynamicObject() == nullptr)
            object = juce::var (new juce::DynamicObject());

        // Copies of a var share their DynamicObject, so a property set through one shows in the
        // others.
        object.getDynamicObject()->setProperty (name, value);
        return object;
    }
} // namespace

juce::var& JsonDocument::setProperty (juce::var& object, const juce::String& name, bool value)
{
    return setVarProperty (object, name, value);
}

juce::var& JsonDocument::setProperty (juce::var& object, const juce::String& name, int value)
{
    return setVarProperty (object, name, value);
}

// Without this overload a 64-bit argument would be ambiguous between bool, int and double.
juce::var& JsonDocument::setProperty (juce::var& object, const juce::String& name, juce::int64 value)
{
    return setVarProperty (object, name, value);
}

juce::var& JsonDocument::setProperty (juce::var& object, const juce::String& name, double value)
{
    return setVarProperty (object, name, value);
}

juce::var& JsonDocument::setProperty (juce::var& object, const juce::String& name, const juce::String& value)
{
    return setVarProperty (object, name, value);
}

juce::var& JsonDocument::setProperty (juce::var& object, const juce::String& name, const juce::Array<juce::var>& value)
{
    return setVarProperty (object, name, value);
}

juce::var& JsonDocument::setProperty (juce::var& object, const juce::String& name, const juce::var& value)
{
    return setVarProperty (object, name, value);
}

// Needed for string literals: a pointer converts to bool before it converts to juce::String or
// juce::var, so without this overload "on" would be stored as true.
juce::var& JsonDocument::setProperty (juce::var& object, const juce::String& name, const char* value)
{
    return setVarProperty (object, name, juce::String (value));
}
} // namespace kestrane
