/*
 * Checks the kernel's events and moves their frames, adding the host's output samples to the
 * output area and copying input samples into the host's half-buffers. restart comes before the
 * first move, and isUsable must have accepted an event before move gets it, since move does no
 * bounds checks of its own. The position in the half-buffer, the current half and the queued input
 * regions persist between events, so an event may end in the middle of a half and the next one
 * continues there.
 */
#include "FrameTransfer.h"

#include "Trace.h"

#include <platform/Memory.h>

#include <cstring>
#include <limits>

namespace asio_driver
{
namespace
{
// Stride 0 holds the read position at offset 0. With queued input after a restart, move therefore
// reads that one frame eight times, counting down from 8 and popping the region at 1, before the
// first real region has its turn.
constexpr AsioInputRegion primingRegion { 8, 0, 0 };

std::int32_t saturatingAdd (std::int32_t a, std::int32_t b) noexcept
{
    // Widened first because a 32-bit sum can overflow, which is undefined for signed integers:
    // 2000000000 + 1000000000 gives 3000000000 here and is clamped to 2147483647.
    const auto sum = static_cast<std::int64_t> (a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t> (sum);
}

// Offsets stay numbers until a frame is touched: a pointer is only made to a checked frame.
std::uint8_t* frameAt (std::uint64_t base, std::uint64_t offset) noexcept
{
    return reinterpret_cast<std::uint8_t*> (static_cast<std::uintptr_t> (base + offset));
}

// The kernel's offsets and strides need not keep samples 4-byte aligned.
std::int32_t loadSample (const std::uint8_t* at) noexcept
{
    std::int32_t sample;
    std::memcpy (&sample, at, sizeof (sample));
    return sample;
}

void storeSample (std::uint8_t* at, std::int32_t sample) noexcept
{
    std::memcpy (at, &sample, sizeof (sample));
}

// A negative stride is sign-extended, so the unsigned addition wraps into a subtraction: offset 64
// with stride -8 gives 56.
std::uint64_t advance (std::uint64_t offset, std::int16_t stride) noexcept
{
    return offset + static_cast<std::uint64_t> (static_cast<std::int64_t> (stride));
}
} // namespace

// ---- input regions --------------------------------------------------------------------

void AsioInputRegionQueue::clear() noexcept
{
    for (int i = 0; i < poolSize; ++i)
        nodes[i].next = i + 1 < poolSize ? i + 1 : -1;
    freeList = 0;
    first = last = -1;
    count = 0;
}

bool AsioInputRegionQueue::push (const AsioInputRegion& region) noexcept
{
    if (freeList < 0)
        return false;
    const int node = freeList;
    freeList = nodes[node].next;
    nodes[node] = { region, -1 };
    if (last >= 0)
        nodes[last].next = node;
    else
        first = node;
    last = node;
    ++count;
    return true;
}

void AsioInputRegionQueue::pop() noexcept
{
    if (count == 0)
        return;
    // The node returns to the head of the free list, so a pointer obtained from front() must not
    // be used after pop: the next push overwrites that node.
    const int node = first;
    first = nodes[node].next;
    if (first < 0)
        last = -1;
    nodes[node].next = freeList;
    freeList = node;
    --count;
}

// ---- frame areas ----------------------------------------------------------------------

std::uint64_t frameAreaBytes (std::uint64_t address) noexcept
{
    if (address == 0)
        return 0;
    MEMORY_BASIC_INFORMATION info {};
    if (VirtualQuery (reinterpret_cast<LPCVOID> (static_cast<std::uintptr_t> (address)), &info, sizeof (info)) != sizeof (info))
        return 0;
    if (info.State != MEM_COMMIT || info.Protect != PAGE_READWRITE)
        return 0;
    const auto end = static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (info.BaseAddress)) + info.RegionSize;
    return end > address ? end - address : 0;
}

bool framesFit (std::uint64_t offset, std::int32_t count, std::int32_t stride, std::int64_t frameBytes, std::uint64_t areaBytes) noexcept
{
    if (count <= 0)
        return true;
    // Both below 2^31 for 16-bit counts and strides: no overflow on either side.
    const auto span = static_cast<std::uint64_t> (static_cast<std::int64_t> (count - 1) * stride + frameBytes);
    // After the first test the subtraction cannot wrap, whereas offset + span could. Eight frames
    // of 8 bytes at stride 16 span 7 * 16 + 8 = 120 bytes, so from offset 64 they fit an area of
    // 184 bytes but not one of 183.
    return offset <= areaBytes && span <= areaBytes - offset;
}

// ---- the transfer ---------------------------------------------------------------------

void FrameTransfer::restart (std::uint32_t framesPerHalf) noexcept
{
    bufferSize = framesPerHalf;
    framesLeft = static_cast<std::int16_t> (framesPerHalf);
    currentHalf = 1;
    restartInput (0);
}

void FrameTransfer::restartInput (std::uint64_t inBase) noexcept
{
    inputRegionQueue.clear();
    inputRegionQueue.push (primingRegion);
    queuedInputBase = inBase;
}

bool FrameTransfer::isUsable (const AsioStreamEvent& event) const noexcept
{
    if (event.out1.count < 0 || event.out2.count < 0 || event.in.count < 0)
        return false;
    // Half 0 stands for both halves, so both must hold the same number of channels. Two channels
    // make a frame of 8 bytes, and a smaller stride would make frames overlap.
    const auto outputBytes = static_cast<std::int64_t> (outputHalves[0].size()) * 4;
    const auto inputBytes = static_cast<std::int64_t> (inputHalves[0].size()) * 4;
    if (event.out1.count > 0 && event.out1.stride < outputBytes)
        return false;
    if (event.out2.count > 0 && event.out2.stride < outputBytes)
        return false;
    const int frames = event.out1.count + event.out2.count;
    if ((event.in.count > 0 || frames > 0) && event.in.stride < inputBytes)
        return false;

    // Every region inside its area, the second output region too; the input's own region
    // when it is queued (the older ones were checked as they came), or the frames it follows
    // the output with when it is linear.
    if (frames > 0 && outputBytes > 0)
    {
        const auto area = frameAreaBytes (event.outBase);
        if (! framesFit (event.out1.offset, event.out1.count, event.out1.stride, outputBytes, area)
            || ! framesFit (event.out2.offset, event.out2.count, event.out2.stride, outputBytes, area))
            return false;
    }
    if (inputBytes > 0 && (frames > 0 || event.in.count > 0))
    {
        const auto area = frameAreaBytes (event.inBase);
        // Linear input has no count of its own: with output regions of 3 and 5 frames, 8 input
        // frames are checked.
        const auto count = event.in.count > 0 ? static_cast<std::int32_t> (event.in.count) : frames;
        if (! framesFit (event.in.offset, count, event.in.stride, inputBytes, area))
            return false;
    }
    return true;
}

void FrameTransfer::move (const AsioStreamEvent& event, Stream& stream, platform::trace::Provider& tracer) noexcept
{
    // Regions queued in another input area cannot be read through this one.
    if (event.inBase != queuedInputBase)
        restartInput (event.inBase);

    // A first region without frames leaves everything to the second.
    int region = event.out1.count > 0 ? 1 : 2;
    std::uint64_t outOffset = region == 1 ? event.out1.offset : event.out2.offset;

    const bool linearInput = event.in.count == 0;
    std::uint64_t inOffset = event.in.offset;
    if (! linearInput)
    {
        if (! inputRegionQueue.push ({ event.in.count, event.in.stride, event.in.offset }))
            tracer.write (platform::trace::LevelError, trace::errors, trace::inputRegionDropped, { static_cast<std::uint64_t> (event.in.count) });
        // front() cannot be null here: either the push succeeded or it failed because the pool was
        // full. The front may be an older region than the one just pushed.
        inOffset = inputRegionQueue.front()->offset;
    }

    const int frames = event.out1.count + event.out2.count;
    for (int i = 0; i < frames && stream.isStreaming(); ++i)
    {
        // With a buffer of 64 frames, framesLeft 64 gives position 0 and framesLeft 1 gives
        // position 63.
        const auto pos = static_cast<std::size_t> (bufferSize - static_cast<std::uint32_t> (framesLeft));
        const int half = currentHalf;

        const auto& hostOutputs = outputHalves[half];
        if (! hostOutputs.empty())
        {
            auto* outFrame = frameAt (event.outBase, outOffset);
            for (std::size_t channel = 0; channel < hostOutputs.size(); ++channel)
                storeSample (outFrame + 4 * channel, saturatingAdd (loadSample (outFrame + 4 * channel), hostOutputs[channel][pos]));
        }

        // i counts across both regions: with out1.count 3, the frame at i = 2 is the last of
        // region 1 and the next one starts at out2.offset. When out1.count is 0, region is already
        // 2 and this does not match.
        if (region == 1 && i == event.out1.count - 1)
        {
            region = 2;
            outOffset = event.out2.offset;
        }
        else
        {
            outOffset = advance (outOffset, region == 1 ? event.out1.stride : event.out2.stride);
        }

        const auto& hostInputs = inputHalves[half];
        if (! hostInputs.empty())
        {
            const auto* inFrame = frameAt (event.inBase, inOffset);
            for (std::size_t channel = 0; channel < hostInputs.size(); ++channel)
                hostInputs[channel][pos] = loadSample (inFrame + 4 * channel);
        }

        if (linearInput)
        {
            inOffset = advance (inOffset, event.in.stride);
        }
        else if (auto* first = inputRegionQueue.front(); first == nullptr)
        {
            // The kernel is late with input: repeat until its next region arrives.
            tracer.write (platform::trace::LevelWarning, trace::flow, trace::inputUnderrun);
            inputRegionQueue.push (primingRegion);
        }
        else if (first->count > 1)
        {
            // The queued region itself is advanced, not just inOffset, so a region longer than
            // this event's output resumes at the right frame in the next event.
            first->offset = advance (first->offset, first->stride);
            --first->count;
            inOffset = first->offset;
        }
        else
        {
            // When this empties the queue, inOffset stays put and the following frame of this
            // event reads the same input again.
            inputRegionQueue.pop();
            if (auto* next = inputRegionQueue.front())
                inOffset = next->offset;
        }

        if (--framesLeft == 0)
        {
            // The callback gets the finished half before the switch. If it stops the stream, the
            // loop condition notices before another frame is touched.
            stream.halfBufferDone (currentHalf);
            currentHalf = static_cast<std::int16_t> (1 - currentHalf);
            framesLeft = static_cast<std::int16_t> (bufferSize);
        }
    }
}
} // namespace asio_driver
