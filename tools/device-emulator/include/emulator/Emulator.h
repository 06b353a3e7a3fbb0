#pragma once

// The device emulator: serves device interfaces in the device-interface directory.
namespace emulator
{
}
