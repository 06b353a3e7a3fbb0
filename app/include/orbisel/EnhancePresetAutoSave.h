#pragma once

#include "orbisel/EnhancePresetModel.h"
#include "orbisel/Model.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace orbisel
{
namespace enhance
{
    /** Keeps every stored Enhance preset of the attached device in a file of its own, in the
        folder "Enhance" of the application-data folder: loads the files when a device's
        specification becomes known, and writes a preset's file again after each edit.

        A file replaces its preset only when it holds a complete preset of the same index;
        a damaged, cut-off or foreign file, or anything at the name that is not a regular file
        of a preset's size, is left alone unread and the preset keeps what the model built. Each write replaces the whole file at once (a temporary file renamed over it),
        so an interrupted write leaves the previous file.

        One for the whole program, made by the application. Message thread only. */
    class EnhancePresetAutoSave : private Model::Listener
        , private EnhancePresetModel::Listener
    {
    public:
        /** Creates the folder when it is missing. */
        explicit EnhancePresetAutoSave (const Model& model);
        ~EnhancePresetAutoSave() override;

        EnhancePresetAutoSave (const EnhancePresetAutoSave&) = delete;
        EnhancePresetAutoSave& operator= (const EnhancePresetAutoSave&) = delete;

        const juce::File& getPresetFolder() const noexcept
        {
            return presetFolder;
        }

    private:
        void deviceSpecificationChanged() override;
        void compressionAmountChanged (EnhancePresetModel& preset) override
        {
            save (preset);
        }
        void eqBandLevelChanged (EnhancePresetModel& preset, int) override
        {
            save (preset);
        }
        void rumbleReductionChanged (EnhancePresetModel& preset) override
        {
            save (preset);
        }

        void load (EnhancePresetModel& preset);
        void save (const EnhancePresetModel& preset);

        Model model;
        // Owned one by one: a view's callbacks point at the view itself, so views never move.
        std::vector<std::unique_ptr<EnhancePresetModel>> presets;
        juce::File presetFolder;
    };
} // namespace enhance

/** A preset's file in a folder: the preamp role's name, the preset's name, "_V1" and the
    extension "enhance" (e.g. "HostRadio_V1.enhance"). Throws std::out_of_range for a role
    outside the role table. */
juce::File makeEnhancePresetFile (const juce::File& presetFolder, const EnhancePresetModel& preset);
} // namespace orbisel
