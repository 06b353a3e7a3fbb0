#pragma once

#include <juce_events/juce_events.h>

/** User actions, posted through kestrane::AsyncActionDispatcher. They carry no data: receivers
    tell them apart by their dynamic type. */
namespace orbisel::actions
{
/** The user opened the feedback survey. */
class GiveFeedback : public juce::Message
{
};

/** The user put the feedback prompt off ("Maybe later"). */
class DismissFeedback : public juce::Message
{
};
} // namespace orbisel::actions
