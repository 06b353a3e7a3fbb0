#pragma once

// A file-backed registry: one tree per process environment, stored in the file named by
// $KESTRANE_REGISTRY_FILE (by default ~/.config/kestrane/registry). Key and value names
// are compared without regard to case. The file is re-read for every call and written
// whole on every change, so several processes (or several copies of this library in one
// process) see the same tree. A file without write permission bits, or
// KESTRANE_REGISTRY_READONLY=1, makes every change fail with ERROR_ACCESS_DENIED. Only a
// regular file of at most 1 MiB is read; anything else at the name (a FIFO, a device, a
// folder) or a file that cannot be parsed makes every call fail with ERROR_BADDB, is told on
// stderr and is never overwritten. Changes are written to a new temporary file beside it,
// synced and renamed over it.
#include "platform/Types.h"

#include <cstdint>

using HKEY = struct RegistryKeyStandIn*;
using REGSAM = std::uint32_t;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY> (std::uintptr_t { 0x80000000u });
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY> (std::uintptr_t { 0x80000001u });
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY> (std::uintptr_t { 0x80000002u });

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

namespace platform::registry_errors
{
    constexpr LSTATUS success = 0;           // ERROR_SUCCESS
    constexpr LSTATUS fileNotFound = 2;      // ERROR_FILE_NOT_FOUND
    constexpr LSTATUS accessDenied = 5;      // ERROR_ACCESS_DENIED
    constexpr LSTATUS invalidHandle = 6;     // ERROR_INVALID_HANDLE
    constexpr LSTATUS invalidParameter = 87; // ERROR_INVALID_PARAMETER
    constexpr LSTATUS moreData = 234;        // ERROR_MORE_DATA
    constexpr LSTATUS noMoreItems = 259;     // ERROR_NO_MORE_ITEMS
    constexpr LSTATUS badDatabase = 1009;    // ERROR_BADDB
    constexpr LSTATUS keyDeleted = 1018;     // ERROR_KEY_DELETED
} // namespace platform::registry_errors

LSTATUS RegOpenKeyExA (HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCreateKeyExA (HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access, void* securityAttributes, HKEY* result, DWORD* disposition);
LSTATUS RegCloseKey (HKEY key);
LSTATUS RegSetValueExA (HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegQueryValueExA (HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Fails with ERROR_ACCESS_DENIED while the key still has subkeys.
LSTATUS RegDeleteKeyA (HKEY key, const char* subKey);
LSTATUS RegEnumKeyExA (HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, char* keyClass, DWORD* classSize, void* lastWriteTime);
