#pragma once

// What lies at an address of this process (VirtualQuery). The stand-in knows the memory that
// device servers share with the process (platform/SharedSection.h): inside a section this
// module has mapped, or registered as shared, an address lies in a committed, read-write,
// mapped region that runs from the address's page to the section's end. Any other address
// reads as free.
#include "platform/WinTypes.h"

using SIZE_T = std::size_t;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_FREE = 0x10000;
constexpr DWORD MEM_MAPPED = 0x40000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READWRITE = 0x04;

struct MEMORY_BASIC_INFORMATION
{
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};

// Fills the record for the region that holds the address; returns the bytes written, 0 (with
// ERROR_INVALID_PARAMETER) when the record is too small.
SIZE_T VirtualQuery (LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length);
