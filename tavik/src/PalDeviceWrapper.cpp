/*
 * Carries app-space reads, writes and messages to the device as commands. Requests start with
 * little-endian 32-bit fields: offset and length for reads and writes, or the message alone for a
 * notification. A non-zero command status comes back as an error result that names the bytes or
 * the message concerned.
 */
#include "tavik/AppSpace.h"

#include <Pal/Device.h>

#include <cstring>

namespace tavik
{
namespace
{
    // Shifting fixes the byte order whatever the host uses: 0x12345678 is stored as 78 56 34 12.
    // The target needs room for four bytes.
    void putU32 (std::uint8_t* target, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            target[i] = (std::uint8_t) (value >> (8 * i));
    }
} // namespace

PalDeviceWrapper::PalDeviceWrapper (Pal::Device* palDevice, juce::var metadata)
    : device (palDevice)
    , document (std::move (metadata))
{
}

juce::var PalDeviceWrapper::metadata()
{
    return document;
}

ada::Result<void> PalDeviceWrapper::write (const appspace::Slice& slice)
{
    const auto* data = static_cast<const std::uint8_t*> (slice.bytes.getData());
    const auto total = slice.bytes.getSize();

    // A slice longer than one exchange carries goes in several, in order: cutting it would
    // leave the device holding less than the cache claims.
    std::size_t done = 0;
    // The body runs at least once, so an empty slice still sends one request of length 0. A slice
    // of maxWriteData + 10 bytes takes two exchanges, the second with 10 bytes at offset +
    // maxWriteData.
    do
    {
        const auto length = std::min (total - done, maxWriteData);
        std::uint8_t request[8 + maxWriteData];
        putU32 (request, (std::uint32_t) (slice.offset + done));
        putU32 (request + 4, (std::uint32_t) length);
        if (length > 0)
            std::memcpy (request + 8, data + done, length);

        // Pieces sent before the failing one stay on the device. The error names the range of the
        // failing piece only.
        if (device->sendCommand (category, writeCommand, request, 8 + length, nullptr, nullptr) != 0)
            return ada::makeError (ada::Exception ("Could not write app-space bytes " + std::to_string (slice.offset + done)
                                                   + " to " + std::to_string (slice.offset + done + length) + " to the device"));
        done += length;
    } while (done < total);

    return {};
}

ada::Result<appspace::Slice> PalDeviceWrapper::read (const appspace::ByteRange& range)
{
    appspace::Slice slice { range.begin, juce::MemoryBlock ((size_t) range.size(), true) };
    if (range.size() == 0)
        return slice;

    std::uint8_t request[8];
    putU32 (request, (std::uint32_t) range.begin);
    putU32 (request + 4, (std::uint32_t) range.size());

    // Goes in as the room available and comes back as the bytes received. A short reply is an
    // error, since the rest of the block would be zeros that the device never sent.
    std::size_t replySize = (std::size_t) range.size();
    const auto status = device->sendCommand (category, readCommand, request, sizeof (request), slice.bytes.getData(), &replySize);

    if (status != 0 || replySize < range.size())
        return ada::makeError (ada::Exception ("Could not read app-space bytes " + std::to_string (range.begin) + " to "
                                               + std::to_string (range.end) + " from the device"));
    return slice;
}

ada::Result<void> PalDeviceWrapper::notifyDevice (std::uint32_t message)
{
    // Message 0 means there is nothing to send and succeeds without contacting the device.
    if (message == 0)
        return {};

    std::uint8_t request[4];
    putU32 (request, message);
    if (device->sendCommand (category, notifyCommand, request, sizeof (request), nullptr, nullptr) != 0)
        return ada::makeError (ada::Exception ("Could not send message " + std::to_string (message) + " to the device"));
    return {};
}
} // namespace tavik
