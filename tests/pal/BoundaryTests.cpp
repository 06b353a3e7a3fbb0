/*
 * Checks the library from the outside, as a separate program and the system's tools see it. Two
 * tests launch the boundary client through run and look for lines in what it prints, once for the
 * emulated devices and once for the trace written under different settings. Another reads the
 * library's dynamic symbol table with nm. The emulated devices must be up before the client
 * starts, because it is a process of its own that finds them by itself.
 */
#include "PalFixture.h"
#include "PalImpl/PalTrace.h"

#include <catch2/catch.hpp>

#include <cstdio>
#include <sstream>

namespace
{
// Runs a command line and returns its standard output (and its exit status).
std::string run (const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = ::popen (command.c_str(), "r");
    REQUIRE (pipe != nullptr);
    char buffer[512];
    while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
        output += buffer;
    // pclose gives the wait status, not the bare exit code; it is 0 just when the command exited
    // normally with 0, which is what the callers compare with.
    status = ::pclose (pipe);
    return output;
}
} // namespace

TEST_CASE ("A client linked against the library alone lists the emulated devices")
{
    TempDeviceDir dir;
    emulator::Emulator::Options options;
    options.devices = 2;
    options.modelOptions.productId = 0x8216;
    options.modelOptions.serialNumber = 4242;
    emulator::Emulator emu (options);

    int status = -1;
    // The launcher runs a 32-bit client where the kernel does not (qemu-i386).
    const auto output = run (std::string (KESTRANE_PROGRAM_LAUNCHER) + " '" + KESTRANE_BOUNDARY_CLIENT + "'", status);
    INFO (output);
    CHECK (status == 0);
    CHECK_THAT (output, Catch::Contains ("devices 2 mounted 2"));
    CHECK_THAT (output, Catch::Contains ("device product 0x8216 serial EMU4242 rate 48000 segments 3"));
    CHECK_THAT (output, Catch::Contains ("removed 2"));
    CHECK_THAT (output, Catch::Contains ("after release: "));
}

TEST_CASE ("The library exports the Pal surface and nothing else")
{
    int status = -1;
    const auto symbols = run (std::string ("nm -D --defined-only -C '") + KESTRANE_PAL_LIBRARY + "'", status);
    REQUIRE (status == 0);
    std::istringstream lines (symbols);
    std::string line;
    int count = 0;
    bool createSystem = false;
    while (std::getline (lines, line))
    {
        INFO (line);
        // Drops the address and the type letter: in "0000000000001234 T Pal::f()" the spaces are
        // at 16 and 18, so the name starts at 19.
        const auto name = line.substr (line.find (' ', line.find (' ') + 1) + 1);
        // The second form covers names such as "vtable for Pal::X" and "typeinfo for Pal::X".
        CHECK ((name.rfind ("Pal::", 0) == 0 || name.find (" for Pal::") != std::string::npos));
        createSystem = createSystem || name.rfind ("Pal::System::createSystem", 0) == 0;
        ++count;
    }
    CHECK (count > 0);
    CHECK (createSystem);
}

TEST_CASE ("The library's trace provider: its control GUID, and its version traced as it loads")
{
    CHECK (Pal::trace::provider().name() == "KestranePal");
    CHECK (Pal::trace::provider().controlGuid() == "{DEADBEEF-DEAD-BEEF-0007-FEEDFACEBEEF}");

    // Only a controller that enables it before the library loads (here through the
    // environment of a fresh process) sees the version: level 4 or more, with flag 0x4.
    TempDeviceDir dir;
    const std::string version = "[KestranePal] level 4 id 1 4 119 13 15";
    // A setting is level:flags. "3:4" falls short on the level, "5:1" on the flag, and "4:4000001"
    // has a 4 among its digits but not the 0x4 bit.
    const auto [setting, traced] = GENERATE (table<std::string, bool> ({
        { "4:4", true },
        { "5:4", true },
        { "3:4", false },
        { "4:4000001", false },
        { "5:1", false },
    }));
    CAPTURE (setting);
    int status = -1;
    const auto output = run ("KESTRANE_TRACE=" + setting + " " + KESTRANE_PROGRAM_LAUNCHER + " '" + KESTRANE_BOUNDARY_CLIENT + "' 2>&1", status);
    CHECK (status == 0);
    CHECK ((output.find (version) != std::string::npos) == traced);
}
