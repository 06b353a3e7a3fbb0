#pragma once

// A device that speaks the control protocol: it serves its metadata document, holds an app
// space that clients read and write (with the parameter buffer and the save-to-flash
// messages), raises the members' notification bits when they change, answers the driver
// information request, and receives ESP32 images.

#include "emulator/EmulatedDevice.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace emulator
{
    // One app-space member as the device lays it out. The metadata the device serves must say
    // the same; tests check that it does.
    struct AppSpaceMemberLayout
    {
        std::string name;
        std::uint32_t offset = 0;
        std::uint32_t elementSize = 1;
        std::uint32_t count = 1;
        std::uint32_t notifyDevice = 0;
        std::uint32_t notifyClient = 0;
        bool viaParameterBuffer = false;

        std::uint32_t end() const { return offset + elementSize * count; }
    };

    struct AppSpaceModel
    {
        std::string metadataBlob; // base64 of the zlib-compressed document
        std::uint16_t metadataVersion = 0;
        std::uint32_t length = 0;
        std::vector<AppSpaceMemberLayout> members;
        std::uint32_t parameterIndexOffset = 0; // u32
        std::uint32_t parameterValueOffset = 4; // i32
        std::vector<std::uint32_t> flashMessages;
        std::array<std::uint16_t, 4> driverVersion { 4, 2, 0, 17 };
        // The app space as the device leaves the factory; zeros where it is shorter.
        std::vector<std::uint8_t> factoryValues;

        // The model the protocol tests use: a 4 KiB app space (appspace-test.json).
        static AppSpaceModel testModel();
    };

    class AppSpaceDevice : public EmulatedDevice
    {
    public:
        static constexpr std::uint16_t appSpaceCategory = 0x800;
        static constexpr std::uint16_t esp32Category = 9;
        static constexpr std::uint16_t driverInfoCategory = 0x401;

        static constexpr std::uint32_t esp32NextBlock = 0x20000000;
        static constexpr std::uint32_t esp32Finished = 0x40000000;
        static constexpr std::uint32_t esp32Error = 0x80000000;

        AppSpaceDevice (Settings settings, AppSpaceModel model);

        CommandReply handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity) override;

        // The app space as the device holds it.
        std::vector<std::uint8_t> appSpace() const;
        // A change made on the device itself (a knob, the firmware): raises the bits of the
        // members it changes.
        void changeAppSpace (std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
        // Every user message received, in order.
        std::vector<std::uint32_t> messages() const;
        int flashSaves() const;

        // ESP32 receiver.
        struct Esp32Transfer
        {
            std::uint32_t size = 0;
            std::array<std::uint8_t, 16> digest {};
            std::vector<std::uint8_t> received;
            std::vector<std::size_t> blockSizes;
        };
        std::optional<Esp32Transfer> esp32Current() const;
        std::vector<std::vector<std::uint8_t>> esp32Images() const; // completed and checked
        int esp32Starts() const;
        // Fault switches: answer the next block with the Error word; ignore blocks (never
        // answer, as a device that hangs).
        void failNextEsp32Block();
        void silenceEsp32 (bool silent);

    private:
        CommandReply appSpaceCommand (std::uint16_t opcode, std::span<const std::uint8_t> payload, std::vector<std::uint32_t>& raise);
        CommandReply esp32Command (std::uint16_t opcode, std::span<const std::uint8_t> payload, std::vector<std::uint32_t>& raise);
        CommandReply driverInfo (std::uint16_t opcode) const;
        std::uint32_t changedBits();
        void raiseAll (const std::vector<std::uint32_t>& words);

        AppSpaceModel model;
        std::vector<std::uint8_t> memory;
        std::vector<std::uint8_t> announced; // the app space as last announced to the client
        std::vector<std::uint32_t> messageLog;
        int saves = 0;

        std::optional<Esp32Transfer> esp32;
        std::vector<std::vector<std::uint8_t>> esp32Done;
        int starts = 0;
        bool esp32FailNext = false;
        bool esp32Silent = false;
    };

    // The MD5 digest of the bytes (RFC 1321).
    std::array<std::uint8_t, 16> md5 (std::span<const std::uint8_t> bytes);
} // namespace emulator
