#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace apptest
{
/** Runs the message loop until the condition holds; false when the guard ran out first. The
    guard only stops a hang: nothing is timed by it. */
bool runUntil (const std::function<bool()>& condition, int guardMs = 30000);

/** Runs the message loop for a while, so that whatever is due in that time happens. */
void runFor (int milliseconds);

/** Runs the message loop until every message posted before the call has been delivered (a
    marker posted now has come through the queue behind them). */
void runPosted();
} // namespace apptest
