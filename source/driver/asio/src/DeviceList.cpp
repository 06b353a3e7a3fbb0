/*
 * Builds a list of the present device interfaces of one class, with a description and driver image
 * path for each. enumerate walks the interfaces, skips paths already listed, has fetchEntry look
 * up the details and keeps what accept approves. The list owns the kept entries until its
 * destructor deletes them.
 */
#include "DeviceList.h"

#include <platform/Registry.h>
#include <platform/SetupApi.h>

#include <cstring>
#include <new>
#include <strings.h>

namespace asio_driver
{
namespace
{
constexpr DWORD detailBufferSize = 528;

// The target must hold deviceListTextSize bytes. Longer text is cut to one character less, so the
// terminating zero always fits.
void copyText (char* target, const char* source)
{
    const auto length = strnlen (source, deviceListTextSize - 1);
    std::memcpy (target, source, length);
    target[length] = 0;
}

// Returns null only when allocation fails. If a later lookup fails, the entry still comes back
// with its path, and the fields that could not be read stay empty. The caller owns the result.
DeviceListEntry* fetchEntry (const char* path)
{
    auto* entry = new (std::nothrow) DeviceListEntry {};
    if (entry == nullptr)
        return nullptr;
    copyText (entry->devicePath, path);

    HDEVINFO set = SetupDiCreateDeviceInfoList (nullptr, nullptr);
    if (set == INVALID_DEVICE_INFO_SET)
        return entry;

    SP_DEVICE_INTERFACE_DATA interfaceData {};
    interfaceData.cbSize = sizeof (interfaceData);
    if (SetupDiOpenDeviceInterfaceA (set, path, 0, &interfaceData))
    {
        alignas (8) char detailBuffer[deviceListTextSize] {};
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (detailBuffer);
        // SetupAPI expects the size of the fixed header here, not of the whole buffer, and rejects
        // the call otherwise. The buffer size is passed separately.
        detail->cbSize = deviceInterfaceDetailHeaderSize;
        SP_DEVINFO_DATA device {};
        device.cbSize = sizeof (device);
        if (SetupDiGetDeviceInterfaceDetailA (set, &interfaceData, detail, sizeof (detailBuffer), nullptr, &device))
        {
            if (entry->friendlyName[0] == 0)
                SetupDiGetDeviceRegistryPropertyA (set, &device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*> (entry->friendlyName), deviceListTextSize - 1, nullptr);

            char serviceKey[deviceListTextSize] = "SYSTEM\\CurrentControlSet\\Services\\";
            const auto prefix = std::strlen (serviceKey);
            // The service name is written straight after the prefix, which completes the registry
            // key path in place. The size passed leaves out the prefix and one byte for the
            // terminator.
            if (SetupDiGetDeviceRegistryPropertyA (set, &device, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE*> (serviceKey + prefix), static_cast<DWORD> (deviceListTextSize - prefix - 1), nullptr))
            {
                HKEY key = nullptr;
                if (RegOpenKeyExA (HKEY_LOCAL_MACHINE, serviceKey, 0, KEY_READ, &key) == 0)
                {
                    DWORD size = deviceListTextSize - 1;
                    RegQueryValueExA (key, "ImagePath", nullptr, nullptr, reinterpret_cast<BYTE*> (entry->imagePath), &size);
                    // Registry strings may be stored without a terminating zero, so the last byte,
                    // which the query cannot reach, is set to end the text.
                    entry->imagePath[deviceListTextSize - 1] = 0;
                    RegCloseKey (key);
                }
            }
        }
    }
    SetupDiDestroyDeviceInfoList (set);
    return entry;
}
} // namespace

CDeviceList::CDeviceList (const GUID& guid) noexcept
    : interfaceGuid (guid)
{
}

CDeviceList::~CDeviceList()
{
    // Only the first entryCount slots hold entries.
    for (std::uint64_t i = 0; i < entryCount; ++i)
        delete entries[i];
}

bool CDeviceList::accept (const DeviceListEntry&)
{
    return true;
}

void CDeviceList::onChange() {}

// Entries from an earlier call stay, and a further call adds only paths not yet listed. It stops
// when the list is full or the interfaces run out.
void CDeviceList::enumerate()
{
    HDEVINFO set = SetupDiGetClassDevsA (&interfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_DEVICE_INFO_SET)
        return;

    for (DWORD index = 0; entryCount < maxEntries; ++index)
    {
        SP_DEVICE_INTERFACE_DATA interfaceData {};
        interfaceData.cbSize = sizeof (interfaceData);
        if (! SetupDiEnumDeviceInterfaces (set, nullptr, &interfaceGuid, index, &interfaceData))
            break;

        alignas (8) char detailBuffer[detailBufferSize] {};
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (detailBuffer);
        detail->cbSize = deviceInterfaceDetailHeaderSize;
        if (! SetupDiGetDeviceInterfaceDetailA (set, &interfaceData, detail, detailBufferSize, nullptr, nullptr))
            continue;

        const char* path = detail->DevicePath;
        // A path that would not fit whole with its terminator is skipped, since a truncated one
        // could no longer open the device.
        if (strnlen (path, deviceListTextSize) >= deviceListTextSize)
            continue;

        bool listed = false;
        // Device paths are not case-sensitive on Windows, so spellings that differ only in case
        // count as the same device.
        for (std::uint64_t i = 0; i < entryCount && ! listed; ++i)
            listed = ::strcasecmp (entries[i]->devicePath, path) == 0;
        if (listed)
            continue;

        DeviceListEntry* entry = fetchEntry (path);
        if (entry == nullptr)
            continue;
        // An accepted entry passes to the list; a rejected one is deleted at once and uses no
        // slot.
        if (accept (*entry))
            entries[entryCount++] = entry;
        else
            delete entry;
    }
    SetupDiDestroyDeviceInfoList (set);
}
} // namespace asio_driver
