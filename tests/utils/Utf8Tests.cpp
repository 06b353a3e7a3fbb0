/*
 * Checks the UTF-8 validator against a table of byte sequences: which fault it reports, at which
 * offset, and whether its validity flag and description agree with that fault. A second test fixes
 * the wording of the description.
 */
#include <catch2/catch.hpp>

#include "utils/Utf8.h"

#include <string>

using utils::Utf8Fault;

TEST_CASE ("Text is UTF-8 only when every character has its one shortest form", "[utils]")
{
    // The offset is that of the first byte of the faulty character, not of the byte that gave it
    // away: E2 82 followed by 'x' is reported at 0. A surplus continuation byte is its own fault,
    // so C3 A9 A9 reports 2. A lone C0 counts as cut short, although its lead could only begin an
    // overlong form. The row with a NUL passes its length, as the literal would otherwise end at
    // the NUL.
    const auto [name, bytes, fault, offset] = GENERATE (table<std::string, std::string, Utf8Fault, std::size_t> ({
        { "empty", "", Utf8Fault::none, 0 },
        { "ASCII with a NUL", std::string ("a\0b", 3), Utf8Fault::none, 0 },
        { "each length at its ends", "\x7F \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", Utf8Fault::none, 0 },
        { "the last character before the surrogates and the first after", "\xED\x9F\xBF\xEE\x80\x80", Utf8Fault::none, 0 },
        { "two-byte overlong '<'", "a\xC0\xBC", Utf8Fault::overlong, 1 },
        { "two-byte overlong '['", "\xC1\x9B", Utf8Fault::overlong, 0 },
        { "three-byte overlong '<'", "ab\xE0\x80\xBC", Utf8Fault::overlong, 2 },
        { "three-byte overlong of a two-byte character", "\xE0\x9F\xBF", Utf8Fault::overlong, 0 },
        { "four-byte overlong", "\xF0\x8F\xBF\xBF", Utf8Fault::overlong, 0 },
        { "first surrogate", "\xED\xA0\x80", Utf8Fault::surrogate, 0 },
        { "last surrogate", "x\xED\xBF\xBF", Utf8Fault::surrogate, 1 },
        { "U+110000", "\xF4\x90\x80\x80", Utf8Fault::beyondUnicode, 0 },
        { "a lead byte beyond U+10FFFF", "\xF5\x80\x80\x80", Utf8Fault::beyondUnicode, 0 },
        { "five-byte form", "\xF8\x88\x80\x80\x80", Utf8Fault::longForm, 0 },
        { "six-byte form", "\xFC\x84\x80\x80\x80\x80", Utf8Fault::longForm, 0 },
        { "FE", "\xFE", Utf8Fault::strayByte, 0 },
        { "a continuation byte alone", "ab\x80", Utf8Fault::strayByte, 2 },
        { "a continuation byte too many", "\xC3\xA9\xA9", Utf8Fault::strayByte, 2 },
        { "a character missing a byte", "\xE2\x82x", Utf8Fault::missingByte, 0 },
        { "a character cut off at the end", "ok\xF0\x9F\x8E", Utf8Fault::cutShort, 2 },
        { "an overlong lead cut off", "\xC0", Utf8Fault::cutShort, 0 },
    }));

    INFO (name);
    const auto check = utils::checkUtf8 (bytes);
    CHECK (check.fault == fault);
    CHECK (check.offset == offset);
    CHECK (check.isValid() == (fault == Utf8Fault::none));
    // The description is empty exactly when the text is valid, so a caller may test either.
    CHECK (check.describe().empty() == check.isValid());
}

TEST_CASE ("A fault is told with what it is and where", "[utils]")
{
    // The three bytes of "<a>" come first, so the overlong form starts at byte 3.
    CHECK (utils::checkUtf8 ("<a>\xC0\xBC").describe() == "an overlong form at byte 3");
    CHECK (utils::checkUtf8 ("\xED\xA0\x80").describe() == "an encoded surrogate at byte 0");
}
