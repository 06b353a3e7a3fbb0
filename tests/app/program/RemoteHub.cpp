/*
 * Launches the program with the fixture's port as an argument, waits for it to connect, then
 * clicks through that connection.
 */
#include "RemoteHub.h"

#include <catch2/catch.hpp>

#include <sstream>

namespace apptest
{
// The header declares fixture before hub, so the port exists when these arguments are built.
RemoteHub::RemoteHub (const ProgramFolders& folders, std::string program)
    : hub (folders, { "--bypass-updater", "--bypass-analytics", "--e2e-test-port=" + std::to_string (fixture.getPort()) }, {}, std::move (program))
{
    REQUIRE (fixture.acceptClient());
}

void RemoteHub::startUpdate()
{
    const auto reply = e2etest::callRemote (fixture, "click-component", e2etest::args ({ { "component-id", "startUpdateButton/button" } }));
    INFO (reply.error());
    REQUIRE (reply.success());
}

std::string statusField (const std::string& status, const std::string& name)
{
    std::istringstream words (status);
    // Reads name and value in pairs, so a value is never taken for a name: "b" in "a b b 2" gives
    // "2".
    for (std::string word, value; words >> word >> value;)
        if (word == name)
            return value;
    return {};
}
} // namespace apptest
