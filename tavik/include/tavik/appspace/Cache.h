#pragma once

#include "tavik/appspace/Codec.h"
#include "tavik/appspace/Types.h"

#include <ada/Result.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace tavik::appspace
{
/** The cached copy of a device's app space, and which of its bytes came from the device.

    Bytes that were never received (the first read failed) read as zero here; callers ask
    `isReceived` before trusting them. */
class Cache
{
public:
    explicit Cache (std::uint64_t length);

    const juce::MemoryBlock& getBytes() const noexcept
    {
        return bytes;
    }
    std::uint64_t getLength() const noexcept
    {
        return bytes.getSize();
    }

    /** Stores the part of the slice that lies inside the app space. True when bytes changed,
        or when some of the range had not been received before (an empty slice counts so). */
    bool write (const Slice& slice);

    /** A copy of the cached bytes over the range, cut to the app space. */
    juce::MemoryBlock copy (const ByteRange& range) const;

    /** True when every byte of a non-empty range has been received. */
    bool isReceived (const ByteRange& range) const;

private:
    ByteRange clip (std::uint64_t offset, std::uint64_t size) const noexcept;

    juce::MemoryBlock bytes;
    juce::SparseSet<juce::int64> received;
};

/** Decodes members and elements out of the cache. */
class ValueReader
{
public:
    explicit ValueReader (std::shared_ptr<const Cache> cache)
        : cache (std::move (cache))
    {
    }

    /** The element's value; void when the indices select no element. */
    juce::var read (const Member& member, const Indices& indices) const;

private:
    std::shared_ptr<const Cache> cache;
};

/** Encodes a value for a member or element over what the cache holds. */
class ValueWriter
{
public:
    explicit ValueWriter (std::shared_ptr<const Cache> cache)
        : cache (std::move (cache))
    {
    }

    /** The element's bytes with the value written over them. Never longer than the element:
        a type wider than the member's declared size must not spill into its neighbour. Fails
        with UninitialisedValue when the value leaves bytes as cached that were never
        received (a struct value without all its fields, after a failed read). */
    ada::Result<Slice> encode (const Member& member, const juce::var& value, const Indices& indices) const;

private:
    std::shared_ptr<const Cache> cache;
};
} // namespace tavik::appspace
