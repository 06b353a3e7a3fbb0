#pragma once

#include "EmulatorProgram.h"
#include "MessageLoop.h"
#include "TemporaryFolder.h"

#include <orbisel/AdaMediator.h>
#include <orbisel/Model.h>

#include <catch2/catch.hpp>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace apptest
{
/** Points an environment variable at a value while it lives. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToUse, const juce::String& value)
        : name (nameToUse)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

/** Everything the device road needs, each test on its own: a device-interface directory (the
    emulator programs it starts serve there), a home folder for the settings files, the
    application's Model, and the registry mediator once the test creates it. */
struct DeviceRoad
{
    DeviceRoad()
        : deviceDirectory (juce::File ("/tmp").getNonexistentChildFile ("kdev-app", ""))
        , devices ("KESTRANE_DEVICE_DIR", deviceDirectory.getFullPathName())
        , home ("HOME", homeFolder.getFile().getFullPathName())
    {
        // Socket paths are limited to 107 bytes: the directory stays short.
        deviceDirectory.createDirectory();
    }

    ~DeviceRoad()
    {
        // The registry goes first, as when the application quits with devices attached.
        mediator.reset();
        emulators.clear();
        deviceDirectory.deleteRecursively();
    }

    EmulatorProgram& startEmulator (std::vector<std::string> arguments)
    {
        // Each program is a root driver of its own: the instance names keep them apart.
        arguments.insert (arguments.end(), { "--instance", "emu-" + std::to_string (emulators.size()) + "-" + std::to_string (++started) });
        emulators.push_back (std::make_unique<EmulatorProgram> (std::move (arguments)));
        return *emulators.back();
    }

    void createMediator()
    {
        mediator = std::make_unique<orbisel::AdaMediator>();
        mediator->setModel (model);
    }

    /** Runs the message loop until a device with a known specification is attached. */
    bool waitForAttachedDevice()
    {
        return runUntil ([this] { return model.hasDevice() && model.deviceSpecificationKnown(); },
                         30000);
    }

    juce::File deviceDirectory;
    ScopedEnvironment devices;
    TemporaryFolder homeFolder;
    ScopedEnvironment home;
    orbisel::Model model;
    std::unique_ptr<orbisel::AdaMediator> mediator;
    std::vector<std::unique_ptr<EmulatorProgram>> emulators;
    int started = 0;
};
} // namespace apptest
