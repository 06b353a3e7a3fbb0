#pragma once

#include "tavik/appspace/Types.h"

#include <ada/Result.h>
#include <juce_core/juce_core.h>

#include <optional>

// Between the bytes of an app-space member, or of one of its elements, and juce::var values.
namespace tavik::appspace
{
/** Bytes with the app-space position of the first. */
struct Slice
{
    std::uint64_t offset = 0;
    juce::MemoryBlock bytes;

    friend bool operator== (const Slice&, const Slice&) = default;
};

/** The codec's failure; its message is "Could not serialise. " followed by the detail. */
class SerialisationError : public ada::Exception
{
public:
    explicit SerialisationError (const std::string& detail)
        : ada::Exception ("Could not serialise. " + detail)
    {
    }
};

/** Writes the value's bytes at the stream's position. Struct fields are written at their
    offsets, so the stream must let its position be set inside what it holds; bytes no field
    covers keep what the stream holds there. Stops at the first error. */
ada::Result<void> serialise (juce::OutputStream& stream, const juce::var& value, const Type& type);

/** The value the slice's bytes hold; bytes missing at the end read as 0. Never fails. */
juce::var decode (const Slice& slice, const Type& type);

/** The type of the element the indices select, or none. */
std::optional<Type> getElementType (const Type& type, const Indices& indices);

/** A copy of the selected element's bytes out of the cached app space, with their position;
    bytes beyond the end of the cache copy as 0. */
std::optional<Slice> readMemberElement (const juce::MemoryBlock& appSpace, const Member& member, const Indices& indices);
} // namespace tavik::appspace
