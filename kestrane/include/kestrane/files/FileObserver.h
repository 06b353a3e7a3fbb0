#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrane
{
/** Polls a file and calls back when it was written since the last poll.

    Polls from construction until destruction. A file that is missing, or that is deleted,
    calls nothing; a file that appears counts as written.

    Message thread only: the callback runs on it. */
class FileObserver : public juce::Timer
{
public:
    /** Starts polling at once; the first poll is one period from now. */
    FileObserver (const juce::File& fileToObserve, juce::RelativeTime period);
    ~FileObserver() override;

    /** Called when the file was written since the last poll; set by the owner, empty at first. */
    std::function<void()> callback;

    const juce::File& getFile() const noexcept
    {
        return file;
    }

    void timerCallback() override;

private:
    /** What identifies one version of the file's content. */
    struct Stamp
    {
        std::int64_t modifiedNanoseconds = 0;
        std::uintmax_t size = 0;

        bool operator== (const Stamp&) const = default;
    };

    static std::optional<Stamp> readStamp (const juce::File&);

    juce::File file;
    std::optional<Stamp> lastSeen; // empty while the file is missing
};
} // namespace kestrane
