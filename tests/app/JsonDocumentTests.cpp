/*
 * Checks how JsonDocument parses text and files, and how its static helpers read and write
 * properties of a juce::var. A document carries two independent things, the result of the last
 * parse and the last good JSON, and many checks look at both because one can change without the
 * other. Expected values are built with JUCE's own parser, or compared as single-line JSON text,
 * which also fixes the property order. Cases that need files work in a temporary folder.
 */
#include "CapturedLog.h"
#include "TemporaryFolder.h"

#include <kestrane/data/JsonDocument.h>

#include <catch2/catch.hpp>

#include <memory>
#include <sys/stat.h>

using apptest::CapturedLog;
using kestrane::JsonDocument;

namespace
{
// Builds inputs without going through the class under test. JUCE returns a void var for malformed
// text, so a typo in a literal shows up as a missing value rather than an error.
juce::var parsed (const juce::String& json)
{
    return juce::JSON::parse (json);
}
} // namespace

TEST_CASE ("A default JsonDocument has no document and has parsed nothing")
{
    const JsonDocument document;

    // Not yet parsed counts as a failure, unlike blank text, which parses successfully and yields
    // no document.
    CHECK_FALSE (document.wasOk());
    CHECK (document.getResult().getErrorMessage() == "No document parsed");
    CHECK_FALSE (document.hasDocument());
}

TEST_CASE ("JsonDocument parses text and keeps its document when a parse fails")
{
    struct Case
    {
        const char* text;
        bool ok;
        bool hasDocument;
        const char* errorContains;
    };

    // Three outcomes are covered: a document, success without one for blank text, and an error. A
    // bare 42 is an error because the top level has to be an object or an array.
    const auto [text, ok, hasDocument, errorContains] = GENERATE (values<Case> ({
        { "{\"a\": 1}", true, true, "" },
        { "[1, 2]", true, true, "" },
        { "", true, false, "" },
        { " \r\n\t", true, false, "" },
        { "not json", false, false, "Expected '{' or '['" },
        { "42", false, false, "Expected '{' or '['" },
        { "{\"a\": ", false, false, "" },
    }));

    CAPTURE (text);
    JsonDocument document;
    const auto result = document.parse (text);

    CHECK (result.wasOk() == ok);
    CHECK (document.wasOk() == ok);
    CHECK (document.hasDocument() == hasDocument);
    // The returned result and the one stored in the document have to agree.
    CHECK (document.getResult().getErrorMessage() == result.getErrorMessage());
    CHECK (result.getErrorMessage().contains (errorContains));

    if (! ok)
    {
        CHECK (result.getErrorMessage().isNotEmpty());

        // A second document that already holds JSON shows that a failed parse replaces only the
        // result, never the earlier content.
        JsonDocument previous (parsed ("{\"kept\": true}"));
        CHECK_FALSE (previous.parse (text).wasOk());
        CHECK (previous.toString (true) == "{\"kept\": true}");
    }
}

TEST_CASE ("JsonDocument read from a file")
{
    apptest::TemporaryFolder folder;
    // This only names a path. The file does not exist until a section writes it, and the first
    // section relies on that.
    const auto file = folder.getFile().getChildFile ("events.json");

    SECTION ("missing, empty or a folder: no document, and no error")
    {
        const auto subfolder = folder.getFile().getChildFile ("Analytics");
        REQUIRE (subfolder.createDirectory());
        const auto empty = folder.getFile().getChildFile ("empty.json");
        REQUIRE (empty.create());

        for (const auto& source : { file, empty, subfolder })
        {
            const JsonDocument document (source);
            CAPTURE (source.getFullPathName());
            // A source with nothing to read is a success, so wasOk() alone does not tell a caller
            // that there is a document to use.
            CHECK (document.wasOk());
            CHECK_FALSE (document.hasDocument());
        }
    }

    SECTION ("with JSON")
    {
        REQUIRE (file.replaceWithText ("{\"events\": [1, 2]}"));
        const JsonDocument document (file);

        CHECK (document.wasOk());
        CHECK (JsonDocument::getArray (document.getDocument(), "events").size() == 2);
    }

    SECTION ("damaged")
    {
        // The text is cut off before the array and the object close. As nothing was loaded
        // earlier, no document remains to fall back on.
        REQUIRE (file.replaceWithText ("{\"events\": [1, 2"));
        const JsonDocument document (file);

        CHECK_FALSE (document.wasOk());
        CHECK_FALSE (document.hasDocument());
    }
}

TEST_CASE ("JsonDocument's document can be given and replaced without touching the result")
{
    JsonDocument given (parsed ("{\"a\": 1}"));
    // A document built from a var counts as parsed successfully, unlike a default one.
    CHECK (given.wasOk());
    CHECK (given.hasDocument());

    JsonDocument failed;
    failed.parse ("nonsense");
    // Supplying a document does not clear the earlier failure, so a failed result and a usable
    // document can exist side by side.
    failed.setDocument (given.getDocument());
    CHECK_FALSE (failed.wasOk());
    CHECK (failed.toString (true) == "{\"a\": 1}");
}

TEST_CASE ("JsonDocument's typed getters give the default unless the property holds a value")
{
    // One property for each kind of value, so that the conversions and the defaults below can be
    // compared on the same object.
    const auto object = parsed (R"({"void": null, "text": "12", "number": 3.9, "big": 1099511627776,
                                    "flag": true, "name": "Orbisel", "list": [1, "two"], "object": {}})");

    // An explicit null is treated like a missing property, which is why both give the default
    // further down.
    CHECK_FALSE (JsonDocument::hasValue (object, "void"));
    CHECK_FALSE (JsonDocument::hasValue (object, "missing"));
    CHECK (JsonDocument::hasValue (object, "text"));

    CHECK (JsonDocument::getInt (object, "void", 7) == 7);
    CHECK (JsonDocument::getInt (object, "missing", 7) == 7);
    // Present values are converted, not rejected: the text "12" gives 12, 3.9 is truncated to 3
    // and true gives 1.
    CHECK (JsonDocument::getInt (object, "text", 7) == 12);
    CHECK (JsonDocument::getInt (object, "number", 7) == 3);
    CHECK (JsonDocument::getInt (object, "flag", 7) == 1);
    // An array has no named properties, so the default is returned instead of an error.
    CHECK (JsonDocument::getInt (parsed ("[1]"), "text", 7) == 7);

    // The value is 2 to the power of 40, too large for 32 bits, so it survives only if the whole
    // path is 64-bit.
    CHECK (JsonDocument::getInt64 (object, "big", -1) == (juce::int64 (1) << 40));
    CHECK (JsonDocument::getInt64 (object, "missing", -1) == -1);

    CHECK (JsonDocument::getString (object, "name", "none") == "Orbisel");
    CHECK (JsonDocument::getString (object, "number") == "3.9");
    CHECK (JsonDocument::getString (object, "void", "none") == "none");
    CHECK (JsonDocument::getString (juce::var(), "name", "none") == "none");
}

TEST_CASE ("JsonDocument::getArray copies an array and logs a property of another kind")
{
    const auto object = parsed (R"({"list": [1, "two"], "text": "abc"})");
    CapturedLog log;

    auto list = JsonDocument::getArray (object, "list");
    REQUIRE (list.size() == 2);
    CHECK (list[1] == juce::var ("two"));
    // Clearing the returned array must not reach the object. The next check reads the property
    // again and still finds two items.
    list.clear();
    CHECK (JsonDocument::getArray (object, "list").size() == 2);

    CHECK (JsonDocument::getArray (object, "missing").isEmpty());
    // A missing property is normal and leaves no log line; only a property of the wrong kind does.
    CHECK (log.lines.isEmpty());

    CHECK (JsonDocument::getArray (object, "text").isEmpty());
    CHECK (log.lines == juce::StringArray { "ERROR: Json doesn't have array property (or couldnt convert from) named text" });
}

TEST_CASE ("JsonDocument::setProperty makes an object and keeps the order of first setting")
{
    SECTION ("anything but an object is replaced by an object with the one property")
    {
        // Taken by value because setProperty changes its argument and the elements of an
        // initialiser list are const.
        for (auto start : { juce::var(), juce::var (parsed ("[1, 2]")), juce::var ("text"), juce::var (5) })
        {
            CAPTURE (juce::JSON::toString (start, true));
            JsonDocument::setProperty (start, "a", 1);
            CHECK (juce::JSON::toString (start, true) == "{\"a\": 1}");
        }
    }

    SECTION ("every value type, chained, replaced in place")
    {
        juce::var object;
        // The innermost call runs first and turns the void var into an object. Each call returns
        // that object for the next, giving the order flag, count, timestamp.
        JsonDocument::setProperty (
            JsonDocument::setProperty (
                JsonDocument::setProperty (object, "flag", true),
                "count",
                2),
            "timestamp",
            juce::int64 (1700000000000));
        JsonDocument::setProperty (object, "ratio", 0.25);
        JsonDocument::setProperty (object, "name", juce::String ("Host"));
        JsonDocument::setProperty (object, "literal", "Guest");
        JsonDocument::setProperty (object, "list", juce::Array<juce::var> { 1, "two" });
        JsonDocument::setProperty (object, "nested", parsed ("{\"x\": null}"));
        // Setting an existing name keeps its place: count becomes 3 but stays second instead of
        // moving to the end.
        JsonDocument::setProperty (object, "count", 3);

        CHECK (juce::JSON::toString (object, true)
               == R"({"flag": true, "count": 3, "timestamp": 1700000000000, "ratio": 0.25, "name": "Host", )"
                  R"("literal": "Guest", "list": [1, "two"], "nested": {"x": null}})");
        // A string literal converts to bool more readily than to a class type, so a missing
        // overload would store true here.
        CHECK (object["literal"].isString());
    }

    SECTION ("an object shared with a document is changed in place")
    {
        JsonDocument document (parsed ("{\"a\": 1}"));
        // Copying a var that holds an object shares the object, so a property set through this
        // copy appears in the document too.
        auto object = document.getDocument();
        JsonDocument::setProperty (object, "b", 2);
        CHECK (document.toString (true) == "{\"a\": 1, \"b\": 2}");
    }
}

TEST_CASE ("JSON nested deeper than the limit fails before the parser sees it; so does a file that is not a regular one")
{
    // Depth 3 gives "[[[]]]", which is valid JSON, so only the depth can make it fail.
    const auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };

    JsonDocument document (parsed ("{\"kept\": 1}"));
    // The limit is inclusive: 256 levels parse and 257 do not.
    CHECK (document.parse (nested (JsonDocument::maxNesting)).wasOk());

    const auto deep = document.parse (nested (JsonDocument::maxNesting + 1));
    CHECK (deep.getErrorMessage() == "The JSON nests deeper than 256 levels");
    CHECK (document.getDocument().isArray()); // the last good one

    apptest::TemporaryFolder folder;
    const auto fifo = folder.getFile().getChildFile ("events.json");
    // Opening a FIFO for reading normally blocks until a writer appears. The file type therefore
    // has to be checked before opening, or this case would hang.
    REQUIRE (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0);
    const JsonDocument fromFifo (fifo);
    CHECK (fromFifo.getResult().getErrorMessage() == "Could not read " + fifo.getFullPathName() + ": it is not a regular file");
    CHECK_FALSE (fromFifo.hasDocument());
}
