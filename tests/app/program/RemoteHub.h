#pragma once

#include "HubProgram.h"

#include <Fixture.h>

#include <string>

namespace apptest
{
/** Orbisel Hub under the remote control, which clicks for a program test or a benchmark: no
    update check, no analytics, connected to its fixture once started. `program` runs another
    build (empty: this tree's). */
struct RemoteHub
{
    explicit RemoteHub (const ProgramFolders& folders, std::string program = {});

    /** Clicks the update prompt's "Start Update". */
    void startUpdate();

    e2etest::FixtureServer fixture;
    HubProgram hub;
};

/** One word's value in the emulator's "status" line ("factory-resets" -> "1"); empty when the
    line has no such word. */
std::string statusField (const std::string& status, const std::string& name);
} // namespace apptest
