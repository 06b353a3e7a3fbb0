#include "kestrane/events/AsyncActionDispatcher.h"

namespace kestrane
{
AsyncActionDispatcher::AsyncActionDispatcher()
    : listeners (std::make_shared<Listeners>())
{
}

AsyncActionDispatcher::AsyncActionDispatcher (const AsyncActionDispatcher& other)
    : juce::MessageListener()
    , listeners (other.listeners)
{
}

AsyncActionDispatcher::~AsyncActionDispatcher() = default;

void AsyncActionDispatcher::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners->add (listener);
}

void AsyncActionDispatcher::removeListener (Listener* listener)
{
    if (listener != nullptr)
        listeners->remove (listener);
}

int AsyncActionDispatcher::getNumListeners() const
{
    return listeners->size();
}

void AsyncActionDispatcher::dispatch (std::unique_ptr<juce::Message> action)
{
    if (action != nullptr)
        postMessage (action.release()); // the message queue owns it from here, and deletes it if posting fails
}

void AsyncActionDispatcher::handleMessage (const juce::Message& action)
{
    // A listener may destroy this dispatcher (and with it the last other owner of the list):
    // keep the list alive until the delivery ends.
    const auto list = listeners;
    list->call ([&action] (Listener& listener) { listener.actionListener (action); });
}
} // namespace kestrane
