/*
 * Translates between the JSON text of the remote control and its commands, responses and events.
 * Incoming bytes are decoded as UTF-8, checked for strictness and nesting, and only then parsed; a
 * payload that fails on the way yields a default Command, so callers must ask isValid() before
 * using the result. Responses and events travel the other way, built as dynamic objects and
 * written out by toJsonText().
 */
#include "kestrane/e2e/Messages.h"

#include "kestrane/text/StrictText.h"

#include <utils/Nesting.h>

namespace kestrane::e2e
{
namespace
{
    constexpr int jsonDecimalPlaces = 15;

    juce::String toJsonText (const juce::var& value)
    {
        return juce::JSON::toString (value, false, jsonDecimalPlaces);
    }

    juce::var dataToObject (const DataMap& data)
    {
        // The var returned below takes over this reference-counted object, which is freed with the
        // last var that refers to it.
        auto* object = new juce::DynamicObject();
        for (const auto& [key, value] : data)
            object->setProperty (key, value);
        return juce::var (object);
    }
} // namespace

Command::Command (juce::String t, juce::Uuid u, juce::var a)
    : type (std::move (t))
    , uuid (u)
    , args (std::move (a))
{
}

Command Command::parse (const juce::String& json, juce::String* whyRefused)
{
    const auto refuse = [whyRefused] (const juce::String& why) {
        if (whyRefused != nullptr)
            *whyRefused = why;

        return Command();
    };

    if (const auto strict = checkStrictText (json); strict.failed())
        return refuse (strict.getErrorMessage());

    // Measured before parsing, because the JSON parser recurses for each level and deep text could
    // exhaust the stack.
    if (utils::jsonNestsDeeperThan ({ json.toRawUTF8(), json.getNumBytesAsUTF8() }, maximumNesting))
        return refuse ("nested deeper than " + juce::String (maximumNesting) + " levels");

    const auto parsed = juce::JSON::parse (json);
    // Text that is not JSON ends here with whyRefused left as it was.
    if (parsed.isVoid())
        return {};

    // A value that is no object, such as a bare number, has no properties: type and uuid come out
    // empty and the command is invalid.
    const auto uuidText = parsed.getProperty ("uuid", {}).toString();
    return { parsed.getProperty ("type", {}).toString(),
             uuidText.isEmpty() ? juce::Uuid::null() : juce::Uuid (uuidText),
             parsed.getProperty ("args", {}) };
}

Command Command::parse (const juce::MemoryBlock& payload, juce::String* whyRefused)
{
    // Bytes that are not UTF-8 are no JSON text either.
    auto decoded = decodeUtf8 (payload.getData(), payload.getSize());

    if (! decoded.wasOk())
    {
        if (whyRefused != nullptr)
            *whyRefused = decoded.problem;

        return {};
    }

    return parse (decoded.text, whyRefused);
}

bool Command::isValid() const
{
    // The uuid is required as well, since a response is matched to its command by it.
    return type.isNotEmpty() && ! uuid.isNull();
}

juce::String Command::getArgument (const juce::String& name) const
{
    // Other types are converted, so the number 5 gives "5". A missing argument gives an empty
    // string; getArgumentVar() returns a void var for it instead.
    return getArgumentVar (name).toString();
}

juce::var Command::getArgumentVar (const juce::String& name) const
{
    return args.getProperty (name, {});
}

juce::String Command::toString() const
{
    return "Type: " + type + "\r\n" + "Args: " + toJsonText (args) + "\r\n";
}

Response Response::success()
{
    return Response (juce::Result::ok());
}

Response Response::failure (const juce::String& error)
{
    return Response (juce::Result::fail (error));
}

Response Response::with (const juce::String& key, const juce::var& value) const
{
    // Works on a copy, so calls can be chained and the original stays unchanged. A key set twice
    // keeps the later value.
    auto copy = *this;
    copy.data[key] = value;
    return copy;
}

Response Response::withUuid (const juce::Uuid& newUuid) const
{
    auto copy = *this;
    copy.uuid = newUuid;
    return copy;
}

juce::String Response::toJson() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", "response");
    object->setProperty ("uuid", uuid.toDashedString());
    object->setProperty ("success", result.wasOk());
    // A successful result has no message, so "error" appears only in failures.
    if (result.getErrorMessage().isNotEmpty())
        object->setProperty ("error", result.getErrorMessage());
    if (! data.empty())
        object->setProperty ("data", dataToObject (data));
    return toJsonText (juce::var (object));
}

juce::String Response::toString() const
{
    juce::String text;
    text << "Success: " << (result.wasOk() ? "true" : "false") << "\r\n";
    if (result.failed())
        text << "Error: " << result.getErrorMessage() << "\r\n";
    for (const auto& [key, value] : data)
        text << key << ": " << value.toString() << "\r\n";
    return text;
}

juce::String Event::toJson() const
{
    // Carries no uuid, as an event answers no command.
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", "event");
    object->setProperty ("name", name);
    if (! data.empty())
        object->setProperty ("data", dataToObject (data));
    return toJsonText (juce::var (object));
}
} // namespace kestrane::e2e
