/*
 * Times metadata decoding, schema building and the app-space codec, each beside a cheaper
 * operation on the same data. makeDocument() generates the JSON; blobOfSize() pads and packs it
 * for the metadata part, which decodes the blob directly and then reads it through a recorder
 * acting as the device. The schema part parses a larger, unpadded document and leaves it for the
 * codec part. That part decodes each schema member from a generated app space and serialises the
 * decoded values back into bytes.
 */
#include "CommandRecorder.h"

#include "tavik/appspace/Codec.h"
#include "tavik/appspace/Schema.h"
#include "tavik/metadata/Metadata.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
const char* const help = R"(protocol-bench [runs]: decoding metadata, building schemas and the app-space codec.

Prints medians and p99 over repeated runs, each beside a baseline measured in the same
process: the JSON parse alone for metadata and schema, a plain copy for the codec.

Runs: 200 by default, 10 the fewest. Run from the source folder:
  <tree>/bench/protocol/protocol-bench [runs]
)";

using bench::Figures;
using bench::measure;

// The ratio is median over median: 150 us against 50 us prints x3.00.
void print (const char* name, Figures figures, Figures baseline, const char* baselineName)
{
    std::printf ("%-46s median %10.1f us   p99 %10.1f us   x%.2f of %s (median %.1f us)\n",
                 name,
                 figures.median,
                 figures.p99,
                 figures.median / baseline.median,
                 baselineName,
                 baseline.median);
}

/** A metadata document with `count` members of mixed kinds; `padding` grows its text. */
juce::String makeDocument (int count, int padding)
{
    // The fixed seed makes the document repeatable. A longer padding also extends the filler of a
    // shorter one, which the search in blobOfSize() builds on.
    juce::Random random (7);
    juce::String members;
    std::uint64_t offset = 0;

    for (int i = 0; i < count; ++i)
    {
        juce::String member;
        const auto name = "member" + juce::String (i);

        // The kinds repeat every five members, and each size is the element size times the array
        // shape: four int16 make 8, two 4-byte COMPRESSOR structs make 8, and 2 x 6 uint16 make
        // 24.
        switch (i % 5)
        {
            case 0:
                member << R"({ "type": "uint8", "size": 1 )";
                offset += 0;
                break;
            case 1:
                member << R"({ "type": "int16", "size": 8, "array-shape": [4] )";
                break;
            case 2:
                member << R"({ "type": "COMPRESSOR", "size": 8, "array-shape": [2] )";
                break;
            case 3:
                member << R"({ "type": "eMode", "size": 2, "array-shape": [2] )";
                break;
            default:
                member << R"({ "type": "uint16", "size": 24, "array-shape": [2, 6], "range": { "min": 0, "max": 1000 } )";
                break;
        }

        // Repeats the sizes written in the cases above and must stay in step with them, or members
        // would overlap or leave gaps. The offsets run 0, 1, 9, 17, 19, and the next group starts
        // at 43.
        const int sizes[] = { 1, 8, 8, 2, 24 };
        // notify-client gets a single bit between 21 and 28, and notify-device cycles through 0 to
        // 6.
        member << R"(, "offset": )" << juce::String ((juce::int64) offset) << R"(, "notify-device": )" << (i % 7)
               << R"(, "notify-client": )" << (1 << (21 + i % 8)) << R"(, "access-policy": "read-write" })";
        offset += (std::uint64_t) sizes[i % 5];

        // The separator goes before every member but the first, because JSON allows no trailing
        // comma.
        members << (i > 0 ? ",\n" : "") << "\"" << name << "\": " << member;
    }

    // Hex digits need no escaping inside the JSON string that holds them.
    juce::String filler;
    for (int i = 0; i < padding; ++i)
        filler << juce::String::toHexString (random.nextInt (16));

    return R"({ "enums": { "eMode": { "type": "uint8", "enumerators": { "eOFF": 0, "eON": 1, "eAUTO": 2 } } },
                "structs": { "COMPRESSOR": { "members": {
                    "threshold": { "type": "int16", "offset": 0, "size": 2 },
                    "ratio": { "type": "uint8", "offset": 2, "size": 1 },
                    "enable": { "type": "bool", "offset": 3, "size": 1 } } },
                  "APP_SPACE": { "members": { )"
           + members + R"( } } },
                "device-specification": { "product-name": "Bench", "notes": ")"
           + filler + R"(" } })";
}

/** The document padded so that its packed form is as close to `size` bytes as it gets. */
juce::MemoryBlock blobOfSize (int count, std::size_t size)
{
    // Binary search over the padding; it assumes that the packed length grows with it. For 65535
    // the range is 0 to 131070 and the first try is 65535. After a fit the search moves up, so
    // best ends with the largest padding found to fit. If even the unpadded document is too long,
    // best stays empty and so does the block.
    int low = 0, high = (int) size * 2;
    juce::String best;

    while (low <= high)
    {
        const auto middle = (low + high) / 2;
        const auto packed = tavik::metadata::encodeMetadataBlob (makeDocument (count, middle));

        if ((std::size_t) packed.length() <= size)
        {
            best = packed;
            low = middle + 1;
        }
        else
            high = middle - 1;
    }

    return juce::MemoryBlock (best.toRawUTF8(), best.getNumBytesAsUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    // atoi() yields 0 for text that is not a number, so such an argument gives the minimum of 10
    // runs.
    const auto runs = argc > 1 ? std::max (10, std::atoi (argv[1])) : 200;
    std::printf ("protocol-bench: %d runs per figure\n\n", runs);

    // Metadata: a blob of (nearly) 65535 bytes, the largest a device can serve.
    {
        const auto blob = blobOfSize (300, 65535);
        const auto decoded = tavik::metadata::decodeMetadataBlob (0, blob);
        // The decoded document is written out as text again, so the baseline parses the same
        // content that the blob carries.
        const auto text = juce::JSON::toString (decoded.document);
        std::printf ("metadata blob: %zu bytes packed, %d bytes of JSON\n", blob.getSize(), text.getNumBytesAsUTF8() > 0 ? (int) text.getNumBytesAsUTF8() : 0);

        const auto parse = measure (runs, [&] { juce::JSON::parse (text); });
        print ("decode a 65535-byte blob", measure (runs, [&] { tavik::metadata::decodeMetadataBlob (0, blob); }), parse, "JSON parse alone");

        testing::CommandRecorder device;
        device.handler = [&blob] (const testing::CommandRecorder::Command& command, std::uint8_t* reply) -> std::size_t {
            if (command.opcode == tavik::metadata::metadataInfoCommand)
            {
                const auto size = blob.getSize();
                // The size goes out as 16 bits, low byte first, which is enough for the 65535
                // asked of blobOfSize(). A size of 0x1234 would be sent as 0x34, 0x12.
                const std::uint8_t info[4] = { 0, 0, (std::uint8_t) size, (std::uint8_t) (size >> 8) };
                std::memcpy (reply, info, 4);
                return 4;
            }

            // The chunk index comes low byte first as well: request bytes 1, 0 mean chunk 1, which
            // starts at chunkSize.
            const auto index = (std::size_t) command.request[0] | ((std::size_t) command.request[1] << 8);
            const auto start = index * tavik::metadata::chunkSize;
            // The start is checked before the subtraction, which would wrap around for a chunk
            // past the end; such a chunk gets an empty reply. The last chunk is cut to the bytes
            // that remain.
            const auto length = start < blob.getSize() ? std::min (command.replyCapacity, blob.getSize() - start) : 0;
            std::memcpy (reply, static_cast<const char*> (blob.getData()) + start, length);
            return length;
        };

        print ("read it in 65 exchanges from a local device",
               measure (runs, [&] { device.commands.clear(); tavik::metadata::readDeviceMetadata (device); }),
               parse,
               "JSON parse alone");
    }

    // Schema: about 500 members of mixed kinds.
    juce::var document;
    {
        const auto text = makeDocument (500, 0);
        // Stored outside this block because the codec part builds its schema from the same
        // document.
        document = juce::JSON::parse (text);
        const tavik::appspace::Schema schema (document);
        std::printf ("\nschema: %zu members, %zu left out\n", schema.members.size(), schema.problems.size());

        print ("build a schema of 500 members",
               measure (runs, [&] { tavik::appspace::Schema { document }; }),
               measure (runs, [&] { juce::JSON::parse (text); }),
               "JSON parse of the document");
    }

    // Codec: every member of that schema decoded from, then serialised into, its app space.
    {
        const tavik::appspace::Schema schema (document);
        std::uint64_t length = 0;
        // Takes the highest end over all members, so the app space is large enough for each of
        // them.
        for (const auto& [name, member] : schema.members)
            length = std::max (length, member.range.end);

        juce::MemoryBlock appSpace ((size_t) length, true);
        juce::Random random (3);
        for (size_t i = 0; i < appSpace.getSize(); ++i)
            appSpace[i] = (char) random.nextInt (2); // small numbers: every enum byte names an enumerator

        std::vector<std::pair<tavik::appspace::Member, juce::var>> values;
        // Decodes each member once, untimed, so that the serialising run has real values to write.
        // Member and value are paired to keep the type at hand.
        for (const auto& [name, member] : schema.members)
            values.emplace_back (member, tavik::appspace::decode (*tavik::appspace::readMemberElement (appSpace, member, {}), member.type));

        std::printf ("\ncodec: %zu members over %llu bytes of app space\n", values.size(), (unsigned long long) length);

        juce::MemoryBlock copy;
        // copy outlives the runs, so after the first one the assignment goes into a block that
        // already has the right size.
        const auto baseline = measure (runs, [&] { copy = appSpace; });

        const auto decodeAll = measure (runs, [&] {
            for (const auto& [member, value] : values)
                tavik::appspace::decode (*tavik::appspace::readMemberElement (appSpace, member, {}), member.type);
        });
        const auto serialiseAll = measure (runs, [&] {
            for (const auto& [member, value] : values)
            {
                juce::MemoryBlock bytes ((size_t) member.range.size(), true);
                juce::MemoryOutputStream stream (bytes, true);
                // In append mode the stream starts at the end of the block; rewinding makes it
                // overwrite the zeroed bytes instead of growing the block. Allocating the block is
                // part of the measured time.
                stream.setPosition (0);
                (void) tavik::appspace::serialise (stream, value, member.type);
            }
        });

        print ("decode every member", decodeAll, baseline, "a copy of the app space");
        print ("serialise every member", serialiseAll, baseline, "a copy of the app space");
        // Bytes per microsecond equal megabytes per second: 4300 bytes in 10 us are 430 MB/s.
        std::printf ("%-46s decode %.1f MB/s, serialise %.1f MB/s (median)\n", "throughput", (double) length / decodeAll.median, (double) length / serialiseAll.median);
    }

    return 0;
}
