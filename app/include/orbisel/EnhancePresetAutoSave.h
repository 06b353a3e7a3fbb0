#pragma once

#include "orbisel/EnhancePresetModel.h"
#include "orbisel/Model.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>
#include <vector>

namespace orbisel
{
namespace enhance
{
    /** Keeps every stored Enhance preset of the attached device in a file of its own, in the
        folder "Enhance" of the application-data folder: loads the files when a device's
        specification becomes known, and writes a preset's file again after it was edited.

        A file replaces its preset only when it holds a complete preset of the same index with
        every parameter in the range the editor offers; a damaged, cut-off, foreign or
        out-of-range file, or anything at the name that is not a regular file of a preset's
        size, is traced, left alone, and the preset keeps what the model built.

        Saving never waits for the disk: an edit leaves a copy of its preset, and once the
        edits have been quiet for `quietTime` a worker thread of the auto-save's own writes
        the latest copy of each preset. Its end (the program's quit) writes what is left. Each
        write replaces the whole file at once (a temporary file flushed to the disk, then
        renamed over it), so an interrupted write leaves the previous file; a crash loses at
        most the edits of the last quiet time.

        One for the whole program, made by the application. Message thread only. */
    class EnhancePresetAutoSave : private Model::Listener
        , private EnhancePresetModel::Listener
    {
    public:
        static constexpr std::chrono::milliseconds defaultQuietTime { 300 };

        /** Creates the folder when it is missing. */
        explicit EnhancePresetAutoSave (const Model& model, std::chrono::milliseconds quietTime = defaultQuietTime);

        /** Writes what is still waiting. */
        ~EnhancePresetAutoSave() override;

        EnhancePresetAutoSave (const EnhancePresetAutoSave&) = delete;
        EnhancePresetAutoSave& operator= (const EnhancePresetAutoSave&) = delete;

        const juce::File& getPresetFolder() const noexcept
        {
            return presetFolder;
        }

        /** Writes every edit made so far, now and on the calling thread; returns once the files
            hold them (also those the worker was writing). */
        void flush();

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

        class Writer;

        Model model;
        // Owned one by one: a view's callbacks point at the view itself, so views never move.
        std::vector<std::unique_ptr<EnhancePresetModel>> presets;
        juce::File presetFolder;
        // Last: it goes first, writing what is left while the rest still stands.
        std::unique_ptr<Writer> writer;
    };
} // namespace enhance

/** A preset's file in a folder: the preamp role's name, the preset's name, "_V1" and the
    extension "enhance" (e.g. "HostRadio_V1.enhance"). Throws std::out_of_range for a role
    outside the role table. */
juce::File makeEnhancePresetFile (const juce::File& presetFolder, const EnhancePresetModel& preset);
} // namespace orbisel
