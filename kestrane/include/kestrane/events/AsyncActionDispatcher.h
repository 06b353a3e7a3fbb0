#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace kestrane
{
/** Carries user actions (any juce::Message subclass) from components to controllers.

    An action is never delivered from inside dispatch(): it is posted to the message queue and
    handed to the listeners later, on the message thread. Dispatchers copied from one another
    share one listener list, so a listener added through any copy hears actions dispatched
    through any other. The list lives as long as the last dispatcher sharing it.

    Message thread only: the list has no lock. */
class AsyncActionDispatcher : public juce::MessageListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Tell actions apart by their dynamic type. */
        virtual void actionListener (const juce::Message& action) = 0;
    };

    /** Starts a new, empty listener list. */
    AsyncActionDispatcher();

    /** Shares the other dispatcher's listener list. */
    AsyncActionDispatcher (const AsyncActionDispatcher& other);
    AsyncActionDispatcher& operator= (const AsyncActionDispatcher&) = delete;

    ~AsyncActionDispatcher() override;

    /** Ignores a null listener and one already in the list. */
    void addListener (Listener* listener);

    /** Safe while the list is being called: the running delivery skips no remaining listener
        and calls no removed one. */
    void removeListener (Listener* listener);

    /** Listeners in the shared list. */
    int getNumListeners() const;

    /** Takes the action and posts it to this dispatcher. It is dropped silently when the message
        loop has gone, or when this dispatcher is destroyed before the action arrives. */
    virtual void dispatch (std::unique_ptr<juce::Message> action);

    /** Delivers a posted action to every listener, the most recently added first. */
    void handleMessage (const juce::Message& action) override;

private:
    using Listeners = juce::ListenerList<Listener>;

    std::shared_ptr<Listeners> listeners;
};
} // namespace kestrane
