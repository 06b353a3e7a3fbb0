#pragma once

#include <string>

namespace platform
{
    // Writes the line to stderr the first time it comes in this process: a refusal met on
    // every call is told once.
    void reportOnce (const std::string& line);
} // namespace platform
