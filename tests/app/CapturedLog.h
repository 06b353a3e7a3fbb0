/*
 * Makes itself the framework's current logger and keeps the messages, so that a test can search
 * them.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

namespace apptest
{
/** Collects the framework's log lines while it lives. */
struct CapturedLog : juce::Logger
{
    CapturedLog()
    {
        juce::Logger::setCurrentLogger (this);
    }
    ~CapturedLog() override
    {
        // Leaves no logger set; one that was current before is not put back.
        juce::Logger::setCurrentLogger (nullptr);
    }

    void logMessage (const juce::String& message) override
    {
        lines.add (message);
    }

    // The text must lie within one line, in the same case.
    bool mentions (const juce::String& text) const
    {
        return std::any_of (lines.begin(), lines.end(), [&] (const juce::String& line) { return line.contains (text); });
    }

    juce::StringArray lines;
};
} // namespace apptest
