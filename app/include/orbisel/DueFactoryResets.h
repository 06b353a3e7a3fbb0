#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <optional>

namespace orbisel
{
/** The factory resets that device updates have made due and their devices have not had yet,
    in a settings file, so that no exit can lose one: an update records its device's reset
    before the image goes, notes each step the reset reaches, and removes the record once the
    device has erased its settings. A record found when the device is next attached tells what
    is left to do.

    Each call reads the whole file, or replaces it in one step (a kill leaves the old file or
    the new one); a file that is not such a record is set aside (with ".damaged") and read as
    empty. Any thread; calls take turns. */
class DueFactoryResets
{
public:
    /** A device as the records know it: by its system serial number word, which nothing
        written to the device changes, else by its serial number text, which the device keeps
        in a segment (records written before the word was recorded carry only the text). */
    struct Device
    {
        juce::String serialNumber;
        std::optional<std::uint32_t> systemSerialNumber = {};
    };

    /** How far the update came, each step recorded before the device sees the next. */
    enum class Step
    {
        imageGoing,     ///< the image may be on its way; nothing of the reset has reached the device
        resetBegun,     ///< the image is written whole; the reset's writes may have reached the device
        settingsErased, ///< the reset's erase has reached the device; the restart was next
    };

    /** One device's due reset: the firmware it ran when its update began, the version of the
        image the update wrote ("1.1.1769.0"), and the step reached (none in records written
        before steps were recorded: any step). */
    struct Entry
    {
        juce::String fromVersion;
        juce::String imageVersion;
        std::optional<Step> step = Step::imageGoing;
    };

    explicit DueFactoryResets (juce::File file = getDefaultFile());

    std::optional<Entry> find (const Device& device) const;

    /** Records the device's due reset, replacing an older one; the result says whether it
        reached the disk. */
    juce::Result add (const Device& device, const Entry& entry);

    /** Notes the step the device's recorded reset has reached; nothing when none is recorded. */
    juce::Result setStep (const Device& device, Step step);

    /** Forgets the device's due reset, if one is recorded. */
    juce::Result remove (const Device& device);

    /** "due-factory-resets.xml" in the application-data folder. */
    static juce::File getDefaultFile();

private:
    juce::ValueTree read() const;

    juce::File file;
};
} // namespace orbisel
