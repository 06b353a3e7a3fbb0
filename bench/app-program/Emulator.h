#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace hubbench
{
/** The device emulator program serving one Orbisel Two in a device folder while it lives, with
    any further options given. */
class Emulator
{
public:
    explicit Emulator (const std::string& deviceFolder, std::vector<std::string> options = {})
    {
        ::setenv ("KESTRANE_DEVICE_DIR", deviceFolder.c_str(), 1);
        std::vector<std::string> arguments { KESTRANE_DEVICE_EMULATOR, "--model", "orbisel-two" };
        arguments.insert (arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        const auto& program = arguments.front();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Without a terminal on its input, it serves until it is stopped.
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        const auto spawned = ::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
            throw std::runtime_error ("the device emulator did not start");
        // The device is there once its control interface is.
        for (int attempt = 0; attempt < 500 && ! serves (deviceFolder); ++attempt)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ~Emulator()
    {
        ::kill (pid, SIGTERM);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }

    Emulator (const Emulator&) = delete;
    Emulator& operator= (const Emulator&) = delete;

private:
    static bool serves (const std::string& folder)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator (folder, error))
            if (entry.path().filename() == "pal")
                return true;
        return false;
    }

    pid_t pid = -1;
};
} // namespace hubbench
