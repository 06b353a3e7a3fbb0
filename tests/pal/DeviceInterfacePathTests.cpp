/*
 * Checks the translation between a device interface's location (class GUID, instance, interface
 * name), its Windows-style path and its socket under the device folder. A location is turned into
 * a path and parsed back, then malformed paths are shown to give no location at all.
 */
#include "TempDeviceDir.h"

#include <catch2/catch.hpp>

namespace di = platform::deviceinterface;

TEST_CASE ("Device interface paths map to sockets under the device directory and back")
{
    TempDeviceDir dir;
    const di::Location location { "{429a7462-f176-411e-8da9-ae6c0a258098}", "emu1", "pal" };

    // The location holds its GUID in lower case, while the path, the socket and the parsed result
    // have it in upper case, so both spellings lead to one socket.
    const auto path = di::enumeratedPath (location);
    CHECK (path == "\\\\?\\kestrane#emu1#{429A7462-F176-411E-8DA9-AE6C0A258098}\\pal");
    CHECK (path.find ("\\pal") != std::string::npos);
    CHECK (di::socketPath (location) == dir.path / "{429A7462-F176-411E-8DA9-AE6C0A258098}" / "emu1" / "pal");

    const auto parsed = di::parseEnumeratedPath (path);
    REQUIRE (parsed);
    CHECK (parsed->classGuid == "{429A7462-F176-411E-8DA9-AE6C0A258098}");
    CHECK (parsed->instance == "emu1");
    CHECK (parsed->interfaceName == "pal");

    // Windows paths are compared without regard to case in the prefix and the GUID.
    CHECK (di::parseEnumeratedPath ("\\\\?\\KESTRANE#emu1#{429a7462-f176-411e-8da9-ae6c0a258098}\\pal") == parsed);
}

TEST_CASE ("Malformed enumerated paths are rejected")
{
    // Instance and interface name each become one folder level of the socket path, so ".." and
    // "a/b" are refused there.
    const auto* path = GENERATE ("",
                                 "/tmp/pal",
                                 "\\\\?\\kestrane#emu1\\pal",
                                 "\\\\?\\kestrane#emu1#{not-a-guid}\\pal",
                                 "\\\\?\\kestrane#..#{429A7462-F176-411E-8DA9-AE6C0A258098}\\pal",
                                 "\\\\?\\kestrane#emu1#{429A7462-F176-411E-8DA9-AE6C0A258098}\\..",
                                 "\\\\?\\kestrane#a/b#{429A7462-F176-411E-8DA9-AE6C0A258098}\\pal",
                                 "\\\\?\\usb#emu1#{429A7462-F176-411E-8DA9-AE6C0A258098}\\pal");
    CAPTURE (path);
    CHECK_FALSE (di::parseEnumeratedPath (path));
}
