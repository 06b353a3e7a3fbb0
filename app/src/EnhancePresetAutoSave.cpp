#include "orbisel/EnhancePresetAutoSave.h"

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/FileReplacement.h>
#include <kestrane/files/SettingsFile.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace orbisel
{
juce::File makeEnhancePresetFile (const juce::File& presetFolder, const EnhancePresetModel& preset)
{
    return presetFolder.getChildFile (preset.getPreampRole().getName() + preset.getName() + "_V1.enhance");
}

namespace enhance
{
    /** Writes the presets' files off the message thread. The latest copy of each edited preset
        waits until the edits have been quiet for the quiet time; then the worker writes them.
        A flush writes what waits on the caller's thread. Copies carry a number in the order
        they were made, and a file is never written with an older copy than it already got, so
        the worker and a flush can overlap in any order. */
    class EnhancePresetAutoSave::Writer
    {
    public:
        explicit Writer (std::chrono::milliseconds quietTimeToUse)
            : quietTime (quietTimeToUse)
            , thread ([this] { run(); })
        {
        }

        ~Writer()
        {
            {
                const std::lock_guard lock (mutex);
                stopping = true;
            }

            wake.notify_all();
            thread.join();
            flush();
        }

        /** Message thread: keeps this copy for the file, instead of any older one. */
        void keep (const juce::File& file, juce::MemoryBlock content)
        {
            {
                const std::lock_guard lock (mutex);
                waiting[file.getFullPathName()] = { file, std::move (content), ++copies };
                due = Clock::now() + quietTime;
            }

            wake.notify_all();
        }

        void flush()
        {
            std::unique_lock lock (mutex);
            writeWaiting (lock);
            written.wait (lock, [this] { return batchesInWriting == 0; });
        }

    private:
        using Clock = std::chrono::steady_clock;

        struct Copy
        {
            juce::File file;
            juce::MemoryBlock content;
            std::uint64_t number = 0;
        };

        using Batch = std::map<juce::String, Copy>;

        void run()
        {
            std::unique_lock lock (mutex);

            while (! stopping)
            {
                if (waiting.empty())
                {
                    wake.wait (lock);
                    continue;
                }

                // Each edit moves the time on: a drag is written once, after it.
                if (Clock::now() < due)
                {
                    wake.wait_until (lock, due);
                    continue;
                }

                writeWaiting (lock);
            }
        }

        /** Takes the copies waiting and writes them with the lock released; they count as being
            written until they are. */
        void writeWaiting (std::unique_lock<std::mutex>& lock)
        {
            const auto batch = std::exchange (waiting, {});
            ++batchesInWriting;

            lock.unlock();
            write (batch);
            lock.lock();

            --batchesInWriting;
            written.notify_all();
        }

        void write (const Batch& batch)
        {
            const std::lock_guard lock (writing);

            // Not a structured binding: clang 14 (the fuzz tree's compiler) cannot capture one.
            for (const auto& entry : batch)
            {
                const auto& path = entry.first;
                const auto& copy = entry.second;
                auto& newest = newestWritten[path];

                if (copy.number <= newest)
                    continue;

                newest = copy.number;
                const auto result = kestrane::replaceFileContent (copy.file, [&copy] (juce::OutputStream& stream) { stream.write (copy.content.getData(), copy.content.getSize()); });

                if (result.failed())
                    juce::Logger::writeToLog ("Could not save the Enhance preset file " + path + ": " + result.getErrorMessage());
            }
        }

        const std::chrono::milliseconds quietTime;

        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable written;
        Batch waiting;
        Clock::time_point due;
        std::uint64_t copies = 0;
        int batchesInWriting = 0;
        bool stopping = false;

        // Held while files are written; the numbers of the copies they hold.
        std::mutex writing;
        std::map<juce::String, std::uint64_t> newestWritten;

        std::thread thread;
    };

    EnhancePresetAutoSave::EnhancePresetAutoSave (const Model& modelToUse, std::chrono::milliseconds quietTime)
        : model (modelToUse)
        , presetFolder (kestrane::getApplicationDataDirectory().getChildFile ("Enhance"))
        , writer (std::make_unique<Writer> (quietTime))
    {
        // A folder that cannot be made shows up as files that cannot be written, which is
        // reported then.
        (void) presetFolder.createDirectory();
        model.addListener (this);
    }

    EnhancePresetAutoSave::~EnhancePresetAutoSave()
    {
        model.removeListener (this);
        writer.reset();
    }

    void EnhancePresetAutoSave::flush()
    {
        writer->flush();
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
        // The copy is made here, on the message thread, which owns the preset's node.
        juce::MemoryOutputStream content;
        preset.writeToStream (content);
        writer->keep (makeEnhancePresetFile (presetFolder, preset), content.getMemoryBlock());
    }
} // namespace enhance
} // namespace orbisel
