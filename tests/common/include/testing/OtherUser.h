#pragma once

// Another local user, for tests of whom a program trusts: uid and gid 65534 ("nobody"). Only
// root can run a program as that user (through setpriv) or give it a file; elsewhere the
// reason is given instead, for the test to print.

#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing
{
inline constexpr unsigned otherUserId = 65534;

/** Runs one program as the other user. Where that user cannot reach the program (a build tree
    in a private home folder), a copy in a temporary folder of its own is run. */
class AsOtherUser
{
public:
    explicit AsOtherUser (const std::string& program)
    {
        if (::geteuid() != 0)
        {
            reason = "only root can act as another user, and this test runs as uid " + std::to_string (::geteuid());
            return;
        }
        if (::access (launcher.front().c_str(), X_OK) != 0)
        {
            reason = "setpriv (util-linux) is missing";
            return;
        }
        // A user namespace may map no such user.
        if (! runs ({ "/bin/true" }))
        {
            reason = "setpriv cannot switch to uid 65534 here";
            return;
        }

        if (! runs ({ "/usr/bin/test", "-x", std::filesystem::temp_directory_path().string() }))
        {
            reason = "uid 65534 cannot reach the temporary folder " + std::filesystem::temp_directory_path().string();
            return;
        }

        path = program;
        if (runs ({ "/usr/bin/test", "-x", program }))
            return;

        auto pattern = (std::filesystem::temp_directory_path() / "kother-XXXXXX").string();
        std::error_code error;
        if (::mkdtemp (pattern.data()) == nullptr || ::chmod (pattern.c_str(), 0755) != 0)
        {
            reason = "no folder for a copy of " + program + " that uid 65534 can reach";
            return;
        }
        copyFolder = pattern;
        path = (copyFolder / std::filesystem::path (program).filename()).string();
        if (! std::filesystem::copy_file (program, path, error) || ! runs ({ "/usr/bin/test", "-x", path }))
            reason = "uid 65534 cannot run " + program + ", nor a copy of it";
    }

    ~AsOtherUser()
    {
        std::error_code ignored;
        if (! copyFolder.empty())
            std::filesystem::remove_all (copyFolder, ignored);
    }

    AsOtherUser (const AsOtherUser&) = delete;
    AsOtherUser& operator= (const AsOtherUser&) = delete;

    /** Empty where it can run the program. */
    const std::string& whyNot() const
    {
        return reason;
    }

    /** The command that starts the program as the other user; arguments follow it. */
    std::vector<std::string> command() const
    {
        auto all = launcher;
        all.push_back (path);
        return all;
    }

private:
    bool runs (std::vector<std::string> arguments) const
    {
        arguments.insert (arguments.begin(), launcher.begin(), launcher.end());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        pid_t pid = -1;
        int status = 0;
        return ::posix_spawn (&pid, argv.front(), nullptr, nullptr, argv.data(), environ) == 0 && ::waitpid (pid, &status, 0) == pid
               && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    const std::vector<std::string> launcher { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" };
    std::string reason, path;
    std::filesystem::path copyFolder;
};
} // namespace testing
