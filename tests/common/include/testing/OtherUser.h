#pragma once

// Another local user, for tests of whom a program trusts: uid and gid 65534 ("nobody"). Only
// root can run a program as that user (through setpriv) or give it a file; elsewhere the
// reason is given instead, for the test to print.

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing
{
inline constexpr unsigned otherUserId = 65534;

/** The command prefix that runs a program as the other user; empty, with `whyNot` set, where
    this process cannot. */
inline std::vector<std::string> otherUserLauncher (std::string& whyNot)
{
    const std::vector<std::string> launcher { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" };

    if (::geteuid() != 0)
    {
        whyNot = "only root can act as another user, and this test runs as uid " + std::to_string (::geteuid());
        return {};
    }

    if (::access (launcher.front().c_str(), X_OK) != 0)
    {
        whyNot = "setpriv (util-linux) is missing";
        return {};
    }

    // A user namespace may map no such user: try it once.
    static const bool works = [&launcher] {
        std::vector<std::string> probe = launcher;
        probe.push_back ("/bin/true");
        std::vector<char*> argv;
        for (auto& a : probe)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        pid_t pid = -1;
        int status = 0;
        return ::posix_spawn (&pid, argv.front(), nullptr, nullptr, argv.data(), environ) == 0 && ::waitpid (pid, &status, 0) == pid
               && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }();

    if (! works)
    {
        whyNot = "setpriv cannot switch to uid 65534 here (a user namespace without it?)";
        return {};
    }

    return launcher;
}
} // namespace testing
