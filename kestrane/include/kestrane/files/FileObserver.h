#pragma once

#include "kestrane/events/MessageLoopDescriptor.h"
#include "kestrane/events/MessageLoopTicker.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane
{
/** Calls back when a file was written since it last looked.

    Looks whenever the system says the file, or a folder on its way, changed (inotify, on the
    message loop): the file's own folder is watched, or while that is missing the nearest folder
    above it that exists, so a file written in a folder made later is seen too. Where the
    system cannot watch, it looks once every `period` instead. Nothing runs while nothing
    changes. A file that is missing, or that is deleted, calls nothing; a file that appears
    counts as written. A write is seen once it is complete (the file closed after writing, or
    moved into place).

    Message thread only: the callback runs on it. */
class FileObserver
{
public:
    /** Starts observing at once. */
    FileObserver (const juce::File& fileToObserve, juce::RelativeTime period);
    ~FileObserver();

    FileObserver (const FileObserver&) = delete;
    FileObserver& operator= (const FileObserver&) = delete;

    /** Called when the file was written since the last look; set by the owner, empty at first. */
    std::function<void()> callback;

    const juce::File& getFile() const noexcept
    {
        return file;
    }

    /** Looks at the file now: calls back when it was written since the last look. */
    void check();

    /** Whether the system tells it of changes (false: it polls). */
    bool isWatching() const noexcept;

private:
    /** What identifies one version of the file's content. */
    struct Stamp
    {
        std::int64_t modifiedNanoseconds = 0;
        std::uintmax_t size = 0;

        bool operator== (const Stamp&) const = default;
    };

    static std::optional<Stamp> readStamp (const juce::File&);

    bool watchNearestFolder();
    void readEvents();
    void fallBackToPolling();

    juce::File file;
    int pollPeriodMs = 0;
    std::optional<Stamp> lastSeen; // empty while the file is missing

    // The inotify descriptor (null where the system cannot watch) and its one watch: on the
    // file's folder, or while that is missing on the nearest folder above it that exists.
    std::unique_ptr<MessageLoopDescriptor> watch;
    int watched = -1;
    juce::String nameToSee; // the file's name in the folder watched, or the next folder on the way
    bool watchesFileFolder = false;

    MessageLoopTicker poll { [this] { check(); } };
};
} // namespace kestrane
