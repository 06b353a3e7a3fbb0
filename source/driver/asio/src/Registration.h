#pragma once

// Self-registration of the driver's COM class and its ASIO entry.
#include <platform/Com.h>
#include <platform/Registry.h>

namespace asio_driver
{
namespace registration_errors
{
constexpr long moduleNotLoaded = -101;
constexpr long modulePathNotFound = -102;
constexpr long classIdNotText = -103;
constexpr long classIdNotAnsi = -104;
// A key could not be created or opened for writing.
constexpr long keyNotWritten = -105;
// A value could not be written.
constexpr long valueNotWritten = -106;
// An earlier registration could not be removed.
constexpr long keyNotDeleted = -107;
} // namespace registration_errors

long registerDriver (const GUID& classId, const char* moduleName, const char* registryName, const char* description, const char* threadingModel);
long unregisterDriver (const GUID& classId, const char* moduleName, const char* registryName);

// Deletes <path> under root with all its subkeys; ERROR_SUCCESS or the first failure.
LSTATUS deleteKeyTree (HKEY root, const char* path);
// Makes sure <path>\<name> exists; 0, or -1 when <path> or <name> cannot be opened or created.
long createKeyIfMissing (HKEY root, const char* path, const char* name);
} // namespace asio_driver
