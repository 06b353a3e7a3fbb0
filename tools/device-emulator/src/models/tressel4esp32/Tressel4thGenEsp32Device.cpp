/*
 * Describes one emulated interface as a 256-byte block of named members with factory contents,
 * then loads a default routing into it. The constructor hands the layout to AppSpaceDevice first,
 * because the SetRoutes commands it sends afterwards need the settings that the base holds by
 * then. The entry returned by model() carries a factory lambda that makes such devices and fills
 * in the product id and serial number when the options leave them zero.
 */
#include "emulator/models/Tressel4thGenEsp32Device.h"

#include "Tressel4thGenEsp32Metadata.h"

#include <atomic>
#include <cstring>

namespace emulator
{
    // Called from the constructor's initializer list, before the base exists, so it has to work
    // from constants alone and must not read object state.
    AppSpaceModel Tressel4thGenEsp32Device::appSpaceModel()
    {
        AppSpaceModel model;
        model.metadataBlob = packed::tressel4thGenEsp32Metadata;
        model.length = 256;
        model.flashMessages = { 2, 3 };
        // The second to fourth columns are byte offset, element size and element count: mixerState
        // fills 52 to 131 (10 elements of 8 bytes) and the next member starts at 132. The last
        // member ends at 188, which has to stay within the length.
        model.members = {
            { "parameterChannel", 0, 4, 1, 0, 0, false },
            { "parameterValue", 4, 4, 1, 0, 0, false },
            { "versionStageRelease", 8, 4, 1, 0, 0, false },
            { "versionBuildNr", 12, 4, 1, 0, 0, false },
            { "enableStandalone", 16, 1, 1, 8, 0x08000000, false },
            { "enableMSD", 17, 1, 1, 8, 0x08000000, false },
            { "videoCallModeEnabled", 18, 1, 1, 9, 0x01000000, false },
            { "loopbackMirrorsDirectMonitorMix", 19, 1, 1, 6, 0x00800000, false },
            { "directMonitoring", 20, 1, 1, 6, 0x00800000, false },
            { "previouslySelectedDirectMonitorMode", 21, 1, 1, 6, 0x00800000, false },
            { "inLowVoltageState", 22, 1, 1, 0, 0x01000000, false },
            { "selectedInput", 23, 1, 1, 0, 0x01000000, false },
            { "outputVol", 24, 1, 1, 7, 0x01000000, false },
            { "buttonPressCounters", 28, 1, 4, 0, 0x02000000, false },
            { "singlePotData", 32, 4, 1, 0, 0x04000000, false },
            { "contPotData", 36, 12, 1, 0, 0x04000000, false },
            { "enablePhantomPower", 48, 1, 3, 5, 0x00200000, false },
            { "mixerState", 52, 8, 10, 6, 0x00400000, false },
            { "monoDirectMonitorMixCoeffs", 132, 2, 10, 6, 0, false },
            { "stereoDirectMonitorMixCoeffs", 152, 2, 10, 6, 0, false },
            { "espSpace", 172, 16, 1, 0, 0, false },
        };

        // Factory state.
        auto& state = model.factoryValues;
        // Whatever is not set below stays zero. The buffer must have its full size before the
        // writes at fixed offsets.
        state.assign (model.length, 0);
        const std::uint32_t stage = 2, build = 2100;
        std::memcpy (state.data() + 8, &stage, 4);
        std::memcpy (state.data() + 12, &build, 4);
        state[previouslySelectedModeOffset] = 1;
        // A signed level held in one byte: -20 is stored as 236 (0xEC).
        state[outputVolOffset] = static_cast<std::uint8_t> (-20);
        for (std::uint32_t i = 0; i < 3; ++i)
            state[enablePhantomPowerOffset + i] = 3; // off, in the enumerated encoding
        for (std::uint32_t i = 0; i < 2 * mixerInputs; ++i)
            state[mixerStateOffset + i * mixerInputStateSize] = 0x80; // -128 dB
        const char version[] = "1.2.3";
        // Five characters are copied without the terminator; the zero fill after them ends the
        // string inside the 16-byte member.
        std::memcpy (state.data() + espSpaceOffset, version, sizeof (version) - 1);
        return model;
    }

    Tressel4thGenEsp32Device::Tressel4thGenEsp32Device (Settings deviceSettings)
        : AppSpaceDevice (std::move (deviceSettings), appSpaceModel())
    {
        // Factory routing: the analogue inputs and the first two playback channels feed the
        // five mixer inputs; every other entry is free (destination pin 0).
        const std::uint32_t sourcePins[] = { 128, 129, 130, 1536, 1537 };
        for (std::uint8_t kind = 0; kind < 3; ++kind)
        {
            // The counts come from the base's settings, as deviceSettings has been moved from.
            // Kind 1 has a table size of its own.
            const std::uint16_t entries = kind == 1 ? settings.router.count1 : settings.router.count0;
            // A four-byte head with the kind in its third byte, then one 32-bit route for each
            // entry.
            std::vector<std::uint8_t> payload (4 + 4 * std::size_t (entries), 0);
            payload[2] = kind;
            for (std::uint32_t i = 0; i < 5 && i < entries; ++i)
            {
                // The source pin sits above the low 12 bits and the destination pin in them: 128
                // to 768 gives 0x80300, 1537 to 772 gives 0x601304.
                const std::uint32_t route = (sourcePins[i] << 12) | (768 + i);
                std::memcpy (payload.data() + 4 + 4 * i, &route, 4);
            }
            handleCommand (static_cast<std::uint16_t> (Pal::CommandCategory::Router), static_cast<std::uint16_t> (Pal::RouterCommand::SetRoutes), payload, 0);
        }
    }

    Model Tressel4thGenEsp32Device::model()
    {
        return { "tressel-4th-esp32",
                 "a 4th-generation interface with an ESP32 coprocessor: mixer, direct monitor, loopback, front-panel controls (product id 0x821B)",
                 [] (const ModelOptions& options) {
                     // One counter for all devices made through this entry, atomic so that two
                     // threads cannot draw the same number. It advances only when the options give
                     // no serial number.
                     static std::atomic<std::uint32_t> serial { 3000001 };
                     auto settings = EmulatedDevice::plainSettings (options.productId != 0 ? options.productId : defaultProductId,
                                                                    options.serialNumber != 0 ? options.serialNumber : serial++);
                     return std::make_shared<Tressel4thGenEsp32Device> (std::move (settings));
                 } };
    }
} // namespace emulator
