/*
 * Offers device interfaces found as sockets on disk through the SetupDi* calls. Below the
 * interface directory lies a folder per class, in it one per instance, and in that the sockets. A
 * set holds a list of such interfaces, filled by scanning a class or by opening a single path.
 * Enumeration hands out a position in that list, plus one, in Reserved; the detail call passes it
 * on to the device data, which the property call then uses to find the instance folder. These
 * positions stay valid because entries are only appended until the set is destroyed.
 */
#include "platform/SetupApi.h"

#include "platform/DeviceInterfacePath.h"
#include "platform/LastError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct DeviceInfoSetStandIn
{
    struct Interface
    {
        std::string instance;   // instance folder name
        std::string name;       // interface socket name
        std::string devicePath; // enumerated path
        std::string folder;     // instance folder on disk
        GUID classGuid;
    };
    // Positions in this list are what callers hold in Reserved, so entries must not be removed or
    // reordered.
    std::vector<Interface> interfaces;
};

namespace
{
    // A folder that cannot be opened gives an empty list.
    std::vector<std::string> listFolder (const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir (folder.c_str()))
        {
            while (const dirent* entry = ::readdir (dir))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.emplace_back (entry->d_name);
            ::closedir (dir);
        }
        // readdir promises no order; sorting gives the same member indices in each scan of
        // unchanged folders.
        std::sort (names.begin(), names.end());
        return names;
    }

    std::string guidText (const GUID& guid)
    {
        char text[40] {};
        platform::guidToString (guid, text, sizeof (text));
        return text;
    }

    bool isSocket (const std::string& path)
    {
        struct stat info
        {
        };
        return ::stat (path.c_str(), &info) == 0 && S_ISSOCK (info.st_mode);
    }

    bool isFolder (const std::string& path)
    {
        struct stat info
        {
        };
        return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    bool validSet (HDEVINFO set)
    {
        return set != nullptr && set != INVALID_DEVICE_INFO_SET;
    }

    // With presentOnly, only interfaces whose server is listening: one that was killed leaves
    // its socket behind, and listing it would hide the interfaces after it.
    void addInterfacesOf (DeviceInfoSetStandIn& set, const GUID& classGuid, bool presentOnly)
    {
        namespace di = platform::deviceinterface;
        // The set then stays empty, which callers see as a class without interfaces.
        if (! di::checkFolder (di::directory()).usable())
            return;
        const auto guid = guidText (classGuid);
        const auto classFolder = di::classFolder (guid).string();
        for (const auto& instance : listFolder (classFolder))
        {
            const auto instanceFolder = classFolder + "/" + instance;
            // Stray files and unusable names beside the instance folders are passed over.
            if (! di::isValidName (instance) || ! isFolder (instanceFolder))
                continue;
            for (const auto& name : listFolder (instanceFolder))
            {
                const auto socket = instanceFolder + "/" + name;
                // Without presentOnly a socket file is enough, whether or not anyone serves it.
                if (di::isValidName (name) && (presentOnly ? di::isServed (socket) : isSocket (socket)))
                    set.interfaces.push_back ({ instance, name, di::enumeratedPath ({ guid, instance, name }), instanceFolder, classGuid });
            }
        }
    }

    // found tells a missing file from an empty one, as both give empty text. Line ends are
    // stripped from the end only.
    std::string readTextFile (const std::string& path, bool& found)
    {
        std::ifstream in (path, std::ios::binary);
        found = static_cast<bool> (in);
        std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
} // namespace

HDEVINFO SetupDiGetClassDevsA (const GUID* classGuid, const char*, HWND, DWORD flags)
{
    // Only interface enumeration of one class is offered here.
    if (classGuid == nullptr || (flags & DIGCF_DEVICEINTERFACE) == 0)
        return INVALID_DEVICE_INFO_SET;
    // Owned by the caller until SetupDiDestroyDeviceInfoList.
    auto* set = new (std::nothrow) DeviceInfoSetStandIn;
    if (set == nullptr)
        return INVALID_DEVICE_INFO_SET;
    addInterfacesOf (*set, *classGuid, (flags & DIGCF_PRESENT) != 0);
    return set;
}

// Starts an empty set, to be filled through SetupDiOpenDeviceInterfaceA.
HDEVINFO SetupDiCreateDeviceInfoList (const GUID*, HWND)
{
    auto* set = new (std::nothrow) DeviceInfoSetStandIn;
    return set != nullptr ? set : INVALID_DEVICE_INFO_SET;
}

// memberIndex counts only entries of the wanted class. With classes A, B, A in the list, index 1
// for A skips B, stops at i = 2 and stores 3 in Reserved.
BOOL SetupDiEnumDeviceInterfaces (HDEVINFO set, SP_DEVINFO_DATA*, const GUID* interfaceClass, DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* data)
{
    if (! validSet (set) || interfaceClass == nullptr || data == nullptr || data->cbSize != sizeof (SP_DEVICE_INTERFACE_DATA))
        return 0;
    DWORD seen = 0;
    for (std::size_t i = 0; i < set->interfaces.size(); ++i)
    {
        if (! (set->interfaces[i].classGuid == *interfaceClass))
            continue;
        if (seen++ == memberIndex)
        {
            data->InterfaceClassGuid = *interfaceClass;
            data->Flags = 1; // SPINT_ACTIVE
            // Plus one, so that 0 can mean that no entry was chosen.
            data->Reserved = i + 1;
            return 1;
        }
    }
    SetLastError (ERROR_NO_MORE_ITEMS);
    return 0;
}

// Meant to be called twice: first without a buffer to learn the size, then with one. The device
// data is filled before the buffer is checked, so the first call delivers it already.
BOOL SetupDiGetDeviceInterfaceDetailA (HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize, DWORD* requiredSize, SP_DEVINFO_DATA* device)
{
    if (! validSet (set) || data == nullptr || data->Reserved == 0 || data->Reserved > set->interfaces.size())
        return 0;
    const auto& entry = set->interfaces[data->Reserved - 1];
    // Counted from the offset of DevicePath, so padding at the end of the structure is left out;
    // the 1 is for the terminator.
    const auto needed = static_cast<DWORD> (offsetof (SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + entry.devicePath.size() + 1);
    if (requiredSize != nullptr)
        *requiredSize = needed;
    if (device != nullptr)
    {
        if (device->cbSize != sizeof (SP_DEVINFO_DATA))
            return 0;
        device->ClassGuid = entry.classGuid;
        // Carries the position over, so that SetupDiGetDeviceRegistryPropertyA can find the entry
        // from the device data alone.
        device->DevInst = static_cast<DWORD> (data->Reserved);
        device->Reserved = data->Reserved;
    }
    if (detail == nullptr || detailSize < needed)
    {
        SetLastError (ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Looked at only now, as detail may be null or too short before the test above.
    if (detail->cbSize != deviceInterfaceDetailHeaderSize)
        return 0;
    std::memcpy (detail->DevicePath, entry.devicePath.c_str(), entry.devicePath.size() + 1);
    return 1;
}

BOOL SetupDiOpenDeviceInterfaceA (HDEVINFO set, const char* devicePath, DWORD, SP_DEVICE_INTERFACE_DATA* data)
{
    if (! validSet (set) || devicePath == nullptr)
        return 0;
    namespace di = platform::deviceinterface;
    if (di::checkFolder (di::directory()).refused())
    {
        SetLastError (ERROR_ACCESS_DENIED);
        return 0;
    }
    const auto location = di::parseEnumeratedPath (devicePath);
    GUID classGuid {};
    // The order matters: location must hold a value before its parts are used. guidFromString also
    // fills classGuid for the new entry.
    if (! location || ! platform::guidFromString (location->classGuid.c_str(), classGuid) || ! isSocket (di::socketPath (*location).string()))
    {
        SetLastError (ERROR_NO_SUCH_DEVICE_INTERFACE);
        return 0;
    }
    // Appends on each call, so opening one path twice gives two entries.
    set->interfaces.push_back ({ location->instance, location->interfaceName, di::enumeratedPath (*location), di::instanceFolder (*location).string(), classGuid });
    if (data != nullptr)
    {
        data->InterfaceClassGuid = classGuid;
        data->Flags = 1;
        // The size after appending is the new entry's position plus one, the same form that
        // enumeration hands out.
        data->Reserved = set->interfaces.size();
    }
    return 1;
}

// Two properties are offered, each read from a text file in the instance folder at the time of the
// call. The device data must come from SetupDiGetDeviceInterfaceDetailA, which sets Reserved.
BOOL SetupDiGetDeviceRegistryPropertyA (HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* type, BYTE* buffer, DWORD size, DWORD* requiredSize)
{
    if (! validSet (set) || device == nullptr || device->Reserved == 0 || device->Reserved > set->interfaces.size())
        return 0;
    const char* file = property == SPDRP_DEVICEDESC ? "description" : property == SPDRP_SERVICE ? "service"
                                                                                                : nullptr;
    if (file == nullptr)
        return 0;
    bool found = false;
    const auto text = readTextFile (set->interfaces[device->Reserved - 1].folder + "/" + file, found);
    if (! found)
        return 0;
    // Includes the terminator: a description of 4 characters needs 5 bytes.
    const auto needed = static_cast<DWORD> (text.size() + 1);
    if (requiredSize != nullptr)
        *requiredSize = needed;
    if (type != nullptr)
        *type = 1; // REG_SZ
    // Size and type are set by now, so a call without a buffer learns both although it returns 0.
    if (buffer == nullptr || size < needed)
        return 0;
    std::memcpy (buffer, text.c_str(), needed);
    return 1;
}

// Frees the set with its entries; positions taken from it mean nothing afterwards.
BOOL SetupDiDestroyDeviceInfoList (HDEVINFO set)
{
    if (! validSet (set))
        return 0;
    delete set;
    return 1;
}
