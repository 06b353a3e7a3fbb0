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
/** An inotify descriptor on the message loop with one watch: on the file's folder, or while
    that is missing on the nearest folder above it that exists. The loop's callback holds it, so
    a round that collected it before its observer went finds `owner` cleared. */
struct FileObserver::Watch
{
    int fd = -1;
    int watched = -1;       // the watch descriptor, -1 when there is none
    juce::File folder;      // the folder watched
    juce::String nameToSee; // the file's name in it, or the next folder on the way
    bool isFileFolder = false;
    FileObserver* owner = nullptr;

    ~Watch()
    {
        if (fd < 0)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }

    static std::shared_ptr<Watch> make (FileObserver& owner)
    {
        auto made = std::make_shared<Watch>();
        made->fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);

        if (made->fd < 0)
            return nullptr;

        made->owner = &owner;

        if (! made->watchNearestFolder())
            return nullptr;

        std::weak_ptr<Watch> weak = made;
        juce::LinuxEventLoop::registerFdCallback (made->fd, [weak] (int) {
            if (auto self = weak.lock())
                self->readEvents();
        });
        return made;
    }

    /** Watches the file's folder, or the nearest folder above it that exists. False when the
        system refuses (too many watches, no access). */
    bool watchNearestFolder()
    {
        if (watched >= 0)
            ::inotify_rm_watch (fd, watched);

        watched = -1;
        auto child = owner->file;

        for (auto candidate = child.getParentDirectory();; child = candidate, candidate = candidate.getParentDirectory())
        {
            isFileFolder = child == owner->file;
            const auto mask = isFileFolder ? IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB
                                           : IN_CREATE | IN_MOVED_TO;
            watched = ::inotify_add_watch (fd, candidate.getFullPathName().toRawUTF8(), static_cast<std::uint32_t> (mask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR));

            if (watched >= 0)
            {
                folder = candidate;
                nameToSee = child.getFileName();
                return true;
            }

            // Only a missing folder sends the watch up; the root always exists.
            if ((errno != ENOENT && errno != ENOTDIR) || candidate == candidate.getParentDirectory())
                return false;
        }
    }

    void readEvents()
    {
        auto* observer = owner;

        if (observer == nullptr)
            return;

        alignas (inotify_event) std::array<char, 4096> buffer;
        bool look = false, moveWatch = false;

        for (;;)
        {
            const auto length = ::read (fd, buffer.data(), buffer.size());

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
                moveWatch = moveWatch || ! isFileFolder;
            }
        }

        if (moveWatch && ! watchNearestFolder())
            observer->fallBackToPolling();

        // Last: the callback may destroy the observer.
        if (look)
            observer->check();
    }
};

FileObserver::FileObserver (const juce::File& fileToObserve, juce::RelativeTime period)
    : file (fileToObserve)
    , pollPeriodMs (static_cast<int> (period.inMilliseconds()))
{
    // Watching first, then reading: a write in between is seen by the next look.
    watch = Watch::make (*this);

    if (watch == nullptr)
        poll.start (pollPeriodMs);

    lastSeen = readStamp (file);
}

FileObserver::~FileObserver()
{
    poll.stop();

    if (watch != nullptr)
        watch->owner = nullptr;
}

bool FileObserver::isWatching() const noexcept
{
    return watch != nullptr;
}

void FileObserver::fallBackToPolling()
{
    if (watch != nullptr)
        watch->owner = nullptr;

    watch.reset();
    poll.start (pollPeriodMs);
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
