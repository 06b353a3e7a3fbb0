#pragma once

// A 3rd-generation Tressel interface: two analogue inputs and outputs, peak meters on the
// router's kind-0 routes, the settings segments, and a 29-byte app space without metadata
// (the host carries the layout). Front-panel switches change the app space and raise the
// device's notification bits: 23 for the input switches, 24 for direct monitoring.

#include "emulator/Emulator.h"
#include "emulator/appspace/AppSpaceDevice.h"

#include <cstdint>
#include <vector>

namespace emulator
{
    class Tressel3rdGenDevice : public AppSpaceDevice
    {
    public:
        static constexpr std::uint32_t describedProductId = 0x8210;
        /** Another member of the family, with the same hardware but a layout the host does
            not know. */
        static constexpr std::uint32_t otherProductId = 0x8213;

        static constexpr std::uint16_t firmwareBuild = 1644;
        static constexpr std::uint16_t meterCount = 4;
        static constexpr std::uint8_t meterResolution = 24;

        /** Router pins of the analogue inputs and outputs, and of the host's first channel. */
        static constexpr std::uint16_t analogue1Pin = 128;
        static constexpr std::uint16_t analogue2Pin = 129;
        static constexpr std::uint16_t host1Pin = 0x600;

        /** The bytes the host knows of the app space. */
        static constexpr std::uint32_t appSpaceLength = 29;

        static constexpr std::uint32_t inputSwitchesBit = 1u << 23;
        static constexpr std::uint32_t directMonitorBit = 1u << 24;

        static Settings defaultSettings (std::uint32_t productId, std::uint32_t serialNumber);

        explicit Tressel3rdGenDevice (Settings settings);

        /** The device carries no metadata: the metadata commands are unknown to it. */
        CommandReply handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity) override;

        /** The kind-0 routes the device starts with: each analogue input to its output, the
            host's first channel to output 1 and input 1 to the host. */
        static std::vector<std::uint32_t> defaultRoutes();
    };

    /** "tressel3-0x8210" and "tressel3-0x8213". */
    std::vector<Model> tressel3rdGenModels();
} // namespace emulator
