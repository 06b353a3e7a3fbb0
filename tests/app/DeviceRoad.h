#pragma once

#include "DeviceEnvironment.h"
#include "EmulatorProgram.h"
#include "MessageLoop.h"

#include <orbisel/AdaMediator.h>
#include <orbisel/Model.h>

#include <catch2/catch.hpp>

#include <memory>
#include <string>
#include <vector>

namespace apptest
{
/** Everything the device road needs, each test on its own: the environment (a device-interface
    directory and a home folder), the application's Model, and the registry mediator once the
    test creates it. */
struct DeviceRoad : DeviceEnvironment
{
    ~DeviceRoad()
    {
        // The registry goes first, as when the application quits with devices attached; the
        // folders go last, with the environment.
        mediator.reset();
        emulators.clear();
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

    orbisel::Model model;
    std::unique_ptr<orbisel::AdaMediator> mediator;
    std::vector<std::unique_ptr<EmulatorProgram>> emulators;
    int started = 0;
};
} // namespace apptest
