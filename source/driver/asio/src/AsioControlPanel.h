#pragma once

// The driver's control panel: a program the maker's installer names in the registry.
#include <platform/Registry.h>

namespace asio_driver
{
// Starts the program named by HKEY_LOCAL_MACHINE\Software\Kestrane\Drivers "Panel" (the text
// before the first '/' is the program, the rest its parameters) through the shell. Returns 0,
// or the registry's error when there is no such value. Runs on the host's thread.
LSTATUS launchControlPanel();
} // namespace asio_driver
