#pragma once

// The threads of a process, their names, context switches and CPU time, as the kernel lists
// them under /proc/<process>/task (Linux only).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

namespace bench
{
namespace detail
{
    inline std::string taskFolder (pid_t process)
    {
        return process > 0 ? "/proc/" + std::to_string (process) + "/task" : std::string ("/proc/self/task");
    }

    inline std::string taskFile (pid_t process, pid_t thread, const char* name)
    {
        return taskFolder (process) + "/" + std::to_string (thread) + "/" + name;
    }
} // namespace detail

/** Every thread of the process now (0: this process). */
inline std::vector<pid_t> threadsOf (pid_t process)
{
    std::vector<pid_t> threads;

    if (auto* folder = ::opendir (detail::taskFolder (process).c_str()))
    {
        while (auto* entry = ::readdir (folder))
            if (entry->d_name[0] != '.')
                threads.push_back (static_cast<pid_t> (std::atoi (entry->d_name)));

        ::closedir (folder);
    }

    return threads;
}

inline std::vector<pid_t> threadsOfThisProcess()
{
    return threadsOf (0);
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
inline ContextSwitches contextSwitchesOf (pid_t process, pid_t thread)
{
    ContextSwitches switches;
    std::ifstream status (detail::taskFile (process, thread, "status"));

    for (std::string line; std::getline (status, line);)
    {
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            switches.voluntary = std::atoll (line.c_str() + line.find (':') + 1);
        else if (line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
            switches.involuntary = std::atoll (line.c_str() + line.find (':') + 1);
    }

    return switches;
}

inline ContextSwitches contextSwitchesOf (pid_t thread)
{
    return contextSwitchesOf (0, thread);
}

/** The thread's name as the kernel keeps it (at most 15 characters); empty once it has gone. */
inline std::string threadNameOf (pid_t process, pid_t thread)
{
    std::ifstream comm (detail::taskFile (process, thread, "comm"));
    std::string name;
    std::getline (comm, name);
    return name;
}

/** Seconds the thread has run so far: the scheduler's nanoseconds where the kernel keeps them
    (schedstat), else user and system time in clock ticks. 0 for a thread that has gone. */
inline double cpuSecondsOf (pid_t process, pid_t thread)
{
    {
        std::ifstream schedstat (detail::taskFile (process, thread, "schedstat"));
        double nanoseconds = 0;
        if (schedstat >> nanoseconds)
            return nanoseconds / 1e9;
    }

    std::ifstream stat (detail::taskFile (process, thread, "stat"));
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind (')');
    if (end == std::string::npos)
        return 0;

    // Fields after the name, which is in parentheses and may hold blanks: utime and stime are
    // the 12th and 13th.
    std::vector<std::string> fields;
    std::string field;
    for (auto c : text.substr (end + 2))
    {
        if (c == ' ')
        {
            fields.push_back (field);
            field.clear();
        }
        else
            field += c;
    }
    if (fields.size() < 13)
        return 0;
    return (std::stod (fields[11]) + std::stod (fields[12])) / static_cast<double> (::sysconf (_SC_CLK_TCK));
}
} // namespace bench
