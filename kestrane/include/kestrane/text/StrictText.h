#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kestrane
{
/*  Text that comes from outside (a settings file, a remote-control frame, a server's reply)
    is decoded here, once and strictly (utils/Utf8.h says why): what a guard scans and what the
    parser after it reads are then the same characters. */

/** Decoded text, or why the bytes are not text. */
struct DecodedText
{
    juce::String text;    // empty unless decoded
    juce::String problem; // "not UTF-8 text (an overlong form at byte 3)"; empty when decoded

    bool wasOk() const noexcept
    {
        return problem.isEmpty();
    }
};

/** UTF-8 bytes, refused unless every character has its one shortest form. */
DecodedText decodeUtf8 (const void* data, std::size_t size);

/** A file's bytes as the framework reads a file's text: UTF-16 after its byte-order mark (in
    either order), else UTF-8 after an optional byte-order mark. Refused unless the UTF-8 is
    strict, or the UTF-16 pairs every surrogate and has no byte left over. */
DecodedText decodeFileText (const juce::MemoryBlock& content);

/** For a guard given a string rather than bytes: whether the string's own bytes, which the
    guard scans, are strict UTF-8, so that the parser reads the characters the guard saw.
    Fails with the problem as decodeUtf8 words it. */
juce::Result checkStrictText (const juce::String& text);
} // namespace kestrane
