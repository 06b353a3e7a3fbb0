#pragma once

// Little-endian fields of the socket records and device payloads, whatever the host's byte
// order. The caller has checked that the bytes are there.
#include <cstdint>

namespace platform
{
    inline void putU32 (std::uint8_t* at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<std::uint8_t> (value >> (8 * i));
    }

    inline std::uint16_t getU16 (const std::uint8_t* at)
    {
        return static_cast<std::uint16_t> (at[0] | (at[1] << 8));
    }

    inline std::uint32_t getU32 (const std::uint8_t* at)
    {
        return static_cast<std::uint32_t> (at[0]) | (static_cast<std::uint32_t> (at[1]) << 8)
               | (static_cast<std::uint32_t> (at[2]) << 16) | (static_cast<std::uint32_t> (at[3]) << 24);
    }
} // namespace platform
