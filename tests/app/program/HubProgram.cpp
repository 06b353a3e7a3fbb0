/*
 * Starts the program under test as a child process in throwaway folders and follows it through its
 * log file, its wait status and signals. The step queries read the whole log again on each call,
 * so they see what has been written up to that moment. While waiting, isRunning is what reaps the
 * child and stores the exit status that waitForExit and quit hand back.
 */
#include "HubProgram.h"

#include "../SpawnedProgram.h"

#include <testing/Eventually.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace apptest
{
namespace
{
    // The pattern must end in XXXXXX: mkdtemp replaces these letters inside the string, so the
    // returned path is that of the folder it made.
    std::string makeTemporaryFolder (const char* pattern)
    {
        std::string path = (std::filesystem::temp_directory_path() / pattern).string();
        if (::mkdtemp (path.data()) == nullptr)
            throw std::runtime_error ("no temporary folder");
        return path;
    }
} // namespace

ProgramFolders::ProgramFolders()
    : home (makeTemporaryFolder ("hub-home.XXXXXX"))
    // Short: interface sockets are limited to 107 bytes.
    , devices (makeTemporaryFolder ("hd.XXXXXX"))
{
}

ProgramFolders::~ProgramFolders()
{
    // The error_code overloads keep a failed removal from throwing out of the destructor, which
    // would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    std::filesystem::remove_all (devices, ignored);
    // The program's named mutexes live beside its device folder.
    std::filesystem::remove_all (devices + ".mutexes", ignored);
}

void waitForFreeInstanceLock()
{
    const int file = ::open ("/var/tmp/juceAppLock_Orbisel Hub", O_RDWR | O_CLOEXEC);
    if (file < 0)
        return;
    // 600 tries 200 ms apart give up after about two minutes and return with the lock still held.
    for (int attempt = 0; attempt < 600; ++attempt)
    {
        // F_GETLK takes no lock. It overwrites the struct with the conflicting lock, or sets
        // l_type to F_UNLCK, so each round needs a fresh one.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl (file, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    ::close (file);
}

ProgramSession::ProgramSession()
{
    ::setenv ("KESTRANE_DEVICE_DIR", folders.devices.c_str(), 1);
    waitForFreeInstanceLock();
}

HubProgram::HubProgram (const ProgramFolders& folders, std::vector<std::string> arguments, std::vector<std::string> wrapper, std::string program)
    : logFile (folders.home + "/hub-output-" + std::to_string (std::rand()) + ".log")
{
    auto environment = environmentWith ({ { "HOME", folders.home }, { "KESTRANE_DEVICE_DIR", folders.devices }, { "ORBISEL_LIFECYCLE_LOG", "1" } });

    // The wrapper goes in last to stand first: wrapper {"valgrind", "-q"} and argument "--x" give
    // valgrind, -q, the program, --x.
    arguments.insert (arguments.begin(), program.empty() ? std::string (ORBISEL_HUB_PROGRAM) : std::move (program));
    arguments.insert (arguments.begin(), wrapper.begin(), wrapper.end());
    startTime = std::chrono::steady_clock::now();
    pid = spawnProgram (std::move (arguments), std::move (environment), logFile);
}

HubProgram::~HubProgram()
{
    // A reaped pid may belong to a stranger by now, so the kill is sent only after isRunning has
    // found the child alive.
    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        int ignored = 0;
        ::waitpid (pid, &ignored, 0);
    }
}

std::string HubProgram::output() const
{
    std::ifstream stream (logFile);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::vector<std::string> HubProgram::lifecycle() const
{
    static const std::string prefix = "lifecycle: ";
    std::vector<std::string> steps;
    std::istringstream lines (output());
    for (std::string line; std::getline (lines, line);)
        if (line.rfind (prefix, 0) == 0)
            steps.push_back (line.substr (prefix.size()));
    return steps;
}

bool HubProgram::hasStep (const std::string& step) const
{
    return indexOf (lifecycle(), step) >= 0;
}

bool HubProgram::waitForStep (const std::string& step, std::chrono::milliseconds guard)
{
    // An ended program stops the wait early; the log is then read once more, for a step written
    // just before the exit.
    testing::eventually ([&] { return hasStep (step) || ! isRunning(); }, guard);
    return hasStep (step);
}

bool HubProgram::isRunning()
{
    // A child can be reaped only once, so a stored status settles the answer. A pid of -1 would
    // make waitpid take any child.
    if (status.has_value() || pid <= 0)
        return false;
    int raw = 0;
    const auto result = ::waitpid (pid, &raw, WNOHANG);
    if (result == 0)
        return true;
    status = exitStatusOf (raw);
    return false;
}

std::optional<int> HubProgram::waitForExit (std::chrono::milliseconds guard)
{
    testing::eventually ([&] { return ! isRunning(); }, guard);
    return status;
}

std::optional<int> HubProgram::quit()
{
    if (isRunning())
        ::kill (pid, SIGTERM);
    return waitForExit();
}

std::string withoutXErrorLines (const std::string& output)
{
    std::string kept;
    std::istringstream lines (output);
    for (std::string line; std::getline (lines, line);)
        if (line.find ("ERROR: X returned") == std::string::npos && line.rfind ("X_", 0) != 0)
            kept += line + "\n";
    return kept;
}

bool isSignalPending (pid_t pid, int signalNumber)
{
    // The masks are hexadecimal, with signal n at bit n - 1: SIGTERM, 15, shows as 4000, and
    // shifting by 14 leaves 1. Both labels are 7 characters long. Without such a process no line
    // is read and the answer is false.
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("ShdPnd:", 0) == 0 || line.rfind ("SigPnd:", 0) == 0)
            if ((std::stoull (line.substr (7), nullptr, 16) >> (signalNumber - 1)) & 1)
                return true;
    return false;
}

int indexOf (const std::vector<std::string>& steps, const std::string& step)
{
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i] == step)
            return static_cast<int> (i);
    return -1;
}
} // namespace apptest
