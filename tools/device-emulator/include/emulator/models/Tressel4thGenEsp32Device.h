#pragma once

// A 4th-generation interface with an ESP32 coprocessor (product id 0x821B): three analogue
// inputs and two playback channels into a five-input mixer with a direct-monitor and a
// loopback mix, the front-panel controls, the device-wide settings and the coprocessor's
// version in "espSpace". Its metadata is models/tressel-4th-esp32/metadata.json.

#include "emulator/Emulator.h"
#include "emulator/appspace/AppSpaceDevice.h"

namespace emulator
{
    class Tressel4thGenEsp32Device : public AppSpaceDevice
    {
    public:
        static constexpr std::uint32_t defaultProductId = 0x821B;

        // Offsets of the members tests change on the device's side.
        static constexpr std::uint32_t directMonitoringOffset = 20;
        static constexpr std::uint32_t previouslySelectedModeOffset = 21;
        static constexpr std::uint32_t outputVolOffset = 24;
        static constexpr std::uint32_t buttonPressCountersOffset = 28;
        static constexpr std::uint32_t singlePotDataOffset = 32;
        static constexpr std::uint32_t contPotDataOffset = 36;
        static constexpr std::uint32_t enablePhantomPowerOffset = 48;
        static constexpr std::uint32_t mixerStateOffset = 52;
        static constexpr std::uint32_t mixerInputStateSize = 8;
        static constexpr std::uint32_t mixerInputs = 5;
        static constexpr std::uint32_t espSpaceOffset = 172;

        Tressel4thGenEsp32Device (Settings settings);

        static AppSpaceModel appSpaceModel();
        static Model model();
    };
} // namespace emulator
