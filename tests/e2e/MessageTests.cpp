/*
 * Pins the text side of the remote control without a window or a connection: the port option,
 * requests, replies, events and key presses. Most cases feed literal text to a parser and compare
 * the parsed value, while replies and events are built, written as JSON and parsed again. Where
 * GENERATE is used, Catch runs the test case once for each row, and CAPTURE names the row that
 * failed. One case drives a whole test centre, to show that it ignores requests when no port was
 * given.
 */
#include "kestrane/e2e/ComponentSearch.h"
#include "kestrane/e2e/Messages.h"
#include "kestrane/e2e/TestCentre.h"

#include <catch2/catch.hpp>

using namespace kestrane::e2e;

TEST_CASE ("The port option takes the first parameter with a port from 0 to 65535")
{
    struct Case
    {
        juce::StringArray parameters;
        std::optional<int> port;
    };

    // An unusable port does not end the search: with 70000 and then 4001, the result is 4001. Text
    // without digits, such as "abc", counts as port 0 and not as a missing option, and "4001x"
    // keeps its leading digits.
    const auto c = GENERATE (values<Case> ({
        { {}, std::nullopt },
        { { "--locale", "de" }, std::nullopt },
        { { "--e2e-test-port=4001" }, 4001 },
        { { "--e2e-test-port=70000", "--e2e-test-port=4001" }, 4001 },
        { { "--e2e-test-port=65535" }, 65535 },
        { { "--e2e-test-port=65536" }, std::nullopt },
        { { "--e2e-test-port=abc" }, 0 },
        { { "--e2e-test-port=-4001" }, 4001 },
        { { "--e2e-test-port= -5" }, std::nullopt },
        { { "--e2e-test-port=99999999999" }, std::nullopt },
        { { "--e2e-test-port=4001x" }, 4001 },
        { { "--E2E-TEST-PORT=4001" }, std::nullopt },
        // Leading digits belong to the port even where the option's text holds them.
        { { "--e2e-test-port=2000" }, 2000 },
        { { "--e2e-test-port=22" }, 22 },
    }));

    CAPTURE (c.parameters.joinIntoString (" "));
    CHECK (findTestPortOption (c.parameters) == c.port);
}

TEST_CASE ("Without the port option the centre stays off and asks no handler")
{
    // Answers whatever command it is given, so a count of 0 can only mean that it was never asked.
    struct CountingHandler : CommandHandler
    {
        std::optional<Response> handle (const Command&) override
        {
            ++calls;
            return Response::success();
        }
        int calls = 0;
    } handler;

    auto centre = E2ETestCentre::create (false, { "--locale", "fr" });
    centre->addCommandHandler (&handler);
    const juce::String request { R"({"type":"x","uuid":"6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b"})" };
    // The byte count leaves out the terminating zero, so the centre gets exactly the JSON text.
    // The request itself is well formed, so only the missing port can keep it from the handler.
    centre->handleMessage (juce::MemoryBlock (request.toRawUTF8(), request.getNumBytesAsUTF8()));
    CHECK_FALSE (centre->isEnabled());
    CHECK (handler.calls == 0);
    // The centre was given a plain pointer to the handler, so it is taken back before either goes
    // out of scope.
    centre->removeCommandHandler (&handler);
}

TEST_CASE ("Requests parse from JSON and read their arguments as text")
{
    // The unknown key "extra" must not make the request invalid.
    const auto command = Command::parse (
        R"({"type":"set-slider-value","uuid":"6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b","extra":1,
            "args":{"value":2,"flag":true,"text":"2","real":2.5}})");
    REQUIRE (command.isValid());
    CHECK (command.getType() == "set-slider-value");
    CHECK (command.getUuid().toDashedString() == "6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b");
    // The number 2 and the text "2" read the same as text; a true flag reads as "1", and a missing
    // argument as empty text.
    CHECK (command.getArgument ("value") == command.getArgument ("text"));
    CHECK (command.getArgument ("flag") == "1");
    CHECK (command.getArgument ("real") == "2.5");
    CHECK (command.getArgument ("missing").isEmpty());
    // The var form keeps the JSON type that the text form loses.
    CHECK (command.getArgumentVar ("value").isInt());

    // In turn: empty text, text that is not JSON, an array, a missing type, an empty type, a
    // missing uuid and the null uuid. Each one alone has to make the request invalid.
    const auto invalid = GENERATE (as<juce::String> {}, "", "not json", "[1,2]", R"({"uuid":"6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b"})", R"({"type":"","uuid":"6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b"})", R"({"type":"quit"})", R"({"type":"quit","uuid":"00000000-0000-0000-0000-000000000000"})");
    CAPTURE (invalid);
    CHECK_FALSE (Command::parse (invalid).isValid());
}

TEST_CASE ("Replies and events have their JSON form and log text")
{
    const juce::Uuid uuid ("6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b");

    SECTION ("a success without data has only type, uuid and success")
    {
        const auto json = juce::JSON::parse (Response::success().withUuid (uuid).toJson());
        auto* object = json.getDynamicObject();
        REQUIRE (object != nullptr);
        // Three properties in all means that neither "error" nor "data" is written, not even as an
        // empty value.
        CHECK (object->getProperties().size() == 3);
        CHECK (json["type"] == "response");
        CHECK (json["uuid"] == "6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b");
        CHECK (json["success"] == juce::var (true));
    }

    SECTION ("a failure carries its error, data in key order, a later value replacing an earlier one")
    {
        // The keys are added as b, a, b: the output has a before b, and b holds 3 and not 2.
        const auto response = Response::failure ("broken").with ("b", 2).with ("a", "x").with ("b", 3);
        CHECK_FALSE (response.wasSuccessful());
        CHECK (response.toString() == "Success: false\r\nError: broken\r\na: x\r\nb: 3\r\n");

        const auto json = juce::JSON::parse (response.toJson());
        CHECK (json["success"] == juce::var (false));
        CHECK (json["error"] == "broken");
        // The framework's property set keeps the order in which properties were added, so reading
        // by index shows the order in the JSON text.
        const auto& data = json["data"].getDynamicObject()->getProperties();
        REQUIRE (data.size() == 2);
        CHECK (data.getName (0).toString() == "a");
        CHECK (data.getValueAt (1) == juce::var (3));
    }

    SECTION ("an empty failure text becomes the framework's")
    {
        CHECK (Response::failure ({}).getError() == "Unknown Error");
    }

    SECTION ("events")
    {
        const auto json = juce::JSON::parse (Event { "device-added", { { "serial", "virtual-1" } } }.toJson());
        CHECK (json["type"] == "event");
        CHECK (json["name"] == "device-added");
        CHECK (json["data"]["serial"] == "virtual-1");
        // An event with no values leaves the "data" property out altogether.
        CHECK_FALSE (juce::JSON::parse (Event { "tick", {} }.toJson()).hasProperty ("data"));
    }

    SECTION ("command log text")
    {
        const auto command = Command::parse (R"({"type":"quit","uuid":"6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b"})");
        // Only the start is compared, so the form in which empty arguments are printed stays open.
        CHECK (command.toString().startsWith ("Type: quit\r\nArgs: "));
    }
}

TEST_CASE ("Key presses come from key names or a character, modifiers from words")
{
    using K = juce::KeyPress;
    struct Case
    {
        const char* text;
        int code;
    };
    // Names match with their case: "F5" is the function key, while "f5" is no name and falls back
    // to its first character, 'f'. "Space" gives 'S' in the same way.
    const auto c = GENERATE (values<Case> ({
        { "F5", K::F5Key },
        { "F35", K::F35Key },
        { "f5", 'f' },
        { "A", 'A' },
        { "page-up", K::pageUpKey },
        { "num-pad-7", K::numberPad7 },
        { "num-pad-decimal-point", K::numberPadDecimalPoint },
        { "rewind", K::rewindKey },
        { "Space", 'S' },
        { "\xc4\x80", 0 }, // U+0100: only the low eight bits remain
    }));
    CAPTURE (c.text);
    // The text has to be decoded as UTF-8 so that the two bytes of the last row become one
    // character, U+0100, whose low eight bits are 0.
    CHECK (keyCodeFromText (juce::String::fromUTF8 (c.text)) == c.code);
}

TEST_CASE ("Modifier words are found anywhere in the text, in lower case only")
{
    struct ModifierCase
    {
        const char* text;
        int flags;
    };
    // The flags add up as bits, shift 1, control 2 and alt 4, so "shift+control" is 3 and all
    // three words give 7. Neither the separator nor the order of the words matters.
    const auto m = GENERATE (values<ModifierCase> ({
        { "", 0 },
        { "shift", 1 },
        { "shift+control", 3 },
        { "alt", 4 },
        { "Shift", 0 },
        { "control alt shift", 7 },
    }));
    CAPTURE (m.text);
    CHECK (modifierFlagsFromText (m.text) == m.flags);
}

TEST_CASE ("A built key press carries no text character")
{
    using K = juce::KeyPress;
    // The first argument names the key and the second holds the modifier words.
    const auto key = keyPressFromArguments ("return", "control");
    CHECK (key.getKeyCode() == K::returnKey);
    CHECK (key.getModifiers().isCtrlDown());
    CHECK (key.getTextCharacter() == 0);
}
