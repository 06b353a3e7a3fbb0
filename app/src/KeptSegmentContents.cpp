/*
 * Records in an XML file the contents meant for device segments, so that an unfinished rewrite can
 * be found again by the device's serial number. keep stores the contents before they are written,
 * forget strikes them once the rewrite is done, and find returns what is still recorded for a
 * device. Nothing is cached: each of these calls reads the whole file under one mutex, and a
 * change writes the whole tree back.
 */
#include "orbisel/KeptSegmentContents.h"

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/SettingsFile.h>

#include <mutex>

namespace orbisel
{
namespace
{
    const juce::Identifier rootType { "KeptSegmentContents" };
    const juce::Identifier segmentType { "Segment" };
    const juce::Identifier deviceProperty { "systemSerialNumber" };
    const juce::Identifier nameProperty { "name" };
    const juce::Identifier contentsProperty { "contents" };

    /** Removes the device's entries for the segment; whether there were any. */
    bool removeEntriesOf (juce::ValueTree& tree, std::uint32_t device, const std::string& segment)
    {
        bool found = false;

        // From the end to the front, so that removing child i does not shift the ones still to be
        // visited.
        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            const auto entry = tree.getChild (i);

            // Compared as text, because keep stores both properties as strings. A serial number
            // such as 4000000000, too large for a signed 32-bit integer, matches too.
            if (entry.hasType (segmentType) && entry[deviceProperty].toString() == juce::String (device)
                && entry[nameProperty].toString() == juce::String (segment))
            {
                tree.removeChild (i, nullptr);
                found = true;
            }
        }

        return found;
    }

    // One file, read and replaced whole: each call's read, change and write are one turn.
    std::mutex& fileTurns()
    {
        // One mutex for all instances, as two of them may name the same file.
        static std::mutex turns;
        return turns;
    }
} // namespace

KeptSegmentContents::KeptSegmentContents (juce::File fileToUse)
    : file (std::move (fileToUse))
{
}

juce::File KeptSegmentContents::getDefaultFile()
{
    return kestrane::getApplicationDataDirectory().getChildFile ("kept-segment-contents.xml");
}

juce::ValueTree KeptSegmentContents::read() const
{
    const auto tree = kestrane::readSettingsTreeOrSetAside (file, rootType, "The record of unfinished device writes " + file.getFullPathName() + " is damaged");
    // Without a valid tree the caller gets an empty root, so it can append or iterate without a
    // check of its own.
    return tree.isValid() ? tree : juce::ValueTree (rootType);
}

bool KeptSegmentContents::keep (std::uint32_t device, const std::string& segment, const std::vector<std::uint8_t>& contents)
{
    const std::lock_guard turn (fileTurns());
    auto tree = read();
    // Old entries go first, so a segment of a device has at most one entry after this call.
    removeEntriesOf (tree, device, segment);

    juce::ValueTree entry (segmentType);
    entry.setProperty (deviceProperty, juce::String (device), nullptr);
    entry.setProperty (nameProperty, juce::String (segment), nullptr);
    // The property has to survive as XML text, so the raw bytes are stored as Base64.
    entry.setProperty (contentsProperty, juce::Base64::toBase64 (contents.data(), contents.size()), nullptr);
    tree.appendChild (entry, nullptr);

    const auto written = kestrane::writeSettingsTree (file, tree);

    if (written.failed())
        juce::Logger::writeToLog ("The new contents of " + juce::String (segment) + " of device " + juce::String (device)
                                  + " could not be kept, so they are not written: " + written.getErrorMessage());

    // False means the contents are not on record. The caller must then leave the segment
    // unwritten, as the log message states.
    return written.wasOk();
}

void KeptSegmentContents::forget (std::uint32_t device, const std::string& segment)
{
    const std::lock_guard turn (fileTurns());
    // The file is written again only if an entry was removed; forgetting an unknown segment costs
    // just the read.
    auto tree = read();

    // Kept on failure: the next attach finds the segment whole and forgets it then.
    if (removeEntriesOf (tree, device, segment))
        if (const auto written = kestrane::writeSettingsTree (file, tree); written.failed())
            juce::Logger::writeToLog ("The finished rewrite of " + juce::String (segment) + " of device " + juce::String (device)
                                      + " could not be struck from the record: " + written.getErrorMessage());
}

std::map<std::string, std::vector<std::uint8_t>> KeptSegmentContents::find (std::uint32_t device)
{
    const std::lock_guard turn (fileTurns());
    std::map<std::string, std::vector<std::uint8_t>> kept;

    for (const auto& entry : read())
    {
        if (! entry.hasType (segmentType) || entry[deviceProperty].toString() != juce::String (device))
            continue;

        juce::MemoryOutputStream decoded;

        // Contents that do not decode are not what was meant to be written: never written back.
        if (! juce::Base64::convertFromBase64 (decoded, entry[contentsProperty].toString()))
            continue;

        const auto* bytes = static_cast<const std::uint8_t*> (decoded.getData());
        // Should two entries carry the same name, the later one wins. Zero decoded bytes give an
        // empty vector that is still listed under its name.
        kept[entry[nameProperty].toString().toStdString()] = std::vector<std::uint8_t> (bytes, bytes + decoded.getDataSize());
    }

    return kept;
}
} // namespace orbisel
