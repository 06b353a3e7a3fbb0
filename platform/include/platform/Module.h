#pragma once

// Loaded-module look-up. A module name matches a loaded shared object when the file names
// agree without regard to case and extension ("Foo.dll" finds "foo.so").
#include "platform/Com.h"

// Null name: the program itself. Null when no loaded object matches.
HMODULE GetModuleHandleA (const char* moduleName);

// Copies the module's full path; truncates to size - 1 characters and sets the last error to
// ERROR_INSUFFICIENT_BUFFER (returning size) when it does not fit; 0 for an unknown module.
DWORD GetModuleFileNameA (HMODULE module, char* fileName, DWORD size);

// The address of an exported function of a loaded module, or null.
void* GetProcAddress (HMODULE module, const char* procName);

// Thread attach and detach notices do not exist here; kept so modules read as written.
BOOL DisableThreadLibraryCalls (HMODULE module);
