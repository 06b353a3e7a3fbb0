#include "ReaderRun.h"

#include <testing/Eventually.h>

#include <catch2/catch.hpp>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace apptest
{
std::optional<std::string> ReaderRun::value (const std::string& key) const
{
    std::istringstream lines (output);

    for (std::string line; std::getline (lines, line);)
        if (line.rfind (key + "=", 0) == 0)
            return line.substr (key.size() + 1);

    return std::nullopt;
}

bool ReaderRun::logged (const std::string& text) const
{
    std::istringstream lines (output);

    for (std::string line; std::getline (lines, line);)
        if (line.rfind ("log: ", 0) == 0 && line.find (text) != std::string::npos)
            return true;

    return false;
}

ReaderRun runReader (const juce::File& home, const std::vector<std::string>& arguments, std::chrono::seconds guard)
{
    std::vector<std::string> environment;

    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string (*variable).rfind ("HOME=", 0) != 0)
            environment.emplace_back (*variable);

    environment.push_back ("HOME=" + home.getFullPathName().toStdString());

    std::vector<std::string> command { SETTINGS_READER_HELPER };
    command.insert (command.end(), arguments.begin(), arguments.end());

    std::vector<char*> argv, envp;

    for (auto& argument : command)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    for (auto& variable : environment)
        envp.push_back (variable.data());

    envp.push_back (nullptr);

    const auto outputFile = home.getChildFile ("reader-output.txt");
    const auto outputPath = outputFile.getFullPathName().toStdString();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const auto spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    REQUIRE (spawned == 0);

    ReaderRun run;
    int raw = 0;

    if (testing::eventually ([&] { return ::waitpid (pid, &raw, WNOHANG) == pid; }, guard))
        run.status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
    else
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &raw, 0);
    }

    run.output = outputFile.loadFileAsString().toStdString();
    outputFile.deleteFile();
    return run;
}
} // namespace apptest
