#pragma once

// Runs a metadata blob through everything that reads it: blob decoding, the schema, the
// device-specification readers, and the codec over every member and element. Shared by the
// fuzz harness and the test that replays what the fuzzer found.

#include "tavik/appspace/Codec.h"
#include "tavik/appspace/Indices.h"
#include "tavik/appspace/Schema.h"
#include "tavik/metadata/DeviceSpecification.h"
#include "tavik/metadata/Metadata.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace testing
{
namespace exercise
{
    using namespace tavik;

    inline void exerciseMember (const appspace::Member& member, const juce::MemoryBlock& appSpace)
    {
        const auto whole = appspace::readMemberElement (appSpace, member, {});

        if (! whole)
            return;

        const auto value = appspace::decode (*whole, member.type);

        juce::MemoryBlock copy (whole->bytes);
        juce::MemoryOutputStream out (copy, true);
        out.setPosition (0);
        (void) appspace::serialise (out, value, member.type);

        for (const auto& indices : appspace::getAllIndices (member.arrayShape.value_or (appspace::Shape { 1 })))
        {
            const auto type = appspace::getElementType (member.type, indices);
            const auto element = appspace::readMemberElement (appSpace, member, indices);

            if (type && element)
                (void) appspace::decode (*element, *type);
        }
    }

    inline void exerciseDocument (const juce::var& document)
    {
        const appspace::Schema schema (document);

        std::uint64_t length = 0;
        for (const auto& [name, member] : schema.members)
            length = std::max (length, member.range.end);

        // The schema must keep every member inside the largest app space.
        if (length > appspace::maxAppSpaceSize)
            throw std::logic_error ("a member lies beyond the largest app space");

        juce::MemoryBlock appSpace ((size_t) length, true);
        for (size_t i = 0; i < appSpace.getSize(); ++i)
            appSpace[i] = (char) (i * 37 + 11);

        for (const auto& [name, member] : schema.members)
            exerciseMember (member, appSpace);

        (void) appspace::readUserMessage (document, "eMSG_FLASH_CTRL");
        (void) metadata::readProductName (document);
        (void) metadata::readAvailableSampleRates (document);
        (void) metadata::readClocks (document);
        (void) metadata::readDestinations (document);

        const auto sources = metadata::readSources (document);
        (void) metadata::findUsbChannelPair (sources);

        metadata::DeviceSpecification specification;
        specification.mixes = metadata::readMixes (document);
        (void) metadata::findDirectMonitorMix (specification.getMixes());
    }
} // namespace exercise

/** The first byte picks the road: even, the rest is a blob as a device serves it; odd, the
    rest is JSON text that is packed first, so mutations reach the schema directly. Throws
    std::logic_error when a result breaks a promise of the readers. */
inline void exerciseMetadata (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;

    juce::MemoryBlock blob;

    if ((data[0] & 1) == 0)
        blob.append (data + 1, size - 1);
    else
    {
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 1), (int) size - 1);
        const auto packed = tavik::metadata::encodeMetadataBlob (text);
        blob.append (packed.toRawUTF8(), packed.getNumBytesAsUTF8());
    }

    const auto decoded = tavik::metadata::decodeMetadataBlob (0, blob);

    if (decoded.document.isVoid() != decoded.error.isNotEmpty())
        throw std::logic_error ("a void document must come with its reason, and only then");

    exercise::exerciseDocument (decoded.document);
}
} // namespace testing
