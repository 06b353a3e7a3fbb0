/*
 * Scans raw text in one forward pass and reports whether its nesting could pass a limit. The JSON
 * scan tracks the current depth and the open quote, so closing brackets lower its count. The XML
 * scan only ever adds to its count, and a document type declaration ends it at once.
 */
#include "utils/Nesting.h"

#include <cctype>

namespace utils
{
bool jsonNestsDeeperThan (std::string_view text, int limit) noexcept
{
    int depth = 0;
    char quote = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            // Depth equal to the limit passes: with limit 2, "[[" is accepted and the third '['
            // returns true.
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }

    return false;
}

namespace
{
    bool startsWithDoctype (std::string_view text) noexcept
    {
        constexpr std::string_view doctype = "doctype";

        if (text.size() < doctype.size())
            return false;

        for (size_t i = 0; i < doctype.size(); ++i)
            if (std::tolower (static_cast<unsigned char> (text[i])) != doctype[i])
                return false;

        return true;
    }
} // namespace

bool xmlMayNestDeeperThan (std::string_view text, int limit) noexcept
{
    int opened = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '<')
            continue;

        const auto next = i + 1 < text.size() ? text[i + 1] : '\0';

        // Having read '!' at i + 1 means i + 2 is at most the text's size, so substr cannot throw
        // out of this noexcept function.
        if (next == '!' && startsWithDoctype (text.substr (i + 2)))
            return true;

        if (next != '/' && next != '!' && next != '?' && ++opened > limit)
            return true;
    }

    return false;
}
} // namespace utils
