#pragma once

// The frames of the kernel's BufferDone events: the check that each event describes whole
// frames of our channels inside the frame areas it names, and the move of those frames between
// the areas and the host's half-buffers. The event thread runs it; the fuzz harness drives the
// same code with events of its own.
#include <platform/AsioKernel.h>
#include <platform/Trace.h>

#include <cstdint>
#include <vector>

namespace asio_driver
{
// One queued input region of the kernel's input frame area.
struct AsioInputRegion
{
    std::int16_t count;
    std::int16_t stride;
    std::uint64_t offset;
};

// FIFO of input regions over a fixed pool, so the event thread never allocates.
class AsioInputRegionQueue
{
public:
    static constexpr int poolSize = 16;

    AsioInputRegionQueue() { clear(); }
    void clear() noexcept;
    bool push (const AsioInputRegion& region) noexcept; // false when the pool is exhausted
    AsioInputRegion* front() noexcept { return count > 0 ? &nodes[first].region : nullptr; }
    void pop() noexcept;
    int size() const noexcept { return count; }

private:
    struct Node
    {
        AsioInputRegion region;
        int next;
    };
    Node nodes[poolSize] {};
    int freeList = 0, first = -1, last = -1, count = 0;
};

// The bytes of this process's memory from the address to the end of the mapping it lies in;
// 0 when nothing readable and writable is mapped there. The kernel maps each frame area on
// its own, so this is where an area that starts at the address ends.
std::uint64_t frameAreaBytes (std::uint64_t address) noexcept;

// Whether `count` frames of `frameBytes` each, `stride` bytes apart from `offset` on, all lie
// inside an area of `areaBytes` (no frames always do). The stride is at least `frameBytes`.
bool framesFit (std::uint64_t offset, std::int32_t count, std::int32_t stride, std::int64_t frameBytes, std::uint64_t areaBytes) noexcept;

class FrameTransfer
{
public:
    // The stream a transfer serves, called on the event thread.
    class Stream
    {
    public:
        // Frames move only while this holds; it is asked before each frame.
        virtual bool isStreaming() const noexcept = 0;
        // The half-buffer `half` is complete (the host's buffer switch).
        virtual void halfBufferDone (std::int16_t half) = 0;

    protected:
        ~Stream() = default;
    };

    // Each half's sample arrays by channel, side by side, so the move reads one pointer per
    // channel and frame. Set and cleared with the host's buffers, while no stream runs.
    std::vector<std::int32_t*> inputHalves[2], outputHalves[2];

    // A new stream of half-buffers of `framesPerHalf` frames: the first frames go to half 1 and
    // the input starts with the priming region.
    void restart (std::uint32_t framesPerHalf) noexcept;

    // Whether the event's counts and strides describe whole frames of our channels, and every
    // frame it names lies inside its frame area. Anything else would read or write outside
    // the frames.
    bool isUsable (const AsioStreamEvent& event) const noexcept;

    // Moves the frames of a usable BufferDone event.
    void move (const AsioStreamEvent& event, Stream& stream, platform::trace::Provider& tracer) noexcept;

private:
    void restartInput (std::uint64_t inBase) noexcept;

    std::uint32_t bufferSize = 0;
    std::int16_t framesLeft = 0, currentHalf = 0;
    AsioInputRegionQueue inputRegionQueue;
    std::uint64_t queuedInputBase = 0; // the input area the queued regions lie in
};
} // namespace asio_driver
