/*
 * Answers memory queries from the list of shared sections alone: an address inside one is reported
 * as committed, mapped, read-write memory, and any other address as a single free page. A null or
 * too small buffer sets ERROR_INVALID_PARAMETER and returns 0.
 */
#include "platform/Memory.h"

#include "platform/LastError.h"
#include "platform/SharedSection.h"

#include <unistd.h>

SIZE_T VirtualQuery (LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length)
{
    if (buffer == nullptr || length < sizeof (MEMORY_BASIC_INFORMATION))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto at = static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (address));
    const auto page = static_cast<std::uint64_t> (::sysconf (_SC_PAGESIZE));
    const auto pageStart = at / page * page;
    std::uint64_t sectionAddress = 0, sectionSize = 0;
    MEMORY_BASIC_INFORMATION info {};
    info.BaseAddress = reinterpret_cast<PVOID> (static_cast<std::uintptr_t> (pageStart));
    if (platform::findSharedSection (at, sectionAddress, sectionSize))
    {
        info.AllocationBase = reinterpret_cast<PVOID> (static_cast<std::uintptr_t> (sectionAddress));
        info.AllocationProtect = PAGE_READWRITE;
        // Counts from the queried page to the section's end, not from its start: for a section at
        // 0x10000 of size 0x5000, address 0x12345 gives page 0x12000 and size 0x3000.
        info.RegionSize = static_cast<SIZE_T> (sectionAddress + sectionSize - pageStart);
        info.State = MEM_COMMIT;
        info.Protect = PAGE_READWRITE;
        info.Type = MEM_MAPPED;
    }
    else
    {
        info.RegionSize = static_cast<SIZE_T> (page);
        info.State = MEM_FREE;
        info.Protect = PAGE_NOACCESS;
    }
    *buffer = info;
    return sizeof (MEMORY_BASIC_INFORMATION);
}
