#include "PalFixture.h"

#include <catch2/catch.hpp>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The emulator program with a pipe on its standard input.
struct EmulatorProcess
{
    explicit EmulatorProcess (std::vector<std::string> arguments)
    {
        int fds[2];
        REQUIRE (::pipe (fds) == 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[1]);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

        arguments.insert (arguments.begin(), KESTRANE_DEVICE_EMULATOR);
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        REQUIRE (::posix_spawn (&pid, KESTRANE_DEVICE_EMULATOR, &actions, nullptr, argv.data(), environ) == 0);
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[0]);
        input = fds[1];
    }

    ~EmulatorProcess()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            wait();
        }
        if (input >= 0)
            ::close (input);
    }

    void send (const std::string& line)
    {
        const auto text = line + "\n";
        REQUIRE (::write (input, text.data(), text.size()) == static_cast<ssize_t> (text.size()));
    }

    int wait()
    {
        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    pid_t pid = -1;
    int input = -1;
};
} // namespace

TEST_CASE ("The emulator program explains itself and refuses unknown options")
{
    CHECK (EmulatorProcess ({ "--help" }).wait() == 0);
    CHECK (EmulatorProcess ({ "--bogus" }).wait() == 2);
    CHECK (EmulatorProcess ({ "--devices", "6" }).wait() == 2);
    CHECK (EmulatorProcess ({ "--model", "no-such-model" }).wait() == 1);
}

TEST_CASE ("Starting the emulator program makes its devices arrive; stopping it makes them leave")
{
    TempDeviceDir dir;
    platform::deviceinterface::Location location { emulator::defaultControlClassGuid, "prog", "pal" };
    EmulatorProcess process ({ "--instance", "prog", "--devices", "2", "--product-id", "0x8216" });
    REQUIRE (PalFixture::eventually ([&] { return std::filesystem::exists (platform::deviceinterface::socketPath (location)); }));

    RecordingSystemDelegate system;
    Pal::DiceRootDriverWin root (&system, platform::deviceinterface::enumeratedPath (location));
    REQUIRE_NOTHROW (root.open());
    REQUIRE (root.devices().size() == 2);
    CHECK (root.devices()[0]->getProductId() == 0x8216);

    process.send ("add");
    CHECK (PalFixture::eventually ([&] { return root.devices().size() == 3; }));

    process.send ("quit");
    CHECK (process.wait() == 0);
    CHECK_FALSE (std::filesystem::exists (platform::deviceinterface::instanceFolder (location)));
    root.close();
}
