#pragma once

// Device-interface enumeration over the device-interface directory
// ($KESTRANE_DEVICE_DIR/<{CLASS GUID}>/<instance>/<interface>, each interface a socket).
// The path of an interface is "\\?\kestrane#<instance>#<{CLASS GUID}>\<interface>".
// Device properties are read from small text files beside the interfaces: "description"
// (SPDRP_DEVICEDESC) and "service" (SPDRP_SERVICE). With DIGCF_PRESENT only interfaces whose
// socket a server listens on are listed (a killed server's socket file stays behind).
#include "platform/Com.h"
#include "platform/Types.h"

#include <cstdint>

using HDEVINFO = struct DeviceInfoSetStandIn*;

inline HDEVINFO const INVALID_DEVICE_INFO_SET = reinterpret_cast<HDEVINFO> (~std::uintptr_t { 0 });

constexpr DWORD DIGCF_DEFAULT = 0x01;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NO_SUCH_DEVICE_INTERFACE = 0xE000020B;

constexpr DWORD SPDRP_DEVICEDESC = 0x00;
constexpr DWORD SPDRP_SERVICE = 0x04;

struct SP_DEVINFO_DATA
{
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    std::uintptr_t Reserved;
};

struct SP_DEVICE_INTERFACE_DATA
{
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    std::uintptr_t Reserved;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A
{
    DWORD cbSize;
    char DevicePath[1];
};

// Value for SP_DEVICE_INTERFACE_DETAIL_DATA_A::cbSize, as callers set it.
constexpr DWORD deviceInterfaceDetailHeaderSize = static_cast<DWORD> (sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A));

HDEVINFO SetupDiGetClassDevsA (const GUID* classGuid, const char* enumerator, HWND parent, DWORD flags);
HDEVINFO SetupDiCreateDeviceInfoList (const GUID* classGuid, HWND parent);
BOOL SetupDiEnumDeviceInterfaces (HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interfaceClass, DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData);
// Fails with ERROR_INSUFFICIENT_BUFFER (122), setting *requiredSize, when the path does not fit.
BOOL SetupDiGetDeviceInterfaceDetailA (HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize, DWORD* requiredSize, SP_DEVINFO_DATA* device);
// Adds the interface named by its path to the set.
BOOL SetupDiOpenDeviceInterfaceA (HDEVINFO set, const char* devicePath, DWORD flags, SP_DEVICE_INTERFACE_DATA* interfaceData);
BOOL SetupDiGetDeviceRegistryPropertyA (HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* type, BYTE* buffer, DWORD size, DWORD* requiredSize);
BOOL SetupDiDestroyDeviceInfoList (HDEVINFO set);
