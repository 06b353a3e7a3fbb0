#pragma once

// Windows-shaped types used by the registry, module, shell and COM stand-ins, beside the
// basic ones of WinTypes.h.
#include "platform/WinTypes.h"

#include <cstdint>

using LSTATUS = std::int32_t;
using HWND = struct WindowStandIn*;
using HINSTANCE = struct ModuleStandIn*;
using HMODULE = HINSTANCE;

struct LARGE_INTEGER
{
    std::int64_t QuadPart;
};
