#pragma once

#include <functional>
#include <memory>

namespace kestrane
{
/** A file descriptor the message loop waits on (a timer descriptor, an inotify descriptor...),
    owned: `whenReady` runs on the message thread each time the descriptor has something to
    read, until this object goes, which closes it. A round of the loop that found the
    descriptor ready before it went calls nothing; `whenReady` may destroy this object.

    Message thread only. */
class MessageLoopDescriptor
{
public:
    /** Takes `fd`; a negative one (a failed open) is held as none, and nothing is called. */
    MessageLoopDescriptor (int fd, std::function<void()> whenReady);
    ~MessageLoopDescriptor();

    MessageLoopDescriptor (const MessageLoopDescriptor&) = delete;
    MessageLoopDescriptor& operator= (const MessageLoopDescriptor&) = delete;

    int get() const noexcept
    {
        return fd;
    }
    bool isValid() const noexcept
    {
        return fd >= 0;
    }

private:
    int fd = -1;
    // What the loop's callback reaches, held by this object alone.
    std::shared_ptr<std::function<void()>> call;
};
} // namespace kestrane
