/*
 * Starts a child program with a chosen environment, standard input and output file, and translates
 * its wait status. A caller typically builds the environment with environmentWith(), hands it to
 * spawnProgram() and, after waiting for the returned process id itself, passes the status to
 * exitStatusOf().
 */
#include "SpawnedProgram.h"

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace apptest
{
std::vector<std::string> environmentWith (const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> environment;

    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);

        // A variable named in the changes is dropped here whatever its new value, so it cannot
        // appear twice. With {A: "1", B: ""}, the inherited A and B both go and only A=1 is added
        // below.
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }

    for (const auto& [name, value] : changes)
        if (! value.empty())
            environment.push_back (name + "=" + value);

    return environment;
}

pid_t spawnProgram (std::vector<std::string> command, std::vector<std::string> environment, const std::string& outputFile, int input, const std::string& terminal)
{
    // These point into the strings of the by-value parameters, which must stay unmodified until
    // the spawn call returns.
    std::vector<char*> argv, envp;

    for (auto& argument : command)
        argv.push_back (argument.data());

    // posix_spawnp finds the end of both arrays by a null pointer, not by a count.
    argv.push_back (nullptr);

    for (auto& variable : environment)
        envp.push_back (variable.data());

    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);

    // A session leader without a controlling terminal takes the first terminal it opens.
    if (! terminal.empty())
    {
        // The new session is created before the file actions run, so the terminal is opened by a
        // process that is already session leader.
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, terminal.c_str(), O_RDWR, 0);
    }
    else if (input >= 0)
        posix_spawn_file_actions_adddup2 (&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open above: it copies the descriptor as it is then, so both streams share
    // one file offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t pid = -1;
    // Returns the error number itself instead of setting errno, hence strerror (spawned) below.
    const auto spawned = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (spawned != 0)
        throw std::runtime_error ("cannot start " + command[0] + ": " + std::strerror (spawned));

    return pid;
}

int exitStatusOf (int waitStatus)
{
    // Expects the status of a child that has ended. Exit code 3 gives 3, and death by signal 9
    // gives 137.
    return WIFEXITED (waitStatus) ? WEXITSTATUS (waitStatus) : 128 + WTERMSIG (waitStatus);
}
} // namespace apptest
