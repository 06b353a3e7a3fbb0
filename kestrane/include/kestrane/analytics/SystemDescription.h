#pragma once

#include <juce_core/juce_core.h>

namespace kestrane::analytics
{
/** What the metrics and the crash report say about the machine. */
struct SystemDescription
{
    juce::String os;                 // "_os": "Linux"
    juce::String osVersion;          // "_os_version": the kernel release
    juce::String device;             // "_device"
    juce::String cpu;                // "_cpu": the processor's brand name
    juce::String resolution;         // "_resolution": the primary display's total area, "1920x1080"; empty without a display
    juce::String language;           // "_lang": "en-GB"
    juce::String applicationVersion; // "_app_version"

    /** Reads the running system (uname, /proc/cpuinfo, the main display). The display is asked
        only on the message thread of a running framework; elsewhere the resolution is empty. */
    static SystemDescription ofThisSystem (const juce::String& applicationVersion);

    /** The metrics object, keys in the server's order: "_os", "_os_version", "_device",
        "_resolution", "_app_version", "_lang". */
    juce::var toMetrics() const;

    /** The crash report object with its ten keys; the crash's own fields are given. */
    juce::var toCrashReport (const juce::String& name, const juce::String& error, const juce::var& runSeconds) const;
};
} // namespace kestrane::analytics
