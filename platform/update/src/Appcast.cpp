/*
 * Reads an appcast by searching its text for the few tags and attributes it needs, without a
 * general XML parser. parseAppcast strips the comments first, so that markup inside them is not
 * found, then walks the items and collects version and signature from each. findMalformedUtf8 and
 * compareVersions are independent of it and of each other: one locates the first bad byte sequence
 * in a text, the other orders two version strings. The functions share no state and return copies
 * or plain values, so the caller's text need not outlive a call.
 */
#include "Appcast.h"

#include <cctype>
#include <cstdlib>

namespace platform::update
{
    namespace
    {
        // Works in one pass from left to right and does not decode its own output, so &amp;lt;
        // turns into &lt; and stops there. Entities not in the table, numeric ones included, are
        // copied unchanged.
        std::string decodeEntities (std::string_view text)
        {
            static constexpr std::pair<std::string_view, char> entities[] = {
                { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
            };

            std::string out;
            out.reserve (text.size());

            for (std::size_t i = 0; i < text.size();)
            {
                bool replaced = false;

                if (text[i] == '&')
                {
                    for (const auto& [entity, character] : entities)
                    {
                        // substr shortens itself at the end of the text, so an entity cut off
                        // there just fails to match.
                        if (text.substr (i, entity.size()) == entity)
                        {
                            out += character;
                            i += entity.size();
                            replaced = true;
                            break;
                        }
                    }
                }

                if (! replaced)
                    out += text[i++];
            }

            return out;
        }

        std::string withoutComments (std::string_view xml)
        {
            std::string out;

            for (std::size_t pos = 0;;)
            {
                const auto start = xml.find ("<!--", pos);
                // With no further comment, start is npos; the count is then huge and substr clamps
                // it to the rest of the text.
                out.append (xml.substr (pos, start - pos));

                if (start == std::string_view::npos)
                    return out;

                // Begins past the four opening characters, so their dashes cannot serve as part of
                // the closing mark.
                const auto end = xml.find ("-->", start + 4);
                // A comment that is not closed swallows the remainder of the text.
                if (end == std::string_view::npos)
                    return out;

                pos = end + 3;
            }
        }

        // Ends a tag name, so that a search for item does not accept items. The cast is needed
        // because isspace is undefined for negative char values.
        bool isNameEnd (char c)
        {
            return std::isspace (static_cast<unsigned char> (c)) || c == '>' || c == '/';
        }

        /** Where the start tag <name ...> begins at or after pos, or npos. */
        std::size_t findStartTag (std::string_view xml, std::string_view name, std::size_t pos)
        {
            for (;;)
            {
                pos = xml.find (name, pos);

                if (pos == std::string_view::npos)
                    return pos;

                // The name counts if it directly follows an opening bracket and is properly ended;
                // otherwise the search moves past it. The result is the position of the bracket,
                // one before the name.
                if (pos > 0 && xml[pos - 1] == '<' && pos + name.size() < xml.size() && isNameEnd (xml[pos + name.size()]))
                    return pos - 1;

                pos += name.size();
            }
        }

        /** The value of an attribute inside one tag's text; nothing when absent. Broken quoting
            makes the whole tag unreadable (set `broken`). */
        std::optional<std::string> attribute (std::string_view tag, std::string_view name, bool& broken)
        {
            for (std::size_t pos = 0;;)
            {
                pos = tag.find (name, pos);

                if (pos == std::string_view::npos)
                    return std::nullopt;

                // Without white space in front, the match is the tail of a longer attribute name.
                const bool startsName = pos > 0 && std::isspace (static_cast<unsigned char> (tag[pos - 1]));
                auto next = pos + name.size();

                while (next < tag.size() && std::isspace (static_cast<unsigned char> (tag[next])))
                    ++next;

                // Also rejects a longer name that merely begins with this one, since something
                // other than an equals sign follows it.
                if (! startsName || next >= tag.size() || tag[next] != '=')
                {
                    pos += name.size();
                    continue;
                }

                ++next;

                while (next < tag.size() && std::isspace (static_cast<unsigned char> (tag[next])))
                    ++next;

                if (next >= tag.size() || (tag[next] != '"' && tag[next] != '\''))
                {
                    // Absent and unreadable both give nullopt; this flag is what tells them apart.
                    broken = true;
                    return std::nullopt;
                }

                const auto quote = tag[next];
                // The value ends at the same kind of quote that opened it, so a value in single
                // quotes may contain double ones.
                const auto close = tag.find (quote, next + 1);

                if (close == std::string_view::npos)
                {
                    broken = true;
                    return std::nullopt;
                }

                return decodeEntities (tag.substr (next + 1, close - next - 1));
            }
        }

        std::string trimmed (std::string_view text)
        {
            while (! text.empty() && std::isspace (static_cast<unsigned char> (text.front())))
                text.remove_prefix (1);

            while (! text.empty() && std::isspace (static_cast<unsigned char> (text.back())))
                text.remove_suffix (1);

            return std::string (text);
        }
    } // namespace

    // Returns nullopt when the text is not a readable appcast, and an empty list when it is one
    // without items. One unreadable item fails the whole text instead of being skipped.
    std::optional<std::vector<AppcastItem>> parseAppcast (std::string_view text)
    {
        const auto xml = withoutComments (text);

        if (findStartTag (xml, "rss", 0) == std::string::npos || findStartTag (xml, "channel", 0) == std::string::npos)
            return std::nullopt;

        std::vector<AppcastItem> items;

        for (auto pos = findStartTag (xml, "item", 0); pos != std::string::npos; pos = findStartTag (xml, "item", pos))
        {
            const auto end = xml.find ("</item>", pos);

            if (end == std::string::npos)
                return std::nullopt;

            // A view into xml, which lives until the function returns; what goes into the result
            // is copied into strings. It confines the searches below to this item.
            const std::string_view item (xml.data() + pos, end - pos);
            AppcastItem found;

            // Looks at the item's first enclosure. An item without one is still listed, with an
            // empty signature.
            if (const auto enclosure = findStartTag (item, "enclosure", 0); enclosure != std::string_view::npos)
            {
                const auto close = item.find ('>', enclosure);

                if (close == std::string_view::npos)
                    return std::nullopt;

                const auto tag = item.substr (enclosure, close - enclosure);
                // Shared by both lookups and tested once after them; attribute() sets it but does
                // not clear it.
                bool broken = false;
                found.version = attribute (tag, "sparkle:version", broken).value_or ("");
                found.signature = attribute (tag, "sparkle:dsaSignature", broken).value_or ("");

                if (broken)
                    return std::nullopt;
            }

            // Some feeds give the version as an element of the item instead.
            if (found.version.empty())
            {
                // findStartTag wants an opening bracket before the name, so the attribute of the
                // same name is not mistaken for this element.
                if (const auto start = findStartTag (item, "sparkle:version", 0); start != std::string_view::npos)
                {
                    const auto open = item.find ('>', start);
                    const auto close = item.find ("</sparkle:version>", start);

                    // If the start tag lacks its own closing bracket, open lands on that of the
                    // end tag, behind close; the comparison keeps the length below from going
                    // negative.
                    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
                        found.version = decodeEntities (trimmed (item.substr (open + 1, close - open - 1)));
                }
            }

            items.push_back (std::move (found));
            // Continues at the end tag, which cannot match as a start because a slash precedes the
            // name.
            pos = end;
        }

        return items;
    }

    // Returns the index where the first malformed sequence begins, not that of the offending byte
    // inside it; nullopt means the text is well formed, as an empty one is.
    std::optional<std::size_t> findMalformedUtf8 (std::string_view text)
    {
        for (std::size_t i = 0; i < text.size();)
        {
            const auto lead = static_cast<unsigned char> (text[i]);

            // The well-formed sequences: each lead byte's length, and the range of the byte
            // after it (narrower than 80..BF where a wider one would be overlong, a surrogate
            // or beyond U+10FFFF).
            std::size_t length = 1;
            // The full range for a following byte, narrowed below for four lead bytes. ED A0 80
            // fails since A0 is above 9F, and E0 80 80 fails since 80 is below A0.
            unsigned char low = 0x80, high = 0xBF;

            if (lead >= 0xC2 && lead <= 0xDF)
                length = 2;
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                length = 3;
                low = lead == 0xE0 ? 0xA0 : low;
                high = lead == 0xED ? 0x9F : high;
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                length = 4;
                low = lead == 0xF0 ? 0x90 : low;
                high = lead == 0xF4 ? 0x8F : high;
            }
            else if (lead >= 0x80)
                return i;

            // A sequence cut off by the end of the text is malformed; this test also keeps the
            // loop below within bounds.
            if (length > text.size() - i)
                return i;

            for (std::size_t k = 1; k < length; ++k)
            {
                const auto byte = static_cast<unsigned char> (text[i + k]);

                // The narrowed range applies to the first following byte; later ones may be 80 to
                // BF.
                if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF))
                    return i;
            }

            i += length;
        }

        return std::nullopt;
    }

    // Returns -1, 0 or 1 as a is lower than, equal to or higher than b. For 1.10 and 1.9 the first
    // parts tie, then 10 has more digits than 9, so the result is 1.
    int compareVersions (std::string_view a, std::string_view b)
    {
        // Cuts the first part off the text and leaves the rest in it: 1.2-beta yields 1, 2 and
        // beta. Once the text is used up it yields empty parts, which lets the shorter version
        // keep pace.
        const auto nextPart = [] (std::string_view& text) {
            const auto dot = text.find_first_of (".-");
            const auto part = text.substr (0, dot);
            text = dot == std::string_view::npos ? std::string_view {} : text.substr (dot + 1);
            return part;
        };

        const auto isNumber = [] (std::string_view part) {
            // An empty part is not a number, so the padding below has to supply the 0 explicitly.
            if (part.empty())
                return false;

            for (auto c : part)
                if (! std::isdigit (static_cast<unsigned char> (c)))
                    return false;

            return true;
        };

        while (! a.empty() || ! b.empty())
        {
            auto partA = nextPart (a);
            auto partB = nextPart (b);

            // A missing part counts as 0: "1.0" is the same as "1.0.0".
            if (partA.empty() && isNumber (partB))
                partA = "0";
            if (partB.empty() && isNumber (partA))
                partB = "0";

            if (isNumber (partA) && isNumber (partB))
            {
                // Compare digit strings by length first, so no number is too long to compare.
                const auto strippedA = partA.substr (std::min (partA.find_first_not_of ('0'), partA.size()));
                // Leading zeros must go before lengths are compared: 010 becomes 10. For a part of
                // zeros alone the search gives npos, which min turns into the size, leaving an
                // empty string; 0 and 00 are thus equal.
                const auto strippedB = partB.substr (std::min (partB.find_first_not_of ('0'), partB.size()));

                // Without leading zeros, more digits mean a larger number; at equal length the
                // character order is the numeric order.
                if (strippedA.size() != strippedB.size())
                    return strippedA.size() < strippedB.size() ? -1 : 1;

                if (const auto order = strippedA.compare (strippedB); order != 0)
                    return order < 0 ? -1 : 1;
            }
            else if (const auto order = partA.compare (partB); order != 0)
            {
                // Unless both parts are numbers they are compared as text, so alpha comes before
                // beta.
                return order < 0 ? -1 : 1;
            }
        }

        return 0;
    }
} // namespace platform::update
