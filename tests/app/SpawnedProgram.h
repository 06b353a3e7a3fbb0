#pragma once

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace apptest
{
/** This process's environment with the given variables set (replaced or added) and the
    unset ones (an empty value) left out. */
std::vector<std::string> environmentWith (const std::map<std::string, std::string>& changes);

/** Starts command[0] (looked up on PATH when it has no "/") with that environment, its
    standard input from `input` (/dev/null when -1) and its output and errors together in
    `outputFile`. Returns its process id; throws std::runtime_error when it cannot start (a
    test fails, a benchmark ends with the reason).

    With a `terminal` (a pseudo-terminal's other side) it starts as a terminal starts a shell:
    in a session of its own, with the terminal as its controlling terminal and standard input,
    so that its process group is the terminal's foreground group. */
pid_t spawnProgram (std::vector<std::string> command, std::vector<std::string> environment, const std::string& outputFile, int input = -1, const std::string& terminal = {});

/** A wait status as a shell shows it: the exit status, or 128 + the signal that ended it. */
int exitStatusOf (int waitStatus);
} // namespace apptest
