/*
 * Runs the settings reader as a child process under a time limit and keeps its output and exit
 * status, which value() and logged() then search line by line.
 */
#include "ReaderRun.h"

#include "../SpawnedProgram.h"

#include <testing/Eventually.h>

#include <csignal>
#include <sstream>
#include <sys/wait.h>

namespace apptest
{
std::optional<std::string> ReaderRun::value (const std::string& key) const
{
    std::istringstream lines (output);

    // The first match wins: "scheme=2" gives "2" for "scheme", and "scheme=" gives an empty string
    // rather than nullopt.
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
    std::vector<std::string> command { SETTINGS_READER_HELPER };
    command.insert (command.end(), arguments.begin(), arguments.end());

    const auto outputFile = home.getChildFile ("reader-output.txt");
    const auto pid = spawnProgram (std::move (command), environmentWith ({ { "HOME", home.getFullPathName().toStdString() } }), outputFile.getFullPathName().toStdString());

    ReaderRun run;
    int raw = 0;

    // With WNOHANG, waitpid returns 0 while the child runs, so this polls until it is reaped or
    // the guard runs out. A killed child is reaped too, but its status is left unset.
    if (testing::eventually ([&] { return ::waitpid (pid, &raw, WNOHANG) == pid; }, guard))
        run.status = exitStatusOf (raw);
    else
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &raw, 0);
    }

    // Read only once the child is gone, so whatever it wrote before a kill is included.
    run.output = outputFile.loadFileAsString().toStdString();
    outputFile.deleteFile();
    return run;
}
} // namespace apptest
