/*
 * Converts GUIDs to and from the braced text form of 38 characters, such as
 * {00112233-4455-6677-8899-AABBCCDDEEFF}.
 */
#include "platform/Com.h"

#include <cstdio>

namespace platform
{
    bool guidToString (const GUID& g, char* text, std::size_t capacity) noexcept
    {
        // 38 characters and the terminating zero.
        if (text == nullptr || capacity < 39)
            return false;
        std::snprintf (text, capacity, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
        return true;
    }

    bool guidFromString (const char* text, GUID& guid) noexcept
    {
        if (text == nullptr)
            return false;
        unsigned d1 = 0, d2 = 0, d3 = 0, b[8] {};
        int consumed = 0;
        const int fields = std::sscanf (text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &consumed);
        // The scan also accepts groups with too few digits, so the length is checked as well as
        // the 11 fields. It is checked first, which makes reading text[38] valid. On failure the
        // caller's GUID stays untouched.
        if (fields != 11 || consumed != 38 || text[38] != 0)
            return false;
        guid.Data1 = d1;
        guid.Data2 = static_cast<std::uint16_t> (d2);
        guid.Data3 = static_cast<std::uint16_t> (d3);
        for (int i = 0; i < 8; ++i)
            guid.Data4[i] = static_cast<std::uint8_t> (b[i]);
        return true;
    }
} // namespace platform
