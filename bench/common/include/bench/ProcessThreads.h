#pragma once

// The threads of this process and their context switches, as the kernel lists them under
// /proc/self/task (Linux only).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/types.h>

namespace bench
{
/** Every thread of the process now. */
inline std::vector<pid_t> threadsOfThisProcess()
{
    std::vector<pid_t> threads;

    if (auto* folder = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (folder))
            if (entry->d_name[0] != '.')
                threads.push_back (static_cast<pid_t> (std::atoi (entry->d_name)));

        ::closedir (folder);
    }

    return threads;
}

struct ContextSwitches
{
    std::int64_t voluntary = 0;   // the thread waited
    std::int64_t involuntary = 0; // the thread was preempted

    std::int64_t total() const noexcept
    {
        return voluntary + involuntary;
    }
};

/** A thread's context switches so far; zeros for a thread that has gone. */
inline ContextSwitches contextSwitchesOf (pid_t thread)
{
    ContextSwitches switches;
    std::ifstream status ("/proc/self/task/" + std::to_string (thread) + "/status");

    for (std::string line; std::getline (status, line);)
    {
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            switches.voluntary = std::atoll (line.c_str() + line.find (':') + 1);
        else if (line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
            switches.involuntary = std::atoll (line.c_str() + line.find (':') + 1);
    }

    return switches;
}
} // namespace bench
