#include "orbisel/DueFactoryResets.h"

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/FileReplacement.h>
#include <kestrane/files/SettingsFile.h>

#include <mutex>

namespace orbisel
{
namespace
{
    const juce::Identifier rootType { "DueFactoryResets" };
    const juce::Identifier deviceType { "Device" };
    const juce::Identifier serialNumberProperty { "serialNumber" };
    const juce::Identifier fromVersionProperty { "fromVersion" };
    const juce::Identifier imageVersionProperty { "imageVersion" };

    // One file, read and replaced whole: each call's read, change and write are one turn.
    std::recursive_mutex& fileTurns()
    {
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
    const auto read = kestrane::readSettingsTree (file);

    if (read.outcome == kestrane::SettingsFileRead::Outcome::missing)
        return juce::ValueTree (rootType);

    if (! read.tree.hasType (rootType))
    {
        const auto keptAs = kestrane::setAsideDamagedFile (file);
        juce::Logger::writeToLog ("The record of due factory resets " + file.getFullPathName() + " is damaged ("
                                  + (read.problem.isNotEmpty() ? read.problem : "it holds no " + rootType.toString()) + "); starting afresh"
                                  + (keptAs != juce::File() ? " (the old file is kept as " + keptAs.getFileName() + ")" : juce::String()));
        return juce::ValueTree (rootType);
    }

    return read.tree;
}

juce::Result DueFactoryResets::write (const juce::ValueTree& tree)
{
    if (const auto created = file.getParentDirectory().createDirectory(); created.failed())
        return created;

    return kestrane::replaceFileText (file, tree.toXmlString());
}

std::optional<DueFactoryResets::Entry> DueFactoryResets::find (const juce::String& serialNumber) const
{
    const auto device = read().getChildWithProperty (serialNumberProperty, serialNumber);

    if (! device.isValid() || serialNumber.isEmpty())
        return std::nullopt;

    return Entry { device[fromVersionProperty].toString(), device[imageVersionProperty].toString() };
}

juce::Result DueFactoryResets::add (const juce::String& serialNumber, const Entry& entry)
{
    const std::lock_guard turn (fileTurns());
    auto tree = read();
    tree.removeChild (tree.getChildWithProperty (serialNumberProperty, serialNumber), nullptr);

    juce::ValueTree device (deviceType);
    device.setProperty (serialNumberProperty, serialNumber, nullptr);
    device.setProperty (fromVersionProperty, entry.fromVersion, nullptr);
    device.setProperty (imageVersionProperty, entry.imageVersion, nullptr);
    tree.appendChild (device, nullptr);

    return write (tree);
}

juce::Result DueFactoryResets::remove (const juce::String& serialNumber)
{
    const std::lock_guard turn (fileTurns());
    auto tree = read();
    const auto device = tree.getChildWithProperty (serialNumberProperty, serialNumber);

    if (! device.isValid())
        return juce::Result::ok();

    tree.removeChild (device, nullptr);
    return write (tree);
}
} // namespace orbisel
