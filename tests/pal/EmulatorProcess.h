/*
 * Spawns a command with its output discarded, feeds it lines and collects its exit code. The pid
 * stays positive until wait() has reaped the child, which tells the destructor whether one is left
 * to stop; wait() and kill() are meant for a child not yet reaped.
 */
#pragma once

// The emulator program as a child process, with a pipe on its standard input; another command
// may start it (as another user: testing::AsOtherUser).

#include <catch2/catch.hpp>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct EmulatorProcess
{
    explicit EmulatorProcess (std::vector<std::string> arguments, std::vector<std::string> command = { KESTRANE_DEVICE_EMULATOR })
    {
        int fds[2];
        REQUIRE (::pipe (fds) == 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[0], STDIN_FILENO);
        // The child must not keep the write end, or closing it here would never give the child an
        // end of file.
        posix_spawn_file_actions_addclose (&actions, fds[1]);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

        arguments.insert (arguments.begin(), command.begin(), command.end());
        std::vector<char*> argv;
        // The pointers refer into the strings of arguments, which must stay unchanged until the
        // spawn.
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        REQUIRE (::posix_spawn (&pid, argv.front(), &actions, nullptr, argv.data(), environ) == 0);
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
        // A child ended by a signal has no exit code and gives -1.
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    // Ends it as a crash would: nothing of its own clean-up runs.
    void kill()
    {
        ::kill (pid, SIGKILL);
        wait();
    }

    pid_t pid = -1;
    int input = -1;
};
