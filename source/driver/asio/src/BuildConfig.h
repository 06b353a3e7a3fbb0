#pragma once

// What differs between the Thunderbolt and the USB build of the driver. Everything else is
// one source.
#include <platform/Com.h>

namespace asio_driver
{
struct BuildConfig
{
    GUID classId;        // also the interface id of IASIO
    GUID interfaceClass; // device-interface class of the kernel's audio interface
    const char* driverName;
    const char* moduleName;
    const char* registerFailureText;
    bool disableThreadCalls; // what DllMain does on process attach
};

#if defined(KESTRANE_ASIO_VARIANT_PCIe)
inline constexpr BuildConfig build {
    { 0x429A7462, 0xF176, 0x411E, { 0x8D, 0xA9, 0xAE, 0x6C, 0x0A, 0x25, 0x80, 0x98 } },
    { 0x429A7462, 0xE067, 0x633C, { 0x8D, 0xA9, 0xAE, 0x6C, 0x0A, 0x25, 0x80, 0x98 } },
    "Kestrane Thunderbolt ASIO",
    "KestranePCIeAsio64.dll",
    "Register KestranePCIeAsio64.dll Server failed (%d)",
    false
};
#elif defined(KESTRANE_ASIO_VARIANT_Usb)
inline constexpr BuildConfig build {
    { 0xAC4D0455, 0x50D7, 0x4498, { 0xB3, 0xCD, 0x9A, 0x41, 0xD1, 0x30, 0xB7, 0x59 } },
    { 0xAC4D0455, 0x41C6, 0x66BA, { 0xB3, 0xCD, 0x9A, 0x41, 0xD1, 0x30, 0xB7, 0x59 } },
    "Kestrane USB ASIO",
    "KestraneUSBAsio64.dll",
    "Register KestraneUSBAsio64.dll Server failed (%d)",
    true
};
#else
    #error "Build the driver with KESTRANE_ASIO_VARIANT_PCIe or KESTRANE_ASIO_VARIANT_Usb"
#endif
} // namespace asio_driver
