#pragma once

#include <juce_core/juce_core.h>

namespace testing
{
/** Base64 of bytes compressed with the given framing (zlib by default). */
inline juce::String packBytes (const void* data, std::size_t size, int windowBits = 0)
{
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream deflater (compressed, 9, windowBits);
        deflater.write (data, size);
    }
    return juce::Base64::toBase64 (compressed.getData(), compressed.getDataSize());
}

/** A JSON text as a document. */
inline juce::var json (const juce::String& text)
{
    auto document = juce::JSON::parse (text);
    jassert (! document.isVoid());
    return document;
}

/** The sample metadata document the tests share. */
inline juce::var sampleMetadata()
{
    return juce::JSON::parse (juce::File (KESTRANE_PROTOCOL_TEST_DATA).getChildFile ("sample-metadata.json"));
}
} // namespace testing
