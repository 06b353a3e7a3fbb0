/*
 * Builds schemas from small JSON documents and checks which members they keep and why others are
 * left out. A shared stock of enums and structs, some sound, some broken, circular or nested
 * without measure, is joined by an app space with the single member m that a table row describes.
 * The row then expects either m with an exact type text and byte range, or one problem that names
 * m and its reason. Further cases read member attributes and document-level settings, and check
 * the defaults for documents that describe no members.
 */
#include "TestDocuments.h"

#include "tavik/appspace/Schema.h"

#include <catch2/catch.hpp>

namespace
{
using namespace tavik::appspace;

/** Type definitions the member table refers to, including broken and hostile ones. */
juce::var definitions()
{
    // A broken definition matters only once a member refers to it: every document built here
    // carries all of them, yet the rows whose member is kept expect an empty problem list.
    auto document = testing::json (R"({
        "enums": {
            "E8": { "type": "uint8", "enumerators": { "A": 1, "B": 2 } },
            "EU": { "enumerators": { "X": 0 } },
            "EBAD": { "type": "float", "enumerators": {} },
            "Both": { "type": "uint16", "enumerators": {} },
            "LIST": [ "uint8" ]
        },
        "structs": {
            "Both": { "members": {} },
            "PAIR": { "members": {
                "a": { "type": "uint16", "offset": 0, "size": 2 },
                "b": { "type": "uint8", "offset": 4, "size": 1 } } },
            "BADFIELD": { "members": { "x": { "type": "nope", "offset": 0, "size": 1 } } },
            "BADSHAPE": { "members": { "x": { "type": "uint8", "offset": 0, "size": 2, "array-shape": 2 } } },
            "SELF": { "members": { "me": { "type": "SELF", "offset": 0, "size": 1 } } },
            "LOOP_A": { "members": { "b": { "type": "LOOP_B", "offset": 0, "size": 1 } } },
            "LOOP_B": { "members": { "a": { "type": "LOOP_A", "offset": 0, "size": 1 } } }
        }
    })");

    // A chain of 40 distinct structs, and a struct tree that doubles at every level.
    auto* structs = document["structs"].getDynamicObject();

    // DEEP0 leads to DEEP1 and so on down to DEEP40. No struct comes twice, so a check for structs
    // that contain themselves does not stop this chain; the limit on depth has to.
    for (int i = 0; i < 40; ++i)
        structs->setProperty ("DEEP" + juce::String (i),
                              testing::json (R"({ "members": { "next": { "type": "DEEP)" + juce::String (i + 1) + R"(", "offset": 0, "size": 1 } } })"));
    structs->setProperty ("DEEP40", testing::json (R"({ "members": { "v": { "type": "uint8", "offset": 0, "size": 1 } } })"));

    // Each level names the next one twice, so WIDE0 unfolds into 2 to the power of 30 leaves, over
    // a billion, on fewer levels than the DEEP chain. The sizes are 0 and the leaf is an unsized
    // enum, so every field fits and the limit on complexity has to stop the expansion.
    for (int i = 0; i < 30; ++i)
    {
        const auto next = "WIDE" + juce::String (i + 1);
        structs->setProperty ("WIDE" + juce::String (i),
                              testing::json (R"({ "members": { "l": { "type": ")" + next + R"(", "offset": 0, "size": 0 }, "r": { "type": ")" + next + R"(", "offset": 0, "size": 0 } } })"));
    }
    structs->setProperty ("WIDE30", testing::json (R"({ "members": { "v": { "type": "EU", "offset": 0, "size": 0 } } })"));

    return document;
}

juce::var documentWithMember (const juce::String& memberJson)
{
    auto document = definitions();
    // A var refers to its object rather than holding a copy, so the property set through this
    // pointer lands in the document that is returned.
    document["structs"].getDynamicObject()->setProperty ("APP_SPACE", testing::json (R"({ "members": { "m": )" + memberJson + " } }"));
    return document;
}
} // namespace

TEST_CASE ("Schema members: types, ranges, and the descriptions that are left out")
{
    struct Case
    {
        const char* name;
        const char* member;
        const char* type;  // empty when the member is left out
        // The end is not included: offset 10 and size 12 give { 10, 22 }.
        ByteRange range;   // when kept
        const char* error; // part of the reason, when left out
    };

    // Shapes nest from the outside in, so [2, 3] is two arrays of three. The size covers the whole
    // array: 12 bytes over 2 elements make a PAIR of 6. In a PAIR of 4 bytes, field b would take
    // the byte at offset 4, just past the end, and is dropped. A shape of [60000, 60000] has 3.6
    // billion elements; for uint32 the bytes are too many, while the unsized enum takes no bytes
    // and is refused by its count. The size 1099511627776 is 2 to the power of 40, whose low 32
    // bits are all zero, so cutting it to 32 bits would hide it.
    const auto c = GENERATE (values<Case> ({
        { "a one-dimensional array", R"({ "type": "uint16", "offset": 10, "size": 12, "array-shape": [6] })", "Array{6, Uint16}", { 10, 22 }, "" },
        { "a two-dimensional array", R"({ "type": "uint16", "offset": 0, "size": 12, "array-shape": [2, 3] })", "Array{2, Array{3, Uint16}}", { 0, 12 }, "" },
        { "an array of structs sized per element", R"({ "type": "PAIR", "offset": 0, "size": 12, "array-shape": [2] })", "Array{2, Struct{6, a@0: Uint16, b@4: Uint8}}", { 0, 12 }, "" },
        { "a field that does not fit is left out", R"({ "type": "PAIR", "offset": 0, "size": 4 })", "Struct{4, a@0: Uint16}", { 0, 4 }, "" },
        { "an unsized enum", R"({ "type": "EU", "offset": 3, "size": 0 })", "Enum{unsized, X=0}", { 3, 3 }, "" },
        { "an enum wins over a struct of the same name", R"({ "type": "Both", "offset": 0, "size": 2 })", "Enum{uint16}", { 0, 2 }, "" },
        { "a negative size gives an empty range", R"({ "type": "uint8", "offset": 10, "size": -4 })", "Uint8", { 10, 10 }, "" },
        { "a type that is nothing known", R"({ "type": "nope", "offset": 0, "size": 1 })", "", {}, "unknown type: nope" },
        { "a type whose definition is a list", R"({ "type": "LIST", "offset": 0, "size": 1 })", "", {}, "unknown type: LIST" },
        { "no type at all", R"({ "offset": 0, "size": 1 })", "", {}, "unknown type: " },
        { "a struct with a field of unknown type", R"({ "type": "BADFIELD", "offset": 0, "size": 1 })", "", {}, "unknown type: nope" },
        { "a struct field whose array-shape is no list", R"({ "type": "BADSHAPE", "offset": 0, "size": 2 })", "", {}, "not a list" },
        { "an enum whose underlying type is no primitive", R"({ "type": "EBAD", "offset": 0, "size": 1 })", "", {}, "not a primitive type" },
        { "a description that is not an object", "5", "", {}, "not an object" },
        { "an empty array-shape", R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": [] })", "", {}, "array-shape is empty" },
        { "an array-shape that is no list", R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": "4" })", "", {}, "not a list" },
        { "a zero dimension", R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": [2, 0] })", "", {}, "zero dimension" },
        { "a negative dimension", R"({ "type": "uint8", "offset": 0, "size": 4, "array-shape": [-1] })", "", {}, "larger than an app space" },
        { "dimensions whose elements outgrow the app space", R"({ "type": "uint32", "offset": 0, "size": 4, "array-shape": [60000, 60000] })", "", {}, "larger than an app space" },
        { "dimensions of an unsized enum", R"({ "type": "EU", "offset": 0, "size": 0, "array-shape": [60000, 60000] })", "", {}, "too many elements" },
        { "a struct that contains itself", R"({ "type": "SELF", "offset": 0, "size": 1 })", "", {}, "contains itself" },
        { "two structs that contain each other", R"({ "type": "LOOP_A", "offset": 0, "size": 1 })", "", {}, "contains itself" },
        { "structs nested 40 deep", R"({ "type": "DEEP0", "offset": 0, "size": 1 })", "", {}, "nest deeper" },
        { "structs that double at every level", R"({ "type": "WIDE0", "offset": 0, "size": 0 })", "", {}, "too complex" },
        { "an offset far past the app space", R"({ "type": "uint8", "offset": 70000, "size": 1 })", "", {}, "beyond the largest app space" },
        { "a size far past the app space", R"({ "type": "PAIR", "offset": 0, "size": 1099511627776 })", "", {}, "beyond the largest app space" },
    }));

    CAPTURE (c.name);
    const Schema schema (documentWithMember (c.member));
    const auto member = schema.findMember ("m");

    if (*c.type != 0)
    {
        REQUIRE (member.has_value());
        CHECK (toString (member->type) == c.type);
        CHECK (member->range == c.range);
        // A field dropped from a struct because it does not fit is not reported as a problem; the
        // member is simply kept without it.
        CHECK (schema.problems.empty());
    }
    else
    {
        CHECK_FALSE (member.has_value());
        // There is one problem per member, under the member's own name, even when the fault lies
        // in a struct or enum that it refers to. The count must hold before the first entry is
        // read.
        REQUIRE (schema.problems.size() == 1);
        CHECK (schema.problems[0].member == "m");
        CHECK_THAT (schema.problems[0].message, Catch::Contains (c.error));
    }
}

TEST_CASE ("Schema member attributes and document-level settings")
{
    const auto document = testing::json (R"({
        "enums": { "eDEV_TAVIK_USER_MESSAGE_TYPE": { "type": "uint32", "enumerators": { "eMSG_FLASH_CTRL": 2, "eMSG_BIG": 4294967295 } } },
        "structs": { "APP_SPACE": {
            "parameter-buffer": { "index": "pIndex" },
            "members": {
                "full": { "type": "int16", "offset": 2, "size": 2, "notify-device": 7, "notify-client": 2097152,
                          "range": { "min": -10, "max": 10 }, "access-policy": "read-only", "set-via-parameter-buffer": true },
                "odd": { "type": "uint8", "offset": 4.9, "size": 1, "notify-client": 4294967296, "range": { "min": 5, "max": 1 },
                         "access-policy": "READ-ONLY" },
                "bad": { "type": "nope" },
                "writeOnly": { "type": "bool", "offset": 5, "size": 1, "access-policy": "write-only", "range": [0, 1] }
            } } }
    })");

    const Schema schema (document);

    // Only bad is lost; a broken member does not take its neighbours with it.
    CHECK (schema.members.size() == 3);
    CHECK (schema.problems == std::vector<Schema::Problem> { { "bad", "unknown type: nope" } });

    const auto full = schema.findMember ("full").value();
    CHECK (full.name == "full");
    CHECK (full.notifyDevice == 7);
    CHECK (full.notifyClient == 2097152);
    CHECK (full.setViaParameterBuffer);
    CHECK (full.valueRange == ValueRange { -10, 10 });
    CHECK (full.accessPolicy == AccessPolicy::ReadOnly);
    CHECK_FALSE (full.arrayShape.has_value());

    const auto odd = schema.findMember ("odd").value();
    CHECK (odd.range == ByteRange { 4, 5 }); // fractions cut toward zero
    CHECK (odd.notifyClient == 0);           // low 32 bits only
    // A maximum below the minimum is raised to it: 5 to 1 becomes 5 to 5.
    CHECK (odd.valueRange == ValueRange { 5, 5 });
    // Policy names match only in lower case, and an unknown one leaves the policy unset without a
    // problem being reported.
    CHECK_FALSE (odd.accessPolicy.has_value());
    CHECK_FALSE (odd.setViaParameterBuffer);

    CHECK (schema.findMember ("writeOnly")->accessPolicy == AccessPolicy::WriteOnly);
    CHECK_FALSE (schema.findMember ("writeOnly")->valueRange.has_value()); // a list is no range
    CHECK_FALSE (schema.findMember ("Full").has_value());

    CHECK (schema.parameterIndexMember == "pIndex");
    // The parameter-buffer object names only the index member, so the value member is empty. The
    // default names apply when there is no such object, as the test of empty schemas shows.
    CHECK (schema.parameterValueMember.empty());

    CHECK (readUserMessage (document, "eMSG_FLASH_CTRL") == 2);
    // 4294967295 has all 32 bits set, which reads as -1 in a signed 32-bit number.
    CHECK (readUserMessage (document, "eMSG_BIG") == -1);
    // The whole name must match; a known name at its start is not enough.
    CHECK_FALSE (readUserMessage (document, "eMSG_FLASH_CTRL_DEFERRED").has_value());
    CHECK_FALSE (readUserMessage (juce::var(), "eMSG_FLASH_CTRL").has_value());

    // getArrayShape takes the optional that findMember returns, so a missing member gives no shape
    // and the two calls can be chained.
    CHECK (getArrayShape (std::nullopt) == std::nullopt);
    CHECK (getArrayShape (Schema (testing::sampleMetadata()).findMember ("mixerGains")) == Shape { 2, 6 });
}

TEST_CASE ("Documents without app-space members give an empty schema with the default buffer names")
{
    // The rows break off at different depths: an empty object, structs without an app space,
    // members given as a list, a parameter-buffer that is null, and a list at the root. A document
    // without members is not an error, so none of them reports a problem.
    const auto document = GENERATE (as<juce::String> {},
                                    "",
                                    "{}",
                                    R"({ "structs": {} })",
                                    R"({ "structs": { "APP_SPACE": { "members": [1, 2] } } })",
                                    R"({ "structs": { "APP_SPACE": { "members": {}, "parameter-buffer": null } } })",
                                    "[1, 2]");

    CAPTURE (document);
    const Schema schema (juce::JSON::parse (document));

    CHECK (schema.members.empty());
    CHECK (schema.problems.empty());
    CHECK (schema.parameterIndexMember == "parameterChannel");
    CHECK (schema.parameterValueMember == "parameterValue");
    CHECK_FALSE (schema.findMember ("anything").has_value());
}
