// The test host program, run as a separate process against each build and the emulator.
#include "AsioTestSupport.h"

#include <cstdio>
#include <sys/wait.h>

using namespace asio_test;

namespace
{
struct Run
{
    int status = -1;
    std::string output;
};

Run runHost (const std::string& arguments)
{
    Run run;
    const std::string command = std::string ("'") + KESTRANE_ASIO_HOST + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen (command.c_str(), "r");
    REQUIRE (pipe != nullptr);
    char buffer[512];
    while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
        run.output += buffer;
    const int status = ::pclose (pipe);
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}
} // namespace

TEST_CASE ("asio-host explains itself")
{
    const auto help = runHost ("--help");
    CHECK (help.status == 0);
    CHECK_THAT (help.output, Catch::Contains ("Usage: asio-host"));
    CHECK (runHost ("").status == 2);
}

TEST_CASE ("asio-host loads each build and prints what the driver finds")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    TestEnvironment environment;
    const std::string module = std::string ("'") + build.modulePath + "'";

    SECTION ("with a device")
    {
        emulator::audio::AudioInterface device (build.interfaceClass, "dice-1");
        const auto run = runHost ("--register " + module);
        INFO (run.output);
        CHECK (run.status == 0);
        for (const std::string& line : { std::string ("Driver: ") + build.driverName, std::string ("Version: 4.119.13.15"),
                                        std::string ("Channels: 2 inputs, 2 outputs"), std::string ("  in 0: Analog In 1"),
                                        std::string ("Buffer sizes: min 32, max 2048, preferred 256, granularity -1"),
                                        std::string ("Sample rate: 48000 Hz"), std::string ("Sample rates: 44100 48000 88200 96000 176400 192000\n"),
                                        std::string ("Latencies: input 64, output 96 frames"), std::string ("Clock source 0: USB (current)") })
            CHECK_THAT (run.output, Catch::Contains (line));

        // Registered once, the host finds the class id in the registry by itself.
        CHECK (runHost (module).status == 0);
    }

    SECTION ("without a device")
    {
        const auto run = runHost ("--register " + module);
        CHECK (run.status == 1);
        CHECK_THAT (run.output, Catch::Contains (std::string ("Init failed: Cannot open ") + build.driverName));
    }
}
