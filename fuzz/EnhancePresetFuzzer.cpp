// libFuzzer entry for the Enhance preset files: the framework's binary value-tree data read into
// a preset view as the auto-save reads a file, and the preset's values read back.

#include "SettingsFuzzing.h"

#include <orbisel/EnhancePresetModel.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > settingsfuzz::maxInputSize)
        return 0;

    juce::ValueTree node ("EnhancePreset");
    node.setProperty ("index", 0, nullptr);
    orbisel::EnhancePresetModel preset (node);

    juce::MemoryInputStream stream (data, size, false);

    if (preset.readFromStream (stream).wasOk())
    {
        [[maybe_unused]] const auto compression = preset.getCompressionAmount();
        [[maybe_unused]] const auto rumble = preset.getRumbleReduction();

        for (int band = 0; band < orbisel::EnhancePresetModel::numBands; ++band)
            [[maybe_unused]] const auto level = preset.getEqBandLevel (band);
    }

    return 0;
}
