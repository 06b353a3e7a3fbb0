#include "tavik/Json.h"

#include "utils/Utf8.h"

#include <regex>
#include <string>

namespace tavik
{
namespace
{
    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    std::size_t skipSpace (std::string_view text, std::size_t at) noexcept
    {
        while (at < text.size() && isSpace (text[at]))
            ++at;
        return at;
    }

    /** Just past the quoted string that opens at `at`, or npos when it is not closed. */
    std::size_t endOfString (std::string_view text, std::size_t at) noexcept
    {
        const auto quote = text[at];
        for (auto i = at + 1; i < text.size(); ++i)
        {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == quote)
                return i + 1;
        }
        return std::string_view::npos;
    }

    /** Just past the object or list that opens at `at`, or npos when it is not closed. What
        lies inside is left to the parser. */
    std::size_t endOfContainer (std::string_view text, std::size_t at) noexcept
    {
        int depth = 0;
        for (auto i = at; i < text.size(); ++i)
        {
            const auto c = text[i];
            if (c == '"' || c == '\'')
            {
                i = endOfString (text, i);
                if (i == std::string_view::npos)
                    return i;
                --i;
            }
            else if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
        }
        return std::string_view::npos;
    }

    bool isScalarWord (std::string_view word)
    {
        static const std::regex scalar (R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?|true|false|null)");
        return std::regex_match (word.begin(), word.end(), scalar);
    }
} // namespace

std::optional<juce::var> parseJsonValue (std::string_view text)
{
    // The value's end is found in the bytes, the value itself parsed from the characters: the
    // two agree only when every character has its one form (an overlong '"' is no quote here).
    if (! utils::isStrictUtf8 (text))
        return std::nullopt;

    const auto begin = skipSpace (text, 0);
    if (begin == text.size())
        return std::nullopt;

    auto end = begin;
    const auto first = text[begin];

    if (first == '{' || first == '[')
        end = endOfContainer (text, begin);
    else if (first == '"' || first == '\'')
        end = endOfString (text, begin);
    else
    {
        while (end < text.size() && ! isSpace (text[end]) && std::string_view ("{}[],:\"'").find (text[end]) == std::string_view::npos)
            ++end;
        if (! isScalarWord (text.substr (begin, end - begin)))
            return std::nullopt;
    }

    if (end == std::string_view::npos || skipSpace (text, end) != text.size())
        return std::nullopt;

    const auto value = text.substr (begin, end - begin);
    juce::var parsed;
    if (first == '{' || first == '[')
    {
        if (juce::JSON::parse (juce::String::fromUTF8 (value.data(), (int) value.size()), parsed).failed())
            return std::nullopt;
    }
    else
        parsed = juce::JSON::fromString (juce::String::fromUTF8 (value.data(), (int) value.size()));

    return parsed;
}
} // namespace tavik
