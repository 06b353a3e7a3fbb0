/*
 * Drives the fetching and decoding of a metadata blob against a recorder that plays the device.
 * The handler set by serve answers the info command with version and size and the chunk command
 * with slices of a blob, and the recorded commands show what the reader asked for. Blobs come from
 * encodeMetadataBlob, or from packBytes where the framing or the bytes must be wrong in a
 * particular way. Broken blobs are decoded directly, to see the reason, and also read through the
 * device, where they end as a void document.
 */
#include "CommandRecorder.h"
#include "TestDocuments.h"

#include "tavik/appspace/Schema.h"
#include "tavik/metadata/Metadata.h"

#include <catch2/catch.hpp>

namespace
{
using testing::CommandRecorder;
using namespace tavik::metadata;

// Reads the low byte first. A request shorter than four bytes gives 0xFFFFFFFF, an index that no
// expectation holds, so a malformed chunk request shows up as a wrong index.
std::uint32_t readU32 (const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() < 4 ? 0xFFFFFFFF : (std::uint32_t) (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24));
}

/** Serves a blob as a device does: the info reply, then chunks of it. */
void serve (CommandRecorder& device, std::uint16_t version, juce::MemoryBlock blob)
{
    // The handler holds its own copy of the blob, because it is called after serve has returned
    // and its argument is gone.
    device.handler = [version, blob] (const CommandRecorder::Command& command, std::uint8_t* reply) -> std::size_t {
        if (command.category != appSpaceCategory)
            return 0;

        if (command.opcode == metadataInfoCommand)
        {
            // The reply has 16 bits for the size, so a served blob may hold at most 65535 bytes.
            // Both numbers go out low byte first: 2500 is sent as C4 09.
            const auto size = (std::uint16_t) blob.getSize();
            const std::uint8_t info[4] = { (std::uint8_t) version, (std::uint8_t) (version >> 8), (std::uint8_t) size, (std::uint8_t) (size >> 8) };
            std::memcpy (reply, info, std::min<std::size_t> (4, command.replyCapacity));
            return 4;
        }

        if (command.opcode == metadataChunkCommand)
        {
            // Chunk 2 of 2500 bytes starts at 2048 and gets the remaining 452. The start is
            // compared with the size before the subtraction, which is unsigned and would wrap for
            // a start past the end; such a request gets an empty reply.
            const auto start = (std::size_t) readU32 (command.request) * chunkSize;
            const auto length = start < blob.getSize() ? std::min (command.replyCapacity, blob.getSize() - start) : 0;
            std::memcpy (reply, static_cast<const char*> (blob.getData()) + start, length);
            return length;
        }

        return 0;
    };
}

juce::MemoryBlock blobOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** A packed document of at most `size` bytes, padded with zero bytes to exactly `size`. */
juce::MemoryBlock blobOfSize (std::size_t size)
{
    juce::Random random (42);
    juce::String filler;

    // Random hex digits barely compress: the blob grows with every digit added.
    for (;;)
    {
        for (int i = 0; i < 8; ++i)
            filler << juce::String::toHexString (random.nextInt (16));

        const auto packed = encodeMetadataBlob ("{\"filler\": \"" + filler + "\", \"end\": true}");

        // Stops once fewer than 64 bytes are left for padding: for a size of 2500 the text has
        // 2437 to 2500 characters. One round adds only eight digits, so the text is not expected
        // to jump past the size, and the check below makes sure of it.
        if ((std::size_t) packed.length() + 64 > size)
        {
            REQUIRE ((std::size_t) packed.length() <= size);
            auto blob = blobOf (packed);
            blob.setSize (size, true);
            return blob;
        }
    }
}

std::vector<std::pair<std::uint32_t, std::size_t>> chunkRequests (const CommandRecorder& device)
{
    std::vector<std::pair<std::uint32_t, std::size_t>> requests;

    for (const auto& command : device.commands)
        if (command.opcode == metadataChunkCommand)
            requests.emplace_back (readU32 (command.request), command.replyCapacity);

    return requests;
}
} // namespace

TEST_CASE ("Metadata is fetched in 1024-byte chunks and reassembled")
{
    using Requests = std::vector<std::pair<std::uint32_t, std::size_t>>;

    // 2500 bytes take two full chunks and one of 2500 - 2048 = 452. A size that is an exact
    // multiple of the chunk size is followed by one more request with no room for a reply, and a
    // size of 0 sends no chunk request.
    const auto [size, expected] = GENERATE (table<std::size_t, Requests> ({
        { 2500, { { 0, 1024 }, { 1, 1024 }, { 2, 452 } } },
        { 1024, { { 0, 1024 }, { 1, 0 } } },
        { 0, {} },
    }));

    CAPTURE (size);
    CommandRecorder device;
    serve (device, 0, size > 0 ? blobOfSize (size) : juce::MemoryBlock());

    const auto document = readDeviceMetadata (device);

    REQUIRE_FALSE (device.commands.empty());
    CHECK (device.commands.front().opcode == metadataInfoCommand);
    CHECK (device.commands.front().request.empty());
    CHECK (device.commands.front().replyCapacity == 4);
    CHECK (chunkRequests (device) == expected);

    for (const auto& command : device.commands)
        CHECK (command.category == appSpaceCategory);

    if (size == 0)
        CHECK (document.isVoid());
    else
        CHECK ((bool) document["end"]); // the document's tail crossed the chunk boundaries intact
}

TEST_CASE ("A blob that is not a version-0 document reads as no metadata, with its reason")
{
    const auto json = juce::String ("{\"a\": [1, 2, 3], \"b\": \"text\"}");
    const auto packed = encodeMetadataBlob (json);
    // C3 opens a two-byte sequence, but 28 is not a continuation byte.
    const char notUtf8[] = { '{', '"', 'a', '"', ':', ' ', '"', (char) 0xC3, (char) 0x28, '"', '}' };
    // Overlong '[' (C1 9B), which the framework's decoder reads as '[' and a byte guard does not.
    std::string overlongDeep;
    for (int i = 0; i < 100000; ++i)
        overlongDeep += "\xC1\x9B";
    // ED A0 80 would be U+D800, one half of a surrogate pair, which UTF-8 does not allow. Seven
    // bytes stand before it, so the reason names byte 7.
    const std::string surrogate = "{\"a\": \"\xED\xA0\x80\"}";

    // The first two rows hold sound compressed JSON and differ from a good blob only in their
    // framing. The last row is aimed at a depth count that knows only double-quoted strings: it
    // would take the lone double quote for the start of a string and miss the 100000 brackets
    // behind it.
    const auto [name, blob, reason] = GENERATE_COPY (table<std::string, juce::String, std::string> ({
        { "gzip framing", testing::packBytes (json.toRawUTF8(), json.getNumBytesAsUTF8(), juce::GZIPCompressorOutputStream::windowBitsGZIP), "not a zlib stream" },
        { "raw deflate", testing::packBytes (json.toRawUTF8(), json.getNumBytesAsUTF8(), juce::GZIPCompressorOutputStream::windowBitsRaw), "not a zlib stream" },
        { "line break inside the base64 text", packed.substring (0, 8) + "\n" + packed.substring (8), "" },
        { "text that is not base64", "{\"plain\": \"json\"}", "base64" },
        { "empty text", "", "empty" },
        { "packed text that is not JSON", encodeMetadataBlob ("{\"unterminated\": "), "not JSON" },
        { "packed JSON that is a number", encodeMetadataBlob ("42"), "not JSON" },
        { "packed bytes that are not UTF-8", testing::packBytes (notUtf8, sizeof (notUtf8)), "UTF-8" },
        { "packed JSON nested deep in overlong UTF-8", testing::packBytes (overlongDeep.data(), overlongDeep.size()), "not UTF-8 text (an overlong form at byte 0)" },
        { "packed JSON holding an encoded surrogate", testing::packBytes (surrogate.data(), surrogate.size()), "not UTF-8 text (an encoded surrogate at byte 7)" },
        { "packed JSON nested deeper than the parser may go", encodeMetadataBlob (juce::String::repeatedString ("[", 100000)), "nests deeper" },
        { "deep nesting behind a single-quoted string holding a double quote", encodeMetadataBlob ("['\"', " + juce::String::repeatedString ("[", 100000)), "nests deeper" },
    }));

    CAPTURE (name);
    const auto decoded = decodeMetadataBlob (0, blobOf (blob));
    CHECK (decoded.document.isVoid());
    CHECK (decoded.error.isNotEmpty());
    CHECK (decoded.error.contains (reason));

    // readDeviceMetadata returns only the document, so here the failure shows as void, without its
    // reason.
    CommandRecorder device;
    serve (device, 0, blobOf (blob));
    CHECK (readDeviceMetadata (device).isVoid());
}

TEST_CASE ("What the base64 and JSON layers accept")
{
    const auto json = juce::String ("{\"name\": \"Orbisel\", \"rates\": [44100, 48000]}");
    const auto packed = encodeMetadataBlob (json);

    SECTION ("a line break after the last complete group changes nothing")
    {
        // The line break refused in the table above also stands between two groups of four
        // characters, but with more text behind it.
        const auto decoded = decodeMetadataBlob (0, blobOf (packed + "\n"));
        CHECK (decoded.error.isEmpty());
        CHECK (decoded.document["name"] == juce::var ("Orbisel"));
    }

    SECTION ("a JSON array is returned as it is, and describes no members")
    {
        const auto decoded = decodeMetadataBlob (0, blobOf (encodeMetadataBlob ("[1, 2]")));
        REQUIRE (decoded.document.isArray());
        CHECK (decoded.document.size() == 2);
        CHECK (tavik::appspace::Schema (decoded.document).members.empty());
    }

    SECTION ("a document that inflates beyond the limit is refused before it is parsed")
    {
        // Spaces before {} are valid JSON, so the size limit alone can refuse this text. The long
        // run compresses so well that the blob still fits the 16-bit size of the info reply.
        const auto bomb = juce::String::repeatedString (" ", (int) maxDocumentSize + 1) + "{}";
        const auto blob = encodeMetadataBlob (bomb);
        REQUIRE (blob.length() < 65535);

        const auto decoded = decodeMetadataBlob (0, blobOf (blob));
        CHECK (decoded.document.isVoid());
        CHECK (decoded.error.contains ("inflates beyond"));
    }

    SECTION ("any version other than 0 is fetched whole and then dropped")
    {
        CommandRecorder device;
        serve (device, 1, blobOfSize (2500));

        CHECK (readDeviceMetadata (device).isVoid());
        // All three chunks are requested although the info reply has already named version 1.
        CHECK (chunkRequests (device).size() == 3);
        CHECK (decodeMetadataBlob (1, blobOf (packed)).document.isVoid());
    }

    SECTION ("a device that fails every exchange gives no metadata and no exception")
    {
        CommandRecorder device;
        serve (device, 0, blobOf (packed));
        device.failEverything = true;

        juce::var document;
        CHECK_NOTHROW (document = readDeviceMetadata (device));
        CHECK (document.isVoid());
    }

    SECTION ("a chunk that fails leaves zeros, which end the text")
    {
        CommandRecorder device;
        const auto blob = blobOfSize (2500);
        serve (device, 0, blob);
        // Copied first, because the next statement replaces the handler that the new one calls.
        auto served = device.handler;
        device.handler = [served] (const CommandRecorder::Command& command, std::uint8_t* reply) {
            if (command.opcode == metadataChunkCommand && readU32 (command.request) == 1)
                return std::size_t { 0 };
            return served (command, reply);
        };

        // Bytes 1024 to 2047 stay zero, so the text ends after 1024 characters, in the middle of
        // the compressed document.
        CHECK (readDeviceMetadata (device).isVoid());
    }
}
