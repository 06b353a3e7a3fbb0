/*
 * Checks the two guards that look at raw JSON or XML text for excessive nesting before it is
 * parsed. The JSON guard follows real depth and has to know where strings begin and end; the XML
 * guard counts elements instead, so it may refuse a shallow document.
 */
#include <catch2/catch.hpp>

#include "utils/Nesting.h"

#include <string>
#include <tuple>

namespace
{
// Zero or negative times give an empty text.
std::string repeated (std::string_view piece, int times)
{
    std::string text;

    for (int i = 0; i < times; ++i)
        text += piece;

    return text;
}
} // namespace

TEST_CASE ("JSON nesting is counted as the framework's parser reaches it", "[utils]")
{
    constexpr int limit = 4;

    // Depth is what counts, not the number of brackets: the sibling row opens eleven arrays but is
    // never more than three deep. The quote rows come in both directions, because a string closed
    // too early counts its brackets, and one closed too late hides real ones.
    const auto [name, text, tooDeep] = GENERATE (table<std::string, std::string, bool> ({
        { "flat document", R"({"a": [1, 2], "b": {"c": 3}})", false },
        { "at the limit", "[[[[]]]]", false },
        { "one past the limit", "[[[[[]]]]]", true },
        { "objects and arrays mixed", R"({"a": [{"b": [1]}]})", false },
        { "objects and arrays mixed, too deep", R"({"a": [{"b": [{"c": 1}]}]})", true },
        { "siblings do not add up", "[[[]],[[]],[[]],[[]],[[]]]", false },
        { "brackets inside a string", R"(["[[[[[[[[", "{{{{{{"])", false },
        { "escaped quote keeps the string open", R"(["\"[[[[[[[["])", false },
        { "escaped backslash closes the string", R"(["\\", [[[[[]]]]])", true },
        { "single-quoted strings are strings too", "['[[[[[[[[']", false },
        { "a double quote inside a single-quoted string", "['\"', [[[[]]]]]", true },
        { "a single quote inside a double-quoted string", R"(["'", [[[[]]]]])", true },
        { "unterminated deep text", repeated ("[", 60000), true },
        { "empty text", "", false },
    }));

    CAPTURE (name);
    CHECK (utils::jsonNestsDeeperThan (text, limit) == tooDeep);
}

TEST_CASE ("XML that could nest too deep is refused before parsing", "[utils]")
{
    constexpr int limit = 4;

    // The row with five elements is only two deep and is still refused, since five exceeds the
    // limit of four. A document type declaration is refused whatever the count, as its entities
    // could expand into further elements.
    const auto [name, text, refused] = GENERATE (table<std::string, std::string, bool> ({
        { "a settings file", R"(<?xml version="1.0" encoding="UTF-8"?><THEME scheme="Dark"><A/></THEME>)", false },
        { "closing tags, comments and processing instructions do not count", "<?xml?><!-- <x> --><a><b></b></a><!-- -->", false },
        { "every element counts, nested or not", "<a><b/><c/><d/><e/></a>", true },
        { "deep nesting", repeated ("<a>", 200000), true },
        { "elements hidden behind a quote still count", "<a \"" + repeated ("<b>", 8), true },
        { "a document type declaration", "<!DOCTYPE a [<!ENTITY e \"<a>&e;</a>\">]><a>&e;</a>", true },
        { "a document type declaration in lower case", "<!doctype a><a/>", true },
        { "empty text", "", false },
    }));

    CAPTURE (name);
    CHECK (utils::xmlMayNestDeeperThan (text, limit) == refused);
}
