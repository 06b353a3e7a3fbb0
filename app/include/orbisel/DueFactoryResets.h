#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace orbisel
{
/** The factory resets that device updates have made due and their devices have not had yet,
    by serial number, in a settings file, so that no exit can lose one: an update records its
    device's reset before the image goes and removes the record once the device has erased its
    settings. A record found when the device is next attached tells what is left to do.

    Each call reads the whole file, or replaces it in one step; a file that is not such a
    record is set aside (with ".damaged") and read as empty. Any thread; calls take turns. */
class DueFactoryResets
{
public:
    /** One device's due reset: the firmware it ran when its update began, and the version of
        the image the update wrote ("1.1.1769.0"). */
    struct Entry
    {
        juce::String fromVersion;
        juce::String imageVersion;
    };

    explicit DueFactoryResets (juce::File file = getDefaultFile());

    std::optional<Entry> find (const juce::String& serialNumber) const;

    /** Records the device's due reset, replacing an older one; the result says whether it
        reached the disk. */
    juce::Result add (const juce::String& serialNumber, const Entry& entry);

    /** Forgets the device's due reset, if one is recorded. */
    juce::Result remove (const juce::String& serialNumber);

    /** "due-factory-resets.xml" in the application-data folder. */
    static juce::File getDefaultFile();

private:
    juce::ValueTree read() const;
    juce::Result write (const juce::ValueTree& tree);

    juce::File file;
};
} // namespace orbisel
