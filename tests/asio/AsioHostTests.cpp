// The test host program, run as a separate process against each build and the emulator.
#include "AsioTestSupport.h"

#include <emulator/Emulator.h>
#include <testing/OtherUser.h>
#include <testing/RealTime.h>

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Checks the exit status and printed text of a host process that loads a driver module, finds a
// device and streams from it. The device is served either by an object in the test process or by a
// child emulator process driven through two pipes. Test, host and emulator share no memory: they
// meet in the folder and registry file that TestEnvironment names in environment variables, which
// child processes inherit. So the environment has to exist first, then the emulator, and the host
// runs once the emulator has printed its interfaces.
extern char** environ;

using namespace asio_test;
using testing::realTimePermitted;

namespace
{
struct Run
{
    // Stays -1 unless the command exits normally, so a test that expects 0, 1 or 2 cannot mistake
    // an abnormal end for a result.
    int status = -1;
    std::string output;
};

// Blocks until the command ends, because it reads the pipe to its end before closing it. The
// wrapper is put directly before the quoted host path, so it must end with a space.
Run runHost (const std::string& arguments, const std::string& wrapper = {})
{
    Run run;
    // A shell parses this line: only the host path is quoted here, so callers put their own quotes
    // round module paths in the arguments. Error output is merged into the pipe so that the checks
    // see it too.
    const std::string command = wrapper + "'" + KESTRANE_ASIO_HOST + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen (command.c_str(), "r");
    REQUIRE (pipe != nullptr);
    char buffer[512];
    while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
        run.output += buffer;
    const int status = ::pclose (pipe);
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}
// The emulator program, serving both builds' audio interfaces until it is told to quit;
// another command may start it (as another user: testing::AsOtherUser).
class EmulatorProgram
{
public:
    // The first element must be a path to the program, since posix_spawn does not search PATH. The
    // emulator's own options are added after whatever the command holds.
    explicit EmulatorProgram (std::vector<std::string> command = { KESTRANE_DEVICE_EMULATOR })
    {
        int toChild[2], fromChild[2];
        REQUIRE (::pipe (toChild) == 0);
        REQUIRE (::pipe (fromChild) == 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fromChild[1], STDOUT_FILENO);
        // The child must not keep the parent's ends: with its own copy of the write end open, it
        // would never see end of input when the parent closes its side.
        posix_spawn_file_actions_addclose (&actions, toChild[1]);
        posix_spawn_file_actions_addclose (&actions, fromChild[0]);
        auto arguments = command;
        for (const char* argument : { "--audio", "both" })
            arguments.emplace_back (argument);
        // Holds pointers into the strings of arguments, so it is filled only after the last string
        // is added; a later addition could move the strings and leave the pointers dangling.
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        const int spawned = ::posix_spawn (&pid, argv.front(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (toChild[0]);
        ::close (fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
        REQUIRE (spawned == 0);
    }

    // The output pipe is closed only after the program has ended, so that anything it prints while
    // quitting still has a reader.
    ~EmulatorProgram()
    {
        (void) ! ::write (input, "quit\n", 5);
        ::close (input);
        int status = 0;
        ::waitpid (pid, &status, 0);
        ::close (output);
    }

    // Reads the program's output until it has printed this many audio interfaces.
    bool waitForAudioInterfaces (int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        // Local to the call: output read here is gone for a later call, so ask once for the full
        // number.
        std::string text;
        while (std::chrono::steady_clock::now() < deadline)
        {
            int found = 0;
            // Counts afresh over all the text so far, so a marker split between two reads, such as
            // "\au" and "dio", is found once its second half arrives.
            for (auto pos = text.find ("\\audio"); pos != std::string::npos; pos = text.find ("\\audio", pos + 1))
                ++found;
            if (found >= count)
                return true;
            pollfd ready { output, POLLIN, 0 };
            // A wait of at most one second brings the loop back to the deadline check even when
            // the program prints nothing.
            if (::poll (&ready, 1, 1000) <= 0)
                continue;
            char buffer[256];
            const auto n = ::read (output, buffer, sizeof (buffer));
            // End of output or a read error: no more interfaces can be announced, so waiting out
            // the deadline would be pointless.
            if (n <= 0)
                return false;
            text.append (buffer, static_cast<std::size_t> (n));
        }
        return false;
    }

private:
    pid_t pid = -1;
    int input = -1, output = -1;
};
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
    // Each build is combined with each section, which makes four passes, each with a new
    // environment and an empty registry.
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
        // The line break after 192000 pins the end of the list: a further rate on that line would
        // fail the check.
        for (const std::string& line : { std::string ("Driver: ") + build.driverName, std::string ("Version: 4.119.13.15"), std::string ("Channels: 2 inputs, 2 outputs"), std::string ("  in 0: Analog In 1"), std::string ("Buffer sizes: min 32, max 2048, preferred 256, granularity -1"), std::string ("Sample rate: 48000 Hz"), std::string ("Sample rates: 44100 48000 88200 96000 176400 192000\n"), std::string ("Latencies: input 64, output 96 frames"), std::string ("Clock source 0: USB (current)") })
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

TEST_CASE ("asio-host finds the device the emulator program serves")
{
    // Declared before the emulator, so the child inherits the variables and has quit before the
    // folder is removed.
    TestEnvironment environment;
    EmulatorProgram emulator;
    REQUIRE (emulator.waitForAudioInterfaces (2));
    for (const DriverBuild* build : { &pcieBuild, &usbBuild })
    {
        const auto run = runHost (std::string ("--register '") + build->modulePath + "'");
        INFO (run.output);
        CHECK (run.status == 0);
        CHECK_THAT (run.output, Catch::Contains ("Channels: 2 inputs, 2 outputs"));
    }
}

TEST_CASE ("asio-host streams from the emulator program and checks what comes back")
{
    TestEnvironment environment;
    EmulatorProgram emulator;
    REQUIRE (emulator.waitForAudioInterfaces (2));
    // Until a number of switches have come, not for a time: a loaded machine makes fewer.
    const std::string arguments = std::string ("--register --switches 200 --buffer 64 --rate 48000 '") + usbBuild.modulePath + "'";

    auto checkStream = [] (const Run& run) {
        INFO (run.output);
        CHECK_THAT (run.output, Catch::Contains ("Stream: 48000 Hz, 64 frames, 2 inputs, 2 outputs"));
        CHECK_THAT (run.output, Catch::Contains ("Callback interval: p50"));
        // Periods a loaded machine misses show as gaps; every frame that arrives carries its
        // channel's code and the switches happen.
        CHECK_THAT (run.output, Catch::Contains (", 0 with a wrong channel code,"));
        const auto switches = run.output.find ("Buffer switches: ");
        REQUIRE (switches != std::string::npos);
        // 17 is the length of "Buffer switches: ", so atoi starts at the first digit and stops
        // after the number.
        CHECK (std::atoi (run.output.c_str() + switches + 17) >= 200);
        // A failing status is accepted only when the host says its input check failed, which
        // missed periods on a loaded machine can cause.
        CHECK ((run.status == 0 || run.output.find ("Input check: FAILED") != std::string::npos));
    };

    SECTION ("with the rights this test has")
    {
        const auto run = runHost (arguments);
        checkStream (run);
        INFO (run.output);
        // The host inherits this process's scheduling rights, so the expected line depends on
        // them.
        if (realTimePermitted())
            CHECK_THAT (run.output, Catch::Contains ("Event thread: real-time (SCHED_FIFO 80)"));
        else
            CHECK_THAT (run.output, Catch::Contains ("Event thread: ordinary priority"));
    }

    SECTION ("without the right to real-time scheduling the stream runs all the same")
    {
        if (::access ("/usr/bin/setpriv", X_OK) != 0)
        {
            WARN ("setpriv is missing: the host cannot be run without the real-time right here");
            return;
        }
        if (! realTimePermitted())
            WARN ("this test runs without the real-time right anyway");
        // setpriv drops the capability that grants real-time scheduling to root.
        const auto run = runHost (arguments, "/usr/bin/setpriv --bounding-set -sys_nice -- ");
        checkStream (run);
        INFO (run.output);
        CHECK_THAT (run.output, Catch::Contains ("Event thread: ordinary priority"));
    }
}

TEST_CASE ("asio-host opens no audio interface another user could have served")
{
    const testing::AsOtherUser otherUser (KESTRANE_DEVICE_EMULATOR);
    if (! otherUser.whyNot().empty())
    {
        WARN ("Skipped: " << otherUser.whyNot());
        return;
    }

    struct Row
    {
        const char* given; // what the other user is given
        bool wholeFolder;
        const char* message;
    };

    const Row rows[] = {
        { "the device folder", true, "it is owned by uid 65534" },
        { "the interface class folders", false, "its server runs as uid 65534" },
    };

    for (const auto& row : rows)
    {
        INFO ("the other user is given " << row.given);
        TestEnvironment environment;
        const auto devices = environment.folder() / "devices";
        // The temporary folder starts open to its owner alone. The execute right lets the other
        // user pass through to the device folder without listing what is here.
        fs::permissions (environment.folder(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directory (devices);
        auto give = [] (const fs::path& path) { REQUIRE (::chown (path.c_str(), testing::otherUserId, testing::otherUserId) == 0); };
        if (row.wholeFolder)
        {
            give (devices);
        }
        else
        {
            // The device folder keeps this user as owner and the other user cannot create entries
            // in it, so the class folders must be made and handed over before the emulator starts.
            fs::permissions (devices, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            for (const char* guid : { emulator::defaultControlClassGuid, emulator::audio::usbInterfaceClass, emulator::audio::thunderboltInterfaceClass })
            {
                fs::create_directory (devices / guid);
                give (devices / guid);
            }
        }

        EmulatorProgram foreign (otherUser.command());
        // Proves that the interfaces are being served, so the failure below is a refusal and not a
        // missing device.
        REQUIRE (foreign.waitForAudioInterfaces (2));
        const auto run = runHost (std::string ("--register '") + usbBuild.modulePath + "'");
        INFO (run.output);
        CHECK (run.status == 1);
        CHECK_THAT (run.output, Catch::Contains (std::string ("Init failed: Cannot open ") + usbBuild.driverName));
        // The "Cannot open" text also appears when there is no device; this message tells which
        // ownership check refused.
        CHECK_THAT (run.output, Catch::Contains (row.message));
    }
}
