#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Pal
{
class Device;
}

// The device's description of itself: base64 text of a zlib stream of UTF-8 JSON.
namespace tavik::metadata
{
/** Category of the app-space exchanges, and its two metadata commands. */
inline constexpr unsigned short appSpaceCategory = 0x800;
inline constexpr unsigned short metadataInfoCommand = 12;
inline constexpr unsigned short metadataChunkCommand = 13;
inline constexpr std::size_t chunkSize = 1024;

/** The largest inflated document we accept. Real documents are a few hundred kilobytes at
    most; without a bound a 64 KiB blob could inflate to tens of megabytes. */
inline constexpr std::size_t maxDocumentSize = 16 * 1024 * 1024;

/** JSON nesting deeper than this is refused: the parser recurses once per level. */
inline constexpr int maxDocumentNesting = 256;

/** A decoded document, or a void document with the reason it could not be read. */
struct DecodedMetadata
{
    juce::var document;
    juce::String error; ///< empty when the document was read
};

/** Fetches the blob (an info exchange, then one chunk exchange per 1024 bytes) and unpacks
    it. Void when the device has no metadata, answers with errors, or the blob is not a
    readable version-0 document. Never throws. */
juce::var readDeviceMetadata (Pal::Device& device);

/** Unpacks a blob of the given format version; versions other than 0 give a void document. */
DecodedMetadata decodeMetadataBlob (std::uint16_t version, const juce::MemoryBlock& blob);

/** The blob a device serves for a JSON text: base64 of its zlib-compressed bytes. */
juce::String encodeMetadataBlob (const juce::String& jsonText);
} // namespace tavik::metadata
