/*
 * Checks that both build-time packings of the sample document, the text file and the C++ constant,
 * hold only base64 characters and decode as version 0 to the same JSON as the sample in memory.
 */
#include "CommandRecorder.h"
#include "SampleMetadata.h"
#include "TestDocuments.h"

#include "tavik/metadata/Metadata.h"

#include <catch2/catch.hpp>

// The build packed the sample document twice: as plain text and as a C++ constant.
TEST_CASE ("Packed metadata made at build time reads back as the document")
{
    // Both sides are compared as printed JSON, so the order of properties counts as well as their
    // values.
    const auto expected = juce::JSON::toString (testing::sampleMetadata());
    const auto text = juce::File (KESTRANE_PROTOCOL_PACKED).getChildFile ("sample-metadata.txt").loadFileAsString();

    const auto [name, packed] = GENERATE_COPY (table<std::string, juce::String> ({
        { "text file", text },
        { "header constant", juce::String (testing::packed::sampleMetadata) },
    }));

    CAPTURE (name);
    REQUIRE (packed.isNotEmpty());
    CHECK (packed.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));

    const auto decoded = tavik::metadata::decodeMetadataBlob (0, juce::MemoryBlock (packed.toRawUTF8(), packed.getNumBytesAsUTF8()));
    CHECK (decoded.error.isEmpty());
    CHECK (juce::JSON::toString (decoded.document) == expected);
}
