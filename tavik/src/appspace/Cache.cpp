/*
 * Holds a local image of the device's app space together with the ranges received so far, and
 * converts members between image bytes and values. ValueReader decodes from the image. ValueWriter
 * lays a value over the member's current bytes and returns the resulting slice without storing it,
 * so the caller has to pass it on. The received ranges let the writer refuse a slice that would
 * carry bytes nobody has read.
 */
#include "tavik/appspace/Cache.h"
#include "tavik/appspace/Schema.h"

#include <algorithm>
#include <cstring>

namespace tavik::appspace
{
Cache::Cache (std::uint64_t length)
    : bytes ((size_t) length, true)
{
}

// Limits a range to the image. Comparing size with the room left avoids adding offset and size,
// which could overflow. With a length of 100, offset 90 and size 20 give 90 to 100, and offset 150
// gives the empty range 100 to 100.
ByteRange Cache::clip (std::uint64_t offset, std::uint64_t size) const noexcept
{
    const auto length = getLength();
    const auto begin = std::min (offset, length);
    const auto end = size > length - begin ? length : begin + size;
    return { begin, end };
}

bool Cache::write (const Slice& slice)
{
    const auto range = clip (slice.offset, slice.bytes.getSize());
    auto* target = static_cast<char*> (bytes.getData()) + range.begin;

    bool differs = false;
    if (range.size() > 0 && std::memcmp (target, slice.bytes.getData(), (size_t) range.size()) != 0)
    {
        std::memcpy (target, slice.bytes.getData(), (size_t) range.size());
        differs = true;
    }

    // Must be asked before the range is added below, or it would be true for every write that is
    // not empty. Zeros arriving over the initial zeros change no byte but still count as news the
    // first time.
    const bool covered = isReceived (range);

    if (range.size() > 0)
        received.addRange ({ (juce::int64) range.begin, (juce::int64) range.end });

    return differs || ! covered;
}

// The result is shorter than asked for when the range runs past the end of the image.
juce::MemoryBlock Cache::copy (const ByteRange& range) const
{
    const auto clipped = clip (range.begin, range.size());
    return juce::MemoryBlock (static_cast<const char*> (bytes.getData()) + clipped.begin, (size_t) clipped.size());
}

bool Cache::isReceived (const ByteRange& range) const
{
    return range.size() > 0 && received.containsRange ({ (juce::int64) range.begin, (juce::int64) range.end });
}

juce::var ValueReader::read (const Member& member, const Indices& indices) const
{
    const auto type = getElementType (member.type, indices);
    const auto bytes = readMemberElement (cache->getBytes(), member, indices);

    // Indices that do not fit the member give a void value, not an error.
    if (! type || ! bytes)
        return {};

    return decode (*bytes, *type);
}

ada::Result<Slice> ValueWriter::encode (const Member& member, const juce::var& value, const Indices& indices) const
{
    auto current = readMemberElement (cache->getBytes(), member, indices);
    if (! current)
        return ada::makeError (ada::Exception ("Could not get member slice"));

    const auto type = getElementType (member.type, indices);
    if (! type)
        return ada::makeError (ada::Exception ("Could not get member type"));

    if (member.valueRange)
    {
        const auto v = toInt64 (value);
        if (v < member.valueRange->min || v > member.valueRange->max)
            return ada::makeError (ada::Exception ("Value outside of valid range"));
    }

    const auto elementSize = current->bytes.getSize();
    const auto over = [&] (juce::MemoryBlock background) -> ada::Result<juce::MemoryBlock> {
        {
            // The inner scope ends the stream before the block is resized, because a
            // MemoryOutputStream goes on using the block until it is destroyed. Appending to the
            // existing bytes and then going back to 0 keeps whatever the value does not overwrite.
            juce::MemoryOutputStream stream (background, true);
            stream.setPosition (0);
            if (auto written = serialise (stream, value, *type); ! written)
                return tl::unexpected (written.error());
        }
        background.setSize (elementSize);
        return background;
    };

    auto encoded = over (current->bytes);
    if (! encoded)
        return tl::unexpected (encoded.error());

    // Bytes the value does not cover keep what the cache holds, and where the device never
    // sent them that is zeros, not its settings: such a write would overwrite them. Encoding
    // once more over the inverted bytes shows which bytes the value leaves alone.
    if (elementSize > 0 && ! cache->isReceived ({ current->offset, current->offset + elementSize }))
    {
        auto inverted = current->bytes;
        for (size_t i = 0; i < elementSize; ++i)
            inverted[i] = (char) ~inverted[i];

        // A byte the value sets comes out the same both times, while an untouched one differs: a
        // cached 00 stays 00 in the first pass and FF in the second. Only untouched bytes that
        // were never received are refused.
        const auto probe = over (std::move (inverted));
        for (size_t i = 0; probe && i < elementSize; ++i)
            if ((*encoded)[i] != (*probe)[i] && ! cache->isReceived ({ current->offset + i, current->offset + i + 1 }))
                return ada::makeError (ada::UninitialisedValue ("Member " + member.name + " has not been read from the device"));
    }

    current->bytes = std::move (*encoded);
    return std::move (*current);
}
} // namespace tavik::appspace
