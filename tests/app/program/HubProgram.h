#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace apptest
{
/** A fresh home folder and device-interface folder for the programs a test starts, so that they
    read no real settings and meet only the devices the test serves. */
class ProgramFolders
{
public:
    ProgramFolders();
    ~ProgramFolders();

    ProgramFolders (const ProgramFolders&) = delete;
    ProgramFolders& operator= (const ProgramFolders&) = delete;

    std::string home, devices;
};

/** Without a /var/tmp of our own, another person's Orbisel Hub may hold the machine's
    single-instance lock: waits until it is free, as a person would close the other one. */
void waitForFreeInstanceLock();

/** The folders of one test, made the test process's own too, so the emulator it starts serves
    the device folder the programs look in; made once the single-instance lock is free. */
struct ProgramSession
{
    ProgramSession();

    ProgramFolders folders;
};

/** Orbisel Hub run as a person runs it, with its output in a file the test reads while it runs.
    The lifecycle log is on. */
class HubProgram
{
public:
    /** `wrapper` runs before the program (e.g. valgrind and its options); `program` is this
        tree's Orbisel Hub unless another build's is named. */
    HubProgram (const ProgramFolders& folders, std::vector<std::string> arguments, std::vector<std::string> wrapper = {}, std::string program = {});
    ~HubProgram();

    HubProgram (const HubProgram&) = delete;
    HubProgram& operator= (const HubProgram&) = delete;

    /** Everything the program wrote so far, stdout and stderr together. */
    std::string output() const;

    /** The "lifecycle: " lines so far, without the prefix, in order. */
    std::vector<std::string> lifecycle() const;
    bool hasStep (const std::string& step) const;

    /** Waits until the lifecycle log shows the step; false when the guard runs out or the
        program ended without it. The guard only stops a hang. */
    bool waitForStep (const std::string& step, std::chrono::milliseconds guard = std::chrono::seconds (60));

    /** Waits for the program to end by itself; its exit status, or empty when the guard ran out. */
    std::optional<int> waitForExit (std::chrono::milliseconds guard = std::chrono::seconds (60));

    /** Asks it to quit (SIGTERM, the system's request) and waits; its exit status. */
    std::optional<int> quit();

    bool isRunning();
    pid_t getPid() const noexcept
    {
        return pid;
    }
    /** When the process was started. */
    std::chrono::steady_clock::time_point getStartTime() const noexcept
    {
        return startTime;
    }

private:
    pid_t pid = -1;
    std::chrono::steady_clock::time_point startTime;
    std::string logFile;
    std::optional<int> status;
};

/** A program's output without the framework's debug lines about X errors (each with the
    request's name on a line of its own), which bare Xvfb brings by the hundred. */
std::string withoutXErrorLines (const std::string& output);

/** The signal waits to be delivered to the process: a second one sent now would merge with it. */
bool isSignalPending (pid_t pid, int signalNumber);

/** Index of `step` in `steps`, or -1. */
int indexOf (const std::vector<std::string>& steps, const std::string& step);
} // namespace apptest
