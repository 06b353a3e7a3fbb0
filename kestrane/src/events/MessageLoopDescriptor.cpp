/*
 * Owns a file descriptor and runs a function on the JUCE event loop whenever it is ready; a
 * negative descriptor is neither registered nor closed.
 */
#include "kestrane/events/MessageLoopDescriptor.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace kestrane
{
MessageLoopDescriptor::MessageLoopDescriptor (int descriptor, std::function<void()> whenReady)
    : fd (descriptor)
    , call (std::make_shared<std::function<void()>> (std::move (whenReady)))
{
    if (fd < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (fd, [weak = std::weak_ptr<std::function<void()>> (call)] (int) {
        // Held through the call: it may destroy this object.
        if (auto function = weak.lock())
            (*function)();
    });
}

MessageLoopDescriptor::~MessageLoopDescriptor()
{
    if (fd < 0)
        return;

    // Unregistered first: once closed, the number may be reused for another file.
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
}
} // namespace kestrane
