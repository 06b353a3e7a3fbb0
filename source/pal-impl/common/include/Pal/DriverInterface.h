#pragma once

// The kernel driver's control interface: its I/O control codes and the records that
// travel through them. These are a wire format: every offset and size below is binding,
// all fields are little-endian. Header only, so whatever stands in for the driver can
// share it without linking the library.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert (std::endian::native == std::endian::little, "the driver records are little-endian");

namespace Pal
{
    // The lowest driver API level this library speaks.
    inline constexpr std::uint32_t PalApiVersion = 0x7000;

    // FILE_DEVICE_UNKNOWN, buffered, any access.
    enum class DriverIoctl : std::uint32_t
    {
        GetVersion = 0x222000,
        Command = 0x222008,
        WaitNotification = 0x22200C
    };

    struct DriverVersionInfo
    {
        std::uint32_t unused = 0;
        std::uint32_t minimumApi = 0; // the lowest library API level the driver accepts
        std::uint64_t word8 = 0;      // kept by the root driver, not interpreted
    };

    struct CommandRequestHeader
    {
        std::uint64_t deviceId = 0; // 0 addresses the root driver itself
        std::uint16_t category = 0;
        std::uint16_t opcode = 0;
        std::uint32_t reserved = 0;
    };

    struct CommandResponseHeader
    {
        std::uint32_t status = 1; // 0 is success; set to 1 before sending
        std::uint32_t length = 0; // response bytes the device produced
    };

    enum class DriverNotificationType : std::uint32_t
    {
        FullRefresh = 1,
        DeviceListChanged = 2,
        StatusChanged = 8,
        DeviceNotification = 32
    };

    struct DriverNotification
    {
        std::uint32_t type = 0;
        std::uint32_t value = 0; // for a device notification: the notification mask
        std::uint64_t deviceId = 0;
    };

    enum class CommandCategory : std::uint16_t
    {
        System = 0,
        Peak = 1,
        Mixer = 2,
        Router = 3,
        Nvm = 4,
        Dd2Name = 5,
        Dd2Clock = 6,
        Dd2Audio = 7,
        Dd2Midi = 8,
        Esp32 = 9,
        RootDriver = 0x400,
        DriverInfo = 0x401,
        AppSpace = 0x800
    };

    // The display names used in diagnostics; empty for categories without one.
    constexpr const char* categoryName (CommandCategory category)
    {
        switch (category)
        {
            case CommandCategory::System:
                return "System";
            case CommandCategory::Peak:
                return "Peak";
            case CommandCategory::Mixer:
                return "Mixer";
            case CommandCategory::Router:
                return "Router";
            case CommandCategory::Nvm:
                return "NVM";
            case CommandCategory::Dd2Name:
                return "DD2 Name";
            case CommandCategory::Dd2Clock:
                return "DD2 Clock";
            case CommandCategory::Dd2Audio:
                return "DD2 Audio";
            case CommandCategory::Dd2Midi:
                return "DD2 MIDI";
            default:
                return "";
        }
    }

    enum class SystemCommand : std::uint16_t
    {
        Ping = 0,
        IsCategorySupported = 1,
        GetSystemInfo = 2,
        Reset = 3
    };

    enum class PeakCommand : std::uint16_t
    {
        Capability = 0,
        Read = 1
    };

    enum class MixerCommand : std::uint16_t
    {
        Capability = 0,
        GetGains = 1,
        SetGains = 2
    };

    enum class RouterCommand : std::uint16_t
    {
        Capability = 0,
        GetRoutes = 1,
        SetRoutes = 2
    };

    enum class NvmCommand : std::uint16_t
    {
        Information = 0,
        SegmentInformation = 1,
        Erase = 2,
        EraseProgress = 3,
        Write = 4,
        Read = 5,
        Crc = 6
    };

    enum class Dd2ClockCommand : std::uint16_t
    {
        ClockState = 2,
        ClockLock = 4,
        ClockDetail = 5
    };

    enum class RootCommand : std::uint16_t
    {
        Attach = 1,
        Detach = 2,
        GetStatus = 4,
        SetSampleRate = 5,
        SetClockSource = 6,
        SetBufferSize = 9,
        IsSampleRateSupported = 11
    };

    // Notification mask bits of a device notification.
    inline constexpr std::uint32_t NotifyClockLock = 0x8;
    inline constexpr std::uint32_t NotifyClockState = 0xC;
    inline constexpr std::uint32_t NotifySystemBits = 0x1FFFFF;
    inline constexpr std::uint32_t NotifyUserBits = 0xFFE00000;

    struct SystemInfo
    {
        std::uint8_t reserved0[8] {};
        std::uint16_t word8 = 0;
        std::uint8_t reserved1[38] {};
        std::uint32_t word48 = 0;
        std::uint32_t productId = 0;
        std::uint8_t reserved2[16] {};
        std::uint32_t serialNumber = 0; // its decimal text is the default serial number
        std::uint8_t reserved3[12] {};
    };

    struct PeakCapability
    {
        std::uint16_t count = 0;
        std::uint8_t resolution = 0;
        std::uint8_t reserved = 0;
    };

    struct MixerCapability
    {
        std::uint8_t byte0 = 0;
        std::uint8_t columnCount = 0; // gains per row
        std::uint8_t byte2 = 0;
        std::uint8_t scaleExponent = 0; // 1 << (this & 31) stands for gain 1.0
        std::uint32_t flags = 0;        // bit 2 is the reported flag
    };

    struct RouterCapability
    {
        std::uint16_t count0 = 0; // kind 0, and the fallback for the other kinds
        std::uint16_t count1 = 0; // kind 1 when flags bit 1 is set
        std::uint16_t count2 = 0; // kind 2 when flags bit 2 is set
        std::uint8_t reserved0[2] {};
        std::uint8_t flags = 0;
        std::uint8_t reserved1[3] {};
    };

    struct NvmInfo
    {
        std::uint32_t size = 0;
        std::uint32_t segmentCount = 0;
        std::uint8_t reserved[8] {};
    };

    struct NvmSegmentInfo
    {
        std::uint32_t size = 0;
        std::uint32_t reserved = 0;
        char name[16] {}; // NUL-terminated; byte 23 of the record is forced to 0 on receipt
    };

    inline constexpr std::size_t RootDriverMaxDevices = 5;

    struct RootDriverStatus
    {
        std::uint8_t reserved0[8] {};
        std::uint32_t clockSource = 0;
        std::uint32_t sampleRate = 0;
        std::uint32_t reserved16 = 0;
        std::uint32_t bufferSize = 0;
        std::uint32_t minBufferSize = 0;
        std::uint32_t maxBufferSize = 0;
        std::uint8_t reserved32[8] {};
        std::uint64_t deviceIds[RootDriverMaxDevices] {};
        std::uint32_t deviceCount = 0; // valid ids (0 to 5)
        std::uint32_t reserved84 = 0;
    };

    static_assert (sizeof (DriverVersionInfo) == 16 && offsetof (DriverVersionInfo, minimumApi) == 4 && offsetof (DriverVersionInfo, word8) == 8);
    static_assert (sizeof (CommandRequestHeader) == 16 && offsetof (CommandRequestHeader, category) == 8 && offsetof (CommandRequestHeader, opcode) == 10);
    static_assert (sizeof (CommandResponseHeader) == 8 && offsetof (CommandResponseHeader, length) == 4);
    static_assert (sizeof (DriverNotification) == 16 && offsetof (DriverNotification, value) == 4 && offsetof (DriverNotification, deviceId) == 8);
    static_assert (sizeof (SystemInfo) == 88 && offsetof (SystemInfo, word8) == 8 && offsetof (SystemInfo, word48) == 48
                   && offsetof (SystemInfo, productId) == 52 && offsetof (SystemInfo, serialNumber) == 72);
    static_assert (sizeof (PeakCapability) == 4 && offsetof (PeakCapability, resolution) == 2);
    static_assert (sizeof (MixerCapability) == 8 && offsetof (MixerCapability, scaleExponent) == 3 && offsetof (MixerCapability, flags) == 4);
    static_assert (sizeof (RouterCapability) == 12 && offsetof (RouterCapability, count2) == 4 && offsetof (RouterCapability, flags) == 8);
    static_assert (sizeof (NvmInfo) == 16 && offsetof (NvmInfo, segmentCount) == 4);
    static_assert (sizeof (NvmSegmentInfo) == 24 && offsetof (NvmSegmentInfo, name) == 8);
    static_assert (sizeof (RootDriverStatus) == 88 && offsetof (RootDriverStatus, clockSource) == 8 && offsetof (RootDriverStatus, sampleRate) == 12
                   && offsetof (RootDriverStatus, bufferSize) == 20 && offsetof (RootDriverStatus, minBufferSize) == 24
                   && offsetof (RootDriverStatus, maxBufferSize) == 28 && offsetof (RootDriverStatus, deviceIds) == 40
                   && offsetof (RootDriverStatus, deviceCount) == 80);

    // Little-endian fields inside payloads.
    namespace wire
    {
        template <typename T>
        T read (const void* data, std::size_t offset = 0)
        {
            T value;
            std::memcpy (&value, static_cast<const std::uint8_t*> (data) + offset, sizeof (T));
            return value;
        }

        template <typename T>
        void write (void* data, std::size_t offset, T value)
        {
            std::memcpy (static_cast<std::uint8_t*> (data) + offset, &value, sizeof (T));
        }
    } // namespace wire
} // namespace Pal
