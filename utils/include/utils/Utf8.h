#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utils
{
/*  Strict UTF-8, for every text that comes from outside (a file, a socket, the network).

    The framework's decoder is lenient: it takes the overlong forms of ASCII characters (C0 BC
    for '<'), encoded surrogates and values above U+10FFFF back to characters, and its strings
    keep such bytes as they came. A guard that scans the bytes and the parser it protects,
    which reads the characters, would then see two different texts. Text is therefore checked
    once, before any guard or parser sees it, and refused unless every character has its one
    shortest form. */

/** Why bytes are not UTF-8 text. */
enum class Utf8Fault
{
    none,
    strayByte,     // a continuation byte where a character should start, or FE/FF
    overlong,      // a character in more bytes than it needs
    surrogate,     // U+D800 to U+DFFF, which only UTF-16 may use, and only in pairs
    beyondUnicode, // above U+10FFFF
    longForm,      // the five- and six-byte forms of the original UTF-8
    missingByte,   // a character's continuation missing before another character
    cutShort       // the text ends inside a character
};

struct Utf8Check
{
    Utf8Fault fault = Utf8Fault::none;
    std::size_t offset = 0; // of the byte that starts the faulty sequence

    bool isValid() const noexcept
    {
        return fault == Utf8Fault::none;
    }

    /** "an overlong form at byte 12"; empty when valid. */
    std::string describe() const;
};

/** The first fault in the bytes, or none. A NUL is a character like any other. */
Utf8Check checkUtf8 (std::string_view bytes) noexcept;

inline bool isStrictUtf8 (std::string_view bytes) noexcept
{
    return checkUtf8 (bytes).isValid();
}
} // namespace utils
