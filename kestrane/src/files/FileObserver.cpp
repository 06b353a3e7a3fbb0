#include "kestrane/files/FileObserver.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace kestrane
{
FileObserver::FileObserver (const juce::File& fileToObserve, juce::RelativeTime period)
    : file (fileToObserve)
    , lastSeen (readStamp (fileToObserve))
{
    startTimer (static_cast<int> (period.inMilliseconds()));
}

FileObserver::~FileObserver()
{
    stopTimer();
}

void FileObserver::timerCallback()
{
    // A change is a stamp that differs from the one seen at the previous poll, not a
    // modification time later than the clock at that poll: juce::File reads whole seconds on
    // Linux and the file system's clock runs behind the wall clock, so comparing with the poll
    // time would miss writes made shortly after a poll.
    const auto current = readStamp (file);
    const auto written = current.has_value() && current != lastSeen;
    lastSeen = current;

    if (written && callback)
    {
        const auto call = callback; // the callback may destroy this observer
        call();
    }
}

std::optional<FileObserver::Stamp> FileObserver::readStamp (const juce::File& fileToRead)
{
    namespace fs = std::filesystem;

    const fs::path path (fileToRead.getFullPathName().toStdString());
    std::error_code error;

    if (! fs::is_regular_file (path, error))
        return std::nullopt;

    const auto modified = fs::last_write_time (path, error);
    if (error)
        return std::nullopt;

    const auto size = fs::file_size (path, error);
    if (error)
        return std::nullopt;

    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds> (modified.time_since_epoch());
    return Stamp { static_cast<std::int64_t> (sinceEpoch.count()), size };
}
} // namespace kestrane
