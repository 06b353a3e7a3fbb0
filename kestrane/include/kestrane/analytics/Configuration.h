#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace kestrane::analytics
{
/** What identifies this program to the analytics server. */
struct Configuration
{
    /** 40 lowercase hexadecimal characters, sent with every request. */
    juce::String applicationKey;

    /** Signs each request when present; this program has none. */
    std::optional<juce::String> checksumSalt;

    /** Built once, on first use: the key is the build's setting, or the environment variable
        KESTRANE_ANALYTICS_APP_KEY when it is set. */
    static const Configuration& get();
};

/** The analytics server's base address: the build's setting (a local address by default, so a
    build sends nothing anywhere unless told to), or KESTRANE_ANALYTICS_SERVER_URL when set. */
juce::URL getDefaultServerAddress();

/** What the controller hands to the session control. */
struct CountlySettings
{
    juce::URL serverAddress;
    juce::String applicationKey;

    /** Holds "user.id", "events.json" and "crash-log.json". */
    juce::File dataFolder;

    bool startSuspended = false;
    juce::String checksumSalt;

    /** Reported as "_app_version". */
    juce::String applicationVersion;

    /** Milliseconds since 1970 for the session spans; the wall clock when empty. Tests drive
        time through it instead of waiting. */
    std::function<juce::int64()> clock;
};
} // namespace kestrane::analytics
