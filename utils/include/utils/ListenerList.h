#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace utils
{
/** Listener pointers, not owned, in order of addition; the same listener may stand more than
    once. It has no lock: its owner uses it from one thread at a time. */
template <typename Listener>
class ListenerList
{
public:
    void add (Listener* listener)
    {
        listeners.push_back (listener);
    }

    /** Removes every occurrence, keeping the order of the others. */
    void remove (Listener* listener)
    {
        std::erase (listeners, listener);
    }

    /** Calls the callback on each listener in order. Arguments that the callback takes by value
        are copied for each listener; those it takes by reference refer to the caller's object. */
    template <typename Callback, typename... Args>
    void call (Callback&& callback, const Args&... args) const
    {
        // Indexed, so a listener that removes another one cannot leave us a dangling iterator.
        for (std::size_t i = 0; i < listeners.size(); ++i)
            std::invoke (callback, *listeners[i], args...);
    }

    bool contains (const Listener* listener) const
    {
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    std::size_t size() const noexcept
    {
        return listeners.size();
    }
    bool isEmpty() const noexcept
    {
        return listeners.empty();
    }
    void clear() noexcept
    {
        listeners.clear();
    }

    const std::vector<Listener*>& getListeners() const noexcept
    {
        return listeners;
    }

private:
    std::vector<Listener*> listeners;
};
} // namespace utils
