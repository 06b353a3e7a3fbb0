#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace kestrane::e2e
{
/** Data carried by a reply or an event, in ascending key order. */
using DataMap = std::map<juce::String, juce::var>;

/** One request of the test fixture: its type, the uuid echoed in the reply and its arguments. */
class Command
{
public:
    Command() = default;
    Command (juce::String type, juce::Uuid uuid, juce::var args);

    /** Deeper nesting than any request needs; the framework's parser recurses once per level,
        so text nested deeper is refused before it runs. */
    static constexpr int maximumNesting = 256;

    /** Reads a request's JSON text; text that is not JSON, nested deeper than
        `maximumNesting`, or held in bytes that are not strict UTF-8 (the nesting guard counts
        bytes, the parser reads characters) gives an empty, invalid command. Where the text is
        refused before the parser runs, `whyRefused` (when given) says why. */
    static Command parse (const juce::String& json, juce::String* whyRefused = nullptr);

    /** The same for a frame's payload: UTF-8 text of exactly its length; bytes that are not
        strict UTF-8 give an invalid command too. */
    static Command parse (const juce::MemoryBlock& payload, juce::String* whyRefused = nullptr);

    /** A command is dispatched only with a type and a non-null uuid. */
    bool isValid() const;

    juce::String getType() const
    {
        return type;
    }
    juce::Uuid getUuid() const
    {
        return uuid;
    }
    const juce::var& getArgs() const
    {
        return args;
    }

    /** The argument's text; empty when absent. Numbers and booleans read as their text. */
    juce::String getArgument (const juce::String& name) const;
    juce::var getArgumentVar (const juce::String& name) const;

    /** The text written to the log when the centre is verbose. */
    juce::String toString() const;

private:
    juce::String type;
    juce::Uuid uuid = juce::Uuid::null();
    juce::var args;
};

/** One reply: ok or failed with an error text, plus named data. The centre sets the uuid. */
class Response
{
public:
    static Response success();
    /** A failed reply; an empty text becomes "Unknown Error". */
    static Response failure (const juce::String& error);

    Response with (const juce::String& key, const juce::var& value) const;
    Response withUuid (const juce::Uuid& newUuid) const;

    bool wasSuccessful() const
    {
        return result.wasOk();
    }
    juce::String getError() const
    {
        return result.getErrorMessage();
    }
    const juce::Uuid& getUuid() const
    {
        return uuid;
    }
    const DataMap& getData() const
    {
        return data;
    }

    juce::String toJson() const;
    juce::String toString() const;

private:
    explicit Response (juce::Result r)
        : result (std::move (r))
    {
    }

    juce::Uuid uuid = juce::Uuid::null();
    juce::Result result = juce::Result::ok();
    DataMap data;
};

/** An unsolicited notice to the fixture. */
struct Event
{
    juce::String name;
    DataMap data;

    juce::String toJson() const;
};
} // namespace kestrane::e2e
