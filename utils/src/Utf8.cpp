/*
 * Walks the bytes one character at a time and stops at the first fault, returning its kind and the
 * offset of the character's lead byte. The lead byte gives the length, the continuation bytes are
 * checked next, and only then is the value's range judged. Code points are never assembled,
 * because the first two bytes are enough to settle the range.
 */
#include "utils/Utf8.h"

#include <cstdint>

namespace utils
{
namespace
{
    bool isContinuation (std::uint8_t byte) noexcept
    {
        return (byte & 0xC0) == 0x80;
    }
} // namespace

Utf8Check checkUtf8 (std::string_view bytes) noexcept
{
    const auto size = bytes.size();
    std::size_t i = 0;

    while (i < size)
    {
        const auto lead = static_cast<std::uint8_t> (bytes[i]);

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const auto faultHere = [i] (Utf8Fault fault) { return Utf8Check { fault, i }; };

        // These tests run from the highest leads down, so FE and FF are stray bytes, F8 to FD are
        // long forms, and what remains is C0 to F7.
        if (isContinuation (lead) || lead >= 0xFE)
            return faultHere (Utf8Fault::strayByte);

        if (lead >= 0xF8)
            return faultHere (Utf8Fault::longForm);

        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3
                                                                   : 2;

        // Every continuation byte first, so that a cut or a missing byte is told as such.
        for (std::size_t k = 1; k < length; ++k)
        {
            // Since k grows by one, equality is enough to catch the end before the read below. E2
            // 82 at the end of the text is cut short, while E2 82 41 is missing a byte.
            if (i + k == size)
                return faultHere (Utf8Fault::cutShort);

            if (! isContinuation (static_cast<std::uint8_t> (bytes[i + k])))
                return faultHere (Utf8Fault::missingByte);
        }

        // Length is at least 2 here and the loop has checked this byte. The lowest forms accepted
        // are C2 80 (U+0080), E0 A0 80 (U+0800) and F0 90 80 80 (U+10000).
        const auto second = static_cast<std::uint8_t> (bytes[i + 1]);

        // The shortest form and the range of each length are decided by the lead byte and,
        // for three and four bytes, by the second one.
        if (lead < 0xC2 || (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90))
            return faultHere (Utf8Fault::overlong);

        // ED A0 80 would be U+D800, the first surrogate; ED 9F BF, just below it, is U+D7FF and
        // passes.
        if (lead == 0xED && second >= 0xA0)
            return faultHere (Utf8Fault::surrogate);

        // F4 8F BF BF is U+10FFFF, the last character; F4 90 would begin at U+110000.
        if (lead > 0xF4 || (lead == 0xF4 && second >= 0x90))
            return faultHere (Utf8Fault::beyondUnicode);

        i += length;
    }

    return {};
}

std::string Utf8Check::describe() const
{
    const char* what = "";

    switch (fault)
    {
        case Utf8Fault::none:
            return {};
        case Utf8Fault::strayByte:
            what = "a byte that starts no character";
            break;
        case Utf8Fault::overlong:
            what = "an overlong form";
            break;
        case Utf8Fault::surrogate:
            what = "an encoded surrogate";
            break;
        case Utf8Fault::beyondUnicode:
            what = "a character above U+10FFFF";
            break;
        case Utf8Fault::longForm:
            what = "a five- or six-byte form";
            break;
        case Utf8Fault::missingByte:
            what = "a character missing a byte";
            break;
        case Utf8Fault::cutShort:
            what = "a character cut off at the end";
            break;
    }

    return std::string (what) + " at byte " + std::to_string (offset);
}
} // namespace utils
