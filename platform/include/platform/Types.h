#pragma once

// Basic Windows-shaped scalar types shared by the stand-ins.
#include <cstdint>

using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using LSTATUS = std::int32_t;
using HWND = struct WindowStandIn*;
using HINSTANCE = struct ModuleStandIn*;
using HMODULE = HINSTANCE;

struct LARGE_INTEGER
{
    std::int64_t QuadPart;
};
