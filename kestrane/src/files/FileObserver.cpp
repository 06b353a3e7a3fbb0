#include "kestrane/files/FileObserver.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <sys/inotify.h>
#include <unistd.h>

namespace kestrane
{
FileObserver::FileObserver (const juce::File& fileToObserve, juce::RelativeTime period)
    : file (fileToObserve)
    , pollPeriodMs (static_cast<int> (period.inMilliseconds()))
{
    // Watching first, then reading: a write in between is seen by the next look.
    watch = std::make_unique<MessageLoopDescriptor> (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC), [this] { readEvents(); });

    if (! watch->isValid() || ! watchNearestFolder())
        fallBackToPolling();

    lastSeen = readStamp (file);
}

FileObserver::~FileObserver() = default;

bool FileObserver::isWatching() const noexcept
{
    return watch != nullptr;
}

void FileObserver::fallBackToPolling()
{
    watch.reset();
    poll.start (pollPeriodMs);
}

bool FileObserver::watchNearestFolder()
{
    if (watched >= 0)
        ::inotify_rm_watch (watch->get(), watched);

    watched = -1;
    auto child = file;

    for (auto candidate = child.getParentDirectory();; child = candidate, candidate = candidate.getParentDirectory())
    {
        watchesFileFolder = child == file;
        const auto mask = watchesFileFolder ? IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB
                                            : IN_CREATE | IN_MOVED_TO;
        watched = ::inotify_add_watch (watch->get(), candidate.getFullPathName().toRawUTF8(), static_cast<std::uint32_t> (mask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR));

        if (watched >= 0)
        {
            nameToSee = child.getFileName();
            return true;
        }

        // Only a missing folder sends the watch up; the root always exists.
        if ((errno != ENOENT && errno != ENOTDIR) || candidate == candidate.getParentDirectory())
            return false;
    }
}

void FileObserver::readEvents()
{
    alignas (inotify_event) std::array<char, 4096> buffer;
    bool look = false, moveWatch = false;

    for (;;)
    {
        const auto length = ::read (watch->get(), buffer.data(), buffer.size());

        if (length <= 0)
            break;

        for (ssize_t at = 0; at < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer.data() + at);
            at += static_cast<ssize_t> (sizeof (inotify_event) + event->len);

            if ((event->mask & IN_Q_OVERFLOW) != 0)
            {
                look = moveWatch = true;
                continue;
            }

            if (event->wd != watched)
                continue;

            // The folder itself went: watch further up, where it may come back.
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0)
            {
                look = moveWatch = true;
                continue;
            }

            if (event->len == 0 || nameToSee != juce::String::fromUTF8 (event->name))
                continue;

            look = true;
            // The next folder on the way appeared: watch it (or deeper) instead.
            moveWatch = moveWatch || ! watchesFileFolder;
        }
    }

    if (moveWatch && ! watchNearestFolder())
        fallBackToPolling();

    // Last: the callback may destroy this observer.
    if (look)
        check();
}

void FileObserver::check()
{
    // A change is a stamp that differs from the one seen at the previous look, not a
    // modification time later than the clock at that look: the file system's clock runs
    // behind the wall clock, so comparing with the wall clock would miss writes made shortly
    // after a look.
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
