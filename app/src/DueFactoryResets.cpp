/*
 * Keeps a list of factory resets still to be finished, one XML record per device, so that the step
 * reached can be looked up later. Nothing is held in memory between calls: each operation reads
 * the file into a value tree, finds the device's record there and, if it changed something, writes
 * the whole tree back. One lock shared by every instance in the process covers the read, the
 * change and the write. A record comes into being through add(); setStep() only moves an existing
 * one on, and remove() drops it.
 */
#include "orbisel/DueFactoryResets.h"

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/SettingsFile.h>

#include <array>
#include <mutex>

namespace orbisel
{
namespace
{
    const juce::Identifier rootType { "DueFactoryResets" };
    const juce::Identifier deviceType { "Device" };
    const juce::Identifier serialNumberProperty { "serialNumber" };
    const juce::Identifier systemSerialNumberProperty { "systemSerialNumber" };
    const juce::Identifier fromVersionProperty { "fromVersion" };
    const juce::Identifier imageVersionProperty { "imageVersion" };
    const juce::Identifier stepProperty { "step" };

    using Step = DueFactoryResets::Step;

    // These texts are what the file holds, and both lookups below use the table. A changed text
    // makes steps saved under the old one read back as no step.
    const std::array<std::pair<Step, const char*>, 3> stepNames { { { Step::imageGoing, "image" },
                                                                    { Step::resetBegun, "reset" },
                                                                    { Step::settingsErased, "erased" } } };

    juce::String nameOf (Step step)
    {
        for (const auto& [known, name] : stepNames)
            if (known == step)
                return name;

        return {};
    }

    std::optional<Step> stepNamed (const juce::String& name)
    {
        for (const auto& [step, known] : stepNames)
            if (name == known)
                return step;

        return std::nullopt;
    }

    /** The record's own system serial number word, if it has one. */
    std::optional<std::uint32_t> systemSerialOf (const juce::ValueTree& record)
    {
        const auto text = record[systemSerialNumberProperty].toString();

        // Ten digits are the length of 4294967295, the largest word, and keep the 64-bit
        // conversion below from overflowing. A missing property reads as empty text and ends here
        // too.
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 10)
            return std::nullopt;

        const auto value = text.getLargeIntValue();
        // Ten digits can still be too many: "4294967296" is one above the limit and counts as no
        // word.
        return value <= 0xFFFFFFFFll ? std::optional<std::uint32_t> (static_cast<std::uint32_t> (value)) : std::nullopt;
    }

    /** Records carry the lasting word when it was known; the text finds the others. */
    bool isRecordOf (const juce::ValueTree& record, const DueFactoryResets::Device& device)
    {
        // When both sides have the word it alone decides, even if the texts agree or differ.
        if (const auto recorded = systemSerialOf (record); recorded && device.systemSerialNumber)
            return *recorded == *device.systemSerialNumber;

        return device.serialNumber.isNotEmpty() && record[serialNumberProperty].toString() == device.serialNumber;
    }

    // The tree returned shares its node with the one searched, so setting a property on it changes
    // that tree. It is invalid if nothing matches.
    juce::ValueTree recordOf (const juce::ValueTree& tree, const DueFactoryResets::Device& device)
    {
        for (const auto& record : tree)
            if (record.hasType (deviceType) && isRecordOf (record, device))
                return record;

        return {};
    }

    // One file, read and replaced whole: each call's read, change and write are one turn.
    std::recursive_mutex& fileTurns()
    {
        // Recursive because add(), setStep() and remove() hold it while read() takes it again.
        static std::recursive_mutex turns;
        return turns;
    }
} // namespace

DueFactoryResets::DueFactoryResets (juce::File fileToUse)
    : file (std::move (fileToUse))
{
}

juce::File DueFactoryResets::getDefaultFile()
{
    return kestrane::getApplicationDataDirectory().getChildFile ("due-factory-resets.xml");
}

juce::ValueTree DueFactoryResets::read() const
{
    const std::lock_guard turn (fileTurns());
    const auto tree = kestrane::readSettingsTreeOrSetAside (file, rootType, "The record of due factory resets " + file.getFullPathName() + " is damaged");
    // An empty root stands in for a file that gave no tree, so callers can search it or append to
    // it.
    return tree.isValid() ? tree : juce::ValueTree (rootType);
}

std::optional<DueFactoryResets::Entry> DueFactoryResets::find (const Device& device) const
{
    // The record keeps its node alive by reference count after the temporary tree is gone.
    const auto record = recordOf (read(), device);

    if (! record.isValid())
        return std::nullopt;

    return Entry { record[fromVersionProperty].toString(), record[imageVersionProperty].toString(), stepNamed (record[stepProperty].toString()) };
}

juce::Result DueFactoryResets::add (const Device& device, const Entry& entry)
{
    const std::lock_guard turn (fileTurns());
    auto tree = read();

    // Several records can match: for word 7 and text "A", one with word 7 and one with only "A"
    // both go. The search restarts after each removal, so no iterator outlives a change to the
    // children.
    for (auto older = recordOf (tree, device); older.isValid(); older = recordOf (tree, device))
        tree.removeChild (older, nullptr);

    juce::ValueTree record (deviceType);
    record.setProperty (serialNumberProperty, device.serialNumber, nullptr);

    if (device.systemSerialNumber)
        record.setProperty (systemSerialNumberProperty, juce::String (*device.systemSerialNumber), nullptr);

    record.setProperty (fromVersionProperty, entry.fromVersion, nullptr);
    record.setProperty (imageVersionProperty, entry.imageVersion, nullptr);

    // Without a step the property is left out, which find() returns as no step.
    if (entry.step)
        record.setProperty (stepProperty, nameOf (*entry.step), nullptr);

    tree.appendChild (record, nullptr);
    return kestrane::writeSettingsTree (file, tree);
}

juce::Result DueFactoryResets::setStep (const Device& device, Step step)
{
    const std::lock_guard turn (fileTurns());
    auto tree = read();
    auto record = recordOf (tree, device);

    // A device with no record is not an error, and the file is not written.
    if (! record.isValid())
        return juce::Result::ok();

    record.setProperty (stepProperty, nameOf (step), nullptr);
    return kestrane::writeSettingsTree (file, tree);
}

juce::Result DueFactoryResets::remove (const Device& device)
{
    const std::lock_guard turn (fileTurns());
    auto tree = read();
    const auto before = tree.getNumChildren();

    for (auto record = recordOf (tree, device); record.isValid(); record = recordOf (tree, device))
        tree.removeChild (record, nullptr);

    // An unchanged count means nothing matched, so the write is spared.
    if (tree.getNumChildren() == before)
        return juce::Result::ok();

    return kestrane::writeSettingsTree (file, tree);
}
} // namespace orbisel
