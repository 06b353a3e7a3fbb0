// libFuzzer entry: the kernel's BufferDone events as the ASIO driver's event thread takes them,
// through the same check and move. The input is a stream set-up (channels, buffer size, the
// sizes of the two frame areas) and then 96-byte event records as the kernel writes them.
// The frame areas and the host's half-buffers are heap blocks of exactly their size, so
// AddressSanitizer reports any byte the move touches outside them.
//
// An event's base fields do not hold addresses here: their low two bits choose what the base
// is (0 its own area, 1 a place inside or just past its own area, 2 the other area, 3 the
// field's value as it is), the rest is the place. Reserved byte 0 odd starts a new stream
// first; reserved byte 1, when not 0, lets the stream stop after that many half-buffers.

#include "FuzzInput.h"

#include <FrameTransfer.h>
#include <platform/SharedSection.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using asio_driver::FrameTransfer;

// A frame area the kernel shares: registered as a section, so the driver's check finds
// where it ends exactly as it finds a mapped one.
struct Area
{
    explicit Area (std::size_t bytes)
        : bytes (bytes == 0 ? 1 : bytes) // an empty block has no address to register
    {
        platform::retainSharedSection (base(), this->bytes.size(), false);
    }
    ~Area()
    {
        platform::releaseSharedSection (base());
    }

    std::uint64_t base() const
    {
        return static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (bytes.data()));
    }

    std::vector<std::uint8_t> bytes;
};

std::uint64_t chooseBase (std::uint64_t field, const Area& own, const Area& other)
{
    switch (field & 3)
    {
        case 0:
            return own.base();
        case 1:
            return own.base() + (field >> 2) % (own.bytes.size() + 64);
        case 2:
            return other.base();
        default:
            return field;
    }
}

struct Host final : FrameTransfer::Stream
{
    bool isStreaming() const noexcept override
    {
        return running;
    }

    void halfBufferDone (std::int16_t half) override
    {
        // Halves alternate from half 1 on, whatever the events were.
        if (half != expectedHalf)
            __builtin_trap();
        expectedHalf = static_cast<std::int16_t> (1 - half);
        if (switchesLeft > 0 && --switchesLeft == 0)
            running = false;
    }

    bool running = true;
    std::int16_t expectedHalf = 1;
    int switchesLeft = 0;
};

platform::trace::Provider& tracer()
{
    static platform::trace::Provider provider ("AsioEventsFuzzer", "{DEADBEEF-DEAD-BEEF-0004-FEEDFACEF022}");
    return provider;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzing::Input input (data, size);
    const auto channels = input.take (1);
    const auto outputs = channels & 0xF, inputs = channels >> 4;
    const auto bufferSize = 1 + input.take (1) % 64;
    Area outputArea (input.take (2) % 16385), inputArea (input.take (2) % 16385);

    // The host's half-buffers: each channel's samples start as extremes, so that sums saturate.
    std::vector<std::vector<std::int32_t>> samples;
    FrameTransfer frames;
    for (std::uint32_t n = 0; n < outputs + inputs; ++n)
        for (int half = 0; half < 2; ++half)
        {
            auto& block = samples.emplace_back (bufferSize, n % 2 == 0 ? INT32_MAX : INT32_MIN);
            (n < outputs ? frames.outputHalves : frames.inputHalves)[half].push_back (block.data());
        }

    Host host;
    frames.restart (bufferSize);
    AsioStreamEvent event {};
    while (input.left() >= sizeof (event))
    {
        input.fill (reinterpret_cast<std::uint8_t*> (&event), sizeof (event));
        if (event.reserved[0] & 1)
        {
            frames.restart (bufferSize);
            host.expectedHalf = 1;
        }
        host.running = true;
        host.switchesLeft = event.reserved[1];
        event.outBase = chooseBase (event.outBase, outputArea, inputArea);
        event.inBase = chooseBase (event.inBase, inputArea, outputArea);
        if (frames.isUsable (event))
            frames.move (event, host, tracer());
    }
    return 0;
}
