#include "tavik/metadata/Metadata.h"

#include "tavik/Json.h"

#include "utils/Nesting.h"
#include "utils/Utf8.h"

#include <Pal/Device.h>

#include <cstring>
#include <memory>

namespace tavik::metadata
{
namespace
{
    /** Serves every format version we do not know: the blob is not understood. */
    class MetadataExtractor
    {
    public:
        virtual ~MetadataExtractor() = default;

        virtual DecodedMetadata extract (const juce::MemoryBlock& blob)
        {
            juce::ignoreUnused (blob);
            return { {}, "unknown metadata format version" };
        }
    };

    // The text ends at the first zero byte or at the end of the block.
    size_t textLength (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        const auto* zero = size > 0 ? static_cast<const char*> (std::memchr (bytes, 0, size)) : nullptr;
        return zero != nullptr ? (size_t) (zero - bytes) : size;
    }

    int base64Digit (std::uint8_t c) noexcept
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        if (c == '=')
            return 64;
        return -1;
    }

    // Groups of four characters; decoding stops at the first character outside the
    // alphabet and keeps what was decoded before it. '=' pads only the third and fourth place.
    juce::MemoryBlock decodeBase64 (const std::uint8_t* text, size_t length)
    {
        juce::MemoryOutputStream out (length / 4 * 3 + 3);

        for (size_t group = 0; group < length; group += 4)
        {
            int digits[4];

            for (size_t i = 0; i < 4; ++i)
            {
                const auto digit = group + i < length ? base64Digit (text[group + i]) : -1;

                if (digit < 0 || (digit == 64 && i <= 1))
                    return out.getMemoryBlock();

                digits[i] = digit;
            }

            out.writeByte ((char) ((digits[0] << 2) | (digits[1] >> 4)));

            if (digits[2] < 64)
            {
                out.writeByte ((char) ((digits[1] << 4) | (digits[2] >> 2)));

                if (digits[3] < 64)
                    out.writeByte ((char) ((digits[2] << 6) | digits[3]));
            }
        }

        return out.getMemoryBlock();
    }

    // Inflates as much of the zlib stream as is sound; false when the output would pass
    // the document limit.
    bool inflate (const juce::MemoryBlock& compressed, juce::MemoryOutputStream& out)
    {
        juce::MemoryInputStream input (compressed, false);
        juce::GZIPDecompressorInputStream inflater (&input, false, juce::GZIPDecompressorInputStream::zlibFormat);
        char buffer[16384];

        for (;;)
        {
            const auto read = inflater.read (buffer, (int) sizeof (buffer));

            if (read <= 0)
                return true;

            if (out.getDataSize() + (size_t) read > maxDocumentSize)
                return false;

            out.write (buffer, (size_t) read);
        }
    }

    class ExtractorV0 : public MetadataExtractor
    {
    public:
        DecodedMetadata extract (const juce::MemoryBlock& blob) override
        {
            const auto* text = static_cast<const std::uint8_t*> (blob.getData());
            const auto compressed = decodeBase64 (text, textLength (blob.getData(), blob.getSize()));

            if (compressed.isEmpty())
                return { {}, "metadata is empty or not base64 text" };

            juce::MemoryOutputStream inflated;

            if (! inflate (compressed, inflated))
                return { {}, "metadata inflates beyond " + juce::String ((juce::int64) maxDocumentSize) + " bytes" };

            const auto length = textLength (inflated.getData(), inflated.getDataSize());
            const auto* json = static_cast<const char*> (inflated.getData());

            if (length == 0)
                return { {}, "metadata is not a zlib stream" };

            // Strictly: the nesting guard counts bytes and the parser reads characters.
            if (const auto check = utils::checkUtf8 ({ json, length }); ! check.isValid())
                return { {}, "metadata is not UTF-8 text (" + juce::String (check.describe()) + ")" };

            if (utils::jsonNestsDeeperThan ({ json, length }, maxDocumentNesting))
                return { {}, "metadata nests deeper than " + juce::String (maxDocumentNesting) + " levels" };

            juce::var document;
            const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (json, (int) length), document);

            if (parsed.failed())
                return { {}, "metadata is not JSON: " + parsed.getErrorMessage() };

            if (! isJsonObject (document) && ! document.isArray())
                return { {}, "metadata holds no JSON object" };

            return { document, {} };
        }
    };

    std::unique_ptr<MetadataExtractor> makeExtractor (std::uint16_t version)
    {
        if (version == 0)
            return std::make_unique<ExtractorV0>();

        return std::make_unique<MetadataExtractor>();
    }

    // Errors are ignored on purpose: a failed exchange leaves the zeros in the reply, which
    // then read as "no metadata". Nothing may escape to the strategy being built.
    void exchange (Pal::Device& device, unsigned short command, const void* request, std::size_t requestSize, void* reply, std::size_t replySize)
    {
        try
        {
            device.sendCommand (appSpaceCategory, command, request, requestSize, reply, &replySize);
        }
        catch (...)
        {
        }
    }
} // namespace

DecodedMetadata decodeMetadataBlob (std::uint16_t version, const juce::MemoryBlock& blob)
{
    return makeExtractor (version)->extract (blob);
}

juce::var readDeviceMetadata (Pal::Device& device)
{
    std::uint8_t info[4] = {};
    exchange (device, metadataInfoCommand, nullptr, 0, info, sizeof (info));

    const auto version = (std::uint16_t) (info[0] | (info[1] << 8));
    const auto size = (std::size_t) (info[2] | (info[3] << 8));

    juce::MemoryBlock blob (size, true);
    auto* bytes = static_cast<std::uint8_t*> (blob.getData());
    const auto fullChunks = size / chunkSize;

    for (std::uint32_t index = 0; index <= fullChunks; ++index)
    {
        const auto length = index < fullChunks ? chunkSize : size - fullChunks * chunkSize;

        // With no metadata at all there is no reply buffer; the platform library would refuse
        // the request, so it is not sent.
        if (size == 0)
            break;

        const std::uint8_t request[4] = { (std::uint8_t) index, (std::uint8_t) (index >> 8), (std::uint8_t) (index >> 16), (std::uint8_t) (index >> 24) };
        exchange (device, metadataChunkCommand, request, sizeof (request), bytes + index * chunkSize, length);
    }

    auto decoded = decodeMetadataBlob (version, blob);

    if (decoded.error.isNotEmpty() && size > 0)
        juce::Logger::writeToLog ("Device metadata (version " + juce::String (version) + ", " + juce::String ((int) size)
                                  + " bytes) is unreadable: " + decoded.error);

    return decoded.document;
}

juce::String encodeMetadataBlob (const juce::String& jsonText)
{
    juce::MemoryOutputStream compressed;

    {
        juce::GZIPCompressorOutputStream deflater (compressed, 9);
        deflater.write (jsonText.toRawUTF8(), jsonText.getNumBytesAsUTF8());
    }

    return juce::Base64::toBase64 (compressed.getData(), compressed.getDataSize());
}
} // namespace tavik::metadata
