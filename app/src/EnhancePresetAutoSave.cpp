#include "orbisel/EnhancePresetAutoSave.h"

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/FileReplacement.h>
#include <kestrane/files/SettingsFile.h>

namespace orbisel
{
juce::File makeEnhancePresetFile (const juce::File& presetFolder, const EnhancePresetModel& preset)
{
    return presetFolder.getChildFile (preset.getPreampRole().getName() + preset.getName() + "_V1.enhance");
}

namespace enhance
{
    EnhancePresetAutoSave::EnhancePresetAutoSave (const Model& modelToUse)
        : model (modelToUse)
        , presetFolder (kestrane::getApplicationDataDirectory().getChildFile ("Enhance"))
    {
        // A folder that cannot be made shows up as files that cannot be written, which is
        // reported then.
        (void) presetFolder.createDirectory();
        model.addListener (this);
    }

    EnhancePresetAutoSave::~EnhancePresetAutoSave()
    {
        model.removeListener (this);
    }

    void EnhancePresetAutoSave::deviceSpecificationChanged()
    {
        std::vector<std::unique_ptr<EnhancePresetModel>> views;

        for (const auto role : model.getPreampRoles())
            for (const auto& factoryPreset : getFactoryPresets())
                if (const auto index = findFactoryPresetIndex (factoryPreset))
                    if (auto view = model.getEnhancePresetModel (role, *index))
                        views.push_back (std::make_unique<EnhancePresetModel> (*view));

        presets = std::move (views);

        // Listening only after loading, so a load is not written straight back.
        for (auto& preset : presets)
        {
            load (*preset);
            preset->addListener (this);
        }
    }

    void EnhancePresetAutoSave::load (EnhancePresetModel& preset)
    {
        const auto file = makeEnhancePresetFile (presetFolder, preset);

        // On the message thread, while a device attaches: whatever is at the name must not stall it.
        const auto read = kestrane::readSettingsFile (file);

        if (read.outcome == kestrane::SettingsFileRead::Outcome::missing)
            return;

        juce::MemoryInputStream stream (read.content, false);
        const auto result = read.wasRead() ? preset.readFromStream (stream) : juce::Result::fail (read.problem);

        if (result.failed())
            juce::Logger::writeToLog ("Ignored the Enhance preset file " + file.getFullPathName() + ": " + result.getErrorMessage());
    }

    void EnhancePresetAutoSave::save (const EnhancePresetModel& preset)
    {
        const auto file = makeEnhancePresetFile (presetFolder, preset);

        const auto result = kestrane::replaceFileContent (file, [&preset] (juce::OutputStream& stream) { preset.writeToStream (stream); });

        if (result.failed())
            juce::Logger::writeToLog ("Could not save the Enhance preset file " + file.getFullPathName() + ": " + result.getErrorMessage());
    }
} // namespace enhance
} // namespace orbisel
