#pragma once

#include "Fixture.h"

#include <juce_core/juce_core.h>
#include <testing/ScopedEnvironment.h>

namespace e2etest
{
/** A home folder and a device-interface folder of the test's own, so that the program under
    test reads no real settings and meets only the devices the test starts. */
struct HubEnvironment
{
    HubEnvironment();
    ~HubEnvironment();

    HubEnvironment (const HubEnvironment&) = delete;
    HubEnvironment& operator= (const HubEnvironment&) = delete;

    // Socket paths are limited to 107 bytes: the device folder stays short.
    juce::File deviceFolder;
    juce::File homeFolder;
    testing::ScopedEnvironment devices;
    testing::ScopedEnvironment home;
};

/** Orbisel Hub itself, started with its remote control pointed at a fixture on 127.0.0.1.

    Orbisel Hub allows one instance per machine: a start refused because another instance
    (of any test or user) holds the lock ends at once with status 0, so the start is retried
    until the lock is free or a generous guard runs out. */
class HubSession
{
public:
    /** Started with the remote-control option and `extraArguments` after it. */
    explicit HubSession (const juce::StringArray& extraArguments = {});
    ~HubSession();

    /** Sends one request and takes its reply, checking the uuid comes back within the time-out. */
    Reply call (const juce::String& type, const juce::var& arguments = {}, int timeoutMs = hangGuardMs);

    /** Asks a component's visibility until it is as wanted; false when the guard runs out. */
    bool waitForVisibility (const juce::String& componentId, bool visible);

    FixtureServer server;

private:
    juce::ChildProcess process;
};

/** Path of Orbisel Hub. */
juce::File orbiselHubProgram();
} // namespace e2etest
