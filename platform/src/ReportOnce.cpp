/*
 * Keeps the lines already printed in a mutex-guarded set that is never destroyed, so calls during
 * static destruction still find it.
 */
#include "ReportOnce.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace platform
{
    void reportOnce (const std::string& line)
    {
        static std::mutex mutex;
        static auto* told = new std::set<std::string>;
        std::lock_guard lock (mutex);
        if (told->insert (line).second)
            std::fprintf (stderr, "%s\n", line.c_str());
    }
} // namespace platform
