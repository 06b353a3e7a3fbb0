#pragma once

#include "platform/Trace.h"

#include <cstdint>
#include <initializer_list>

// The library's trace provider. Errors are written at level 2 or more with flag 0x1;
// warnings, information and verbose messages at levels 3, 4 and 5 with flag 0x4000000.
// Message ids are unique within each source file.
namespace Pal::trace
{
    inline constexpr std::uint64_t errorFlag = 0x1;
    inline constexpr std::uint64_t versionFlag = 0x4;
    inline constexpr std::uint64_t generalFlag = 0x4000000;

    platform::trace::Provider& provider();

    inline void error (std::uint32_t id, std::initializer_list<std::uint64_t> arguments = {})
    {
        provider().write (platform::trace::LevelError, errorFlag, id, arguments);
    }

    inline void warning (std::uint32_t id, std::initializer_list<std::uint64_t> arguments = {})
    {
        provider().write (platform::trace::LevelWarning, generalFlag, id, arguments);
    }

    inline void info (std::uint32_t id, std::initializer_list<std::uint64_t> arguments = {})
    {
        provider().write (platform::trace::LevelInformation, generalFlag, id, arguments);
    }

    inline void verbose (std::uint32_t id, std::initializer_list<std::uint64_t> arguments = {})
    {
        provider().write (platform::trace::LevelVerbose, generalFlag, id, arguments);
    }
} // namespace Pal::trace
