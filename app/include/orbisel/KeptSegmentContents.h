#pragma once

#include <tavik/KeptSegments.h>

#include <juce_data_structures/juce_data_structures.h>

namespace orbisel
{
/** The segment keeper of the device library (tavik::SegmentKeeper) in a settings file: the
    contents each device's segment rewrite is about to write, by system serial number word
    and segment name, until the rewrite is done. A start after a crash, a kill or a lost
    device finds them there and writes back what the cut rewrite erased (the environment, and
    with it the serial number the presets and roles know the device by).

    Each call reads the whole file, or replaces it in one step (a kill leaves the old file or
    the new one); a file that is not such a record is set aside (with ".damaged") and read as
    empty. Any thread; calls take turns. */
class KeptSegmentContents : public tavik::SegmentKeeper
{
public:
    explicit KeptSegmentContents (juce::File file = getDefaultFile());

    bool keep (std::uint32_t device, const std::string& segment, const std::vector<std::uint8_t>& contents) override;
    void forget (std::uint32_t device, const std::string& segment) override;
    std::map<std::string, std::vector<std::uint8_t>> find (std::uint32_t device) override;

    /** "kept-segment-contents.xml" in the application-data folder. */
    static juce::File getDefaultFile();

private:
    juce::ValueTree read() const;

    juce::File file;
};
} // namespace orbisel
