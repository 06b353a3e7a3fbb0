/*
 * Defines the control codes, request records and stream events exchanged between the ASIO side and
 * the kernel driver. A function number is turned into a full control code, and the packed records
 * carry the data. Compile-time checks pin record sizes and key offsets, so an edit that moves a
 * checked field fails the build instead of misreading data at run time.
 */
#pragma once

// The kernel driver's audio interface: I/O control functions and their records, byte for
// byte (little-endian). The ASIO drivers and the device emulator share this one definition.
#include <cstddef>
#include <cstdint>

// Buffered I/O control of device type FILE_DEVICE_UNKNOWN with any access.
constexpr std::uint32_t ioctlCode (std::uint32_t function) noexcept
{
    // 0x88000 is device type 0x22 already shifted right by two, so one shift places both parts:
    // (0x200 | 0x88000) << 2 is 0x220800. Method and access bits stay zero as long as the function
    // number fits in 12 bits.
    return (function | 0x88000u) << 2;
}

enum class AsioIoctl : std::uint32_t
{
    // The values are hexadecimal with gaps: 0x203 has no name, and 0x209 is followed by 0x210, not
    // 0x20A. Don't derive one from its neighbour.
    GetVersion = 0x200,
    GetInfo = 0x201,
    OpenStream = 0x202,
    CreateBuffers = 0x204,
    DisposeBuffers = 0x205,
    Start = 0x206,
    Stop = 0x207,
    GetBufferSize = 0x208,
    PrepareBuffers = 0x209,
    CanSampleRate = 0x210,
    SetSampleRate = 0x211,
    WaitEvent = 0x212,
    SetNotificationEvent = 0x213
};

constexpr std::uint32_t ioctlCode (AsioIoctl function) noexcept
{
    // The cast is needed because a scoped enum doesn't convert to an integer implicitly; it also
    // selects the other overload rather than calling this one again.
    return ioctlCode (static_cast<std::uint32_t> (function));
}

static_assert (ioctlCode (AsioIoctl::GetVersion) == 0x220800);
static_assert (ioctlCode (AsioIoctl::SetNotificationEvent) == 0x22084C);

constexpr std::uint32_t AsioInterfaceVersion = 0x6014;

// Status words as the kernel returns them; -1000 is also the preset meaning "no answer".
constexpr std::int32_t kernelStatusNotAnswered = -1000;

constexpr int maxNamedChannels = 256;
constexpr int channelNameSize = 32;

#pragma pack(push, 1)
// Packing to one byte removes compiler padding, so gaps in the layout have to be spelled out as
// reserved or padding fields.
struct AsioVersionInfo
{
    std::uint32_t reserved;
    std::uint32_t version;
};

struct AsioDriverInfo
{
    std::uint8_t reserved0[8];
    std::uint32_t sampleRate;
    std::uint32_t reserved1;
    std::uint32_t outputLatency;
    std::uint32_t inputLatency;
    std::uint32_t numOutputs;
    std::int32_t numInputs;
    // Each table takes 256 * 32 = 8192 bytes, so the input names start at 32 + 8192 = 8224 and the
    // record ends at 16416. The tables don't grow with the counts, so an index must also stay
    // below maxNamedChannels.
    char outputNames[maxNamedChannels][channelNameSize];
    char inputNames[maxNamedChannels][channelNameSize];
};

struct AsioOpenStreamRequest
{
    // Handles are 64-bit whatever the pointer size, so 32-bit and 64-bit callers share one layout.
    std::uint64_t streamHandle;
    std::int32_t status;
    std::uint32_t openFlags;
    std::uint8_t reserved[8];
};

struct AsioStreamRequest
{
    std::uint64_t streamHandle;
    std::int32_t status;
    std::int32_t value;
};

struct AsioBufferSizeRequest
{
    std::uint64_t streamHandle;
    std::int32_t status;
    std::int32_t minSize;
    std::int32_t maxSize;
    std::int32_t preferredSize;
    std::int32_t granularity;
    std::uint8_t reserved[4];
};

struct AsioNotificationRequest
{
    std::uint64_t streamHandle;
    // Sits at offset 8, where the other stream requests hold their status, so this record has no
    // status word to read back.
    std::uint64_t eventHandle;
};

// One region of frames in a kernel frame area, as the stream event carries it.
struct AsioFrameRegion
{
    std::int16_t count;
    std::int16_t stride;
    // Brings offset to byte 8 and the region to 16 bytes, as packing would otherwise put it at
    // byte 4.
    std::uint8_t padding[4];
    std::uint64_t offset;
};

struct AsioStreamEvent
{
    // A raw integer, so cast it to compare with AsioStreamEventType and allow for values that enum
    // doesn't name.
    std::uint32_t type;
    std::uint32_t errorCode;
    std::uint64_t timeStamp;
    AsioFrameRegion out1;
    AsioFrameRegion out2;
    AsioFrameRegion in;
    std::uint8_t reserved[16];
    std::uint64_t inBase;
    std::uint64_t outBase;
};
#pragma pack(pop)

enum class AsioStreamEventType : std::uint32_t
{
    // Numbering starts at 1, so a zeroed event matches none of these types.
    BufferDone = 1,
    ResetRequest = 2,
    ResyncRequest = 3,
    LatenciesChanged = 4,
    Finished = 5,
    Error = 6
};

static_assert (sizeof (AsioVersionInfo) == 8);
static_assert (sizeof (AsioDriverInfo) == 16416);
// Offsets are checked as well as sizes because swapping two fields of equal size would leave the
// total unchanged.
static_assert (offsetof (AsioDriverInfo, sampleRate) == 8);
static_assert (offsetof (AsioDriverInfo, outputLatency) == 16);
static_assert (offsetof (AsioDriverInfo, numInputs) == 28);
static_assert (offsetof (AsioDriverInfo, outputNames) == 32);
static_assert (offsetof (AsioDriverInfo, inputNames) == 8224);
static_assert (sizeof (AsioOpenStreamRequest) == 24);
static_assert (offsetof (AsioOpenStreamRequest, openFlags) == 12);
static_assert (sizeof (AsioStreamRequest) == 16);
static_assert (sizeof (AsioBufferSizeRequest) == 32);
static_assert (offsetof (AsioBufferSizeRequest, granularity) == 24);
static_assert (sizeof (AsioNotificationRequest) == 16);
static_assert (sizeof (AsioFrameRegion) == 16);
static_assert (sizeof (AsioStreamEvent) == 96);
static_assert (offsetof (AsioStreamEvent, out1) == 16);
static_assert (offsetof (AsioStreamEvent, out2) == 32);
static_assert (offsetof (AsioStreamEvent, in) == 48);
static_assert (offsetof (AsioStreamEvent, inBase) == 80);
static_assert (offsetof (AsioStreamEvent, outBase) == 88);
