/*
 * Turns bytes into strings only when the whole of them is well formed. A byte-order mark picks the
 * decoder: UTF-16 of either byte order, or UTF-8, which is also assumed when there is no mark. A
 * fault anywhere gives an empty text and a problem worded to follow "it is", never a partial text.
 * Strings that already exist go through the same UTF-8 check without being decoded.
 */
#include "kestrane/text/StrictText.h"

#include <utils/Utf8.h>

#include <string>

namespace kestrane
{
namespace
{
    juce::String notUtf8 (const utils::Utf8Check& check)
    {
        return "not UTF-8 text (" + juce::String (check.describe()) + ")";
    }

    /** The UTF-8 after `skipped` bytes (a byte-order mark); a fault is placed in the whole. */
    DecodedText decodeUtf8After (const char* bytes, std::size_t size, std::size_t skipped)
    {
        const std::string_view text (bytes + skipped, size - skipped);

        if (auto check = utils::checkUtf8 (text); ! check.isValid())
        {
            // The check counted from after the mark: a fault at 4 behind a 3-byte mark is reported
            // at 7.
            check.offset += skipped;
            return { {}, notUtf8 (check) };
        }

        return { juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), {} };
    }

    DecodedText decodeUtf16 (const juce::uint8* bytes, std::size_t size, bool bigEndian)
    {
        // With an odd count, unitAt would read one byte past the end for the last unit.
        if (size % 2 != 0)
            return { {}, "not UTF-16 text (a unit cut off at the end)" };

        const auto unitAt = [&] (std::size_t at) {
            return static_cast<juce::uint32> (bigEndian ? (bytes[at] << 8) | bytes[at + 1] : bytes[at] | (bytes[at + 1] << 8));
        };
        const auto isHigh = [] (juce::uint32 unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
        const auto isLow = [] (juce::uint32 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };

        std::u32string characters;
        characters.reserve (size / 2);

        for (std::size_t at = 0; at < size; at += 2)
        {
            auto unit = unitAt (at);

            // A high surrogate in the last unit has no partner to read; the bound on the index
            // sends it to the error below.
            if (isHigh (unit) && at + 2 < size && isLow (unitAt (at + 2)))
            {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step then
                // passes over the low half.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (unitAt (at + 2) - 0xDC00);
                at += 2;
            }
            else if (isHigh (unit) || isLow (unit))
            {
                // Counted from the file's start, its byte-order mark included.
                return { {}, "not UTF-16 text (an unpaired surrogate at byte " + juce::String (static_cast<juce::int64> (at + 2)) + ")" };
            }

            characters.push_back (static_cast<char32_t> (unit));
        }

        const auto* start = reinterpret_cast<const juce::juce_wchar*> (characters.data());
        return { juce::String (juce::CharPointer_UTF32 (start), juce::CharPointer_UTF32 (start + characters.size())), {} };
    }
} // namespace

DecodedText decodeUtf8 (const void* data, std::size_t size)
{
    // A null pointer counts as no bytes, whatever size is given.
    return decodeUtf8After (static_cast<const char*> (data), data != nullptr ? size : 0, 0);
}

DecodedText decodeFileText (const juce::MemoryBlock& content)
{
    const auto* bytes = static_cast<const juce::uint8*> (content.getData());
    const auto size = content.getSize();

    // The size comes first because the mark tests read two bytes. The mark is cut off here, so
    // decodeUtf16 gets text units only.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return decodeUtf16 (bytes + 2, size - 2, juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes));

    const auto hasByteOrderMark = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes);
    return decodeUtf8After (reinterpret_cast<const char*> (bytes), size, hasByteOrderMark ? 3 : 0);
}

juce::Result checkStrictText (const juce::String& text)
{
    if (const auto check = utils::checkUtf8 ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }); ! check.isValid())
        return juce::Result::fail (notUtf8 (check));

    return juce::Result::ok();
}
} // namespace kestrane
