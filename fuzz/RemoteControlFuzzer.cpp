// libFuzzer entry: the remote control's byte stream as its connection reads it, and every frame
// parsed as the dispatcher parses it, up to the point where a command goes to the handlers.
//
// Input: one byte that says how the stream arrives (0: all at once, n: in reads of n bytes),
// then the stream itself.

#include <kestrane/e2e/Connection.h>
#include <kestrane/e2e/Messages.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
struct Decoded
{
    std::vector<juce::MemoryBlock> payloads;
    bool badHeader = false;
};

Decoded decode (const std::uint8_t* stream, std::size_t size, std::size_t readSize)
{
    Decoded decoded;
    kestrane::e2e::FrameDecoder decoder;
    const auto keep = [&decoded] (juce::MemoryBlock payload) { decoded.payloads.push_back (std::move (payload)); };

    std::size_t offset = 0;
    do
    {
        const auto count = std::min (readSize, size - offset);
        if (! decoder.feed (stream + offset, count, keep))
        {
            decoded.badHeader = true;
            break;
        }
        offset += count;
    } while (offset < size);
    return decoded;
}

/** The framework's own comparison passes null to memcmp for empty blocks. */
bool sameFrames (const Decoded& a, const Decoded& b)
{
    if (a.badHeader != b.badHeader || a.payloads.size() != b.payloads.size())
        return false;

    for (std::size_t i = 0; i < a.payloads.size(); ++i)
    {
        const auto& x = a.payloads[i];
        const auto& y = b.payloads[i];
        if (x.getSize() != y.getSize() || (x.getSize() > 0 && std::memcmp (x.getData(), y.getData(), x.getSize()) != 0))
            return false;
    }
    return true;
}

/** What the dispatcher and the built-in handlers read of a request. */
void dispatchAsFarAsTheHandlers (const juce::MemoryBlock& payload)
{
    const auto command = kestrane::e2e::Command::parse (payload);
    if (! command.isValid())
        return;

    [[maybe_unused]] const auto type = command.getType();
    [[maybe_unused]] const auto uuid = command.getUuid().toDashedString();
    [[maybe_unused]] const auto id = command.getArgument ("component-id");
    [[maybe_unused]] const auto value = command.getArgumentVar ("value");
    [[maybe_unused]] const auto log = command.toString();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    const std::size_t readSize = data[0] == 0 ? size : data[0];
    const auto* stream = data + 1;
    const auto streamSize = size - 1;

    const auto decoded = decode (stream, streamSize, readSize);

    // However the stream is cut into reads, it holds the same frames.
    const auto whole = decode (stream, streamSize, std::max<std::size_t> (streamSize, 1));
    if (! sameFrames (whole, decoded))
        __builtin_trap();

    for (const auto& payload : decoded.payloads)
        dispatchAsFarAsTheHandlers (payload);

    return 0;
}
