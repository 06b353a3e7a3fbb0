#include "platform/SetupApi.h"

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
    std::vector<Interface> interfaces;
};

namespace
{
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
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISSOCK (info.st_mode);
}

bool isFolder (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool validSet (HDEVINFO set)
{
    return set != nullptr && set != INVALID_DEVICE_INFO_SET;
}

void addInterfacesOf (DeviceInfoSetStandIn& set, const GUID& classGuid)
{
    const auto classFolder = platform::deviceInterfaceDirectory() + "/" + guidText (classGuid);
    for (const auto& instance : listFolder (classFolder))
    {
        const auto instanceFolder = classFolder + "/" + instance;
        if (! isFolder (instanceFolder))
            continue;
        for (const auto& name : listFolder (instanceFolder))
            if (isSocket (instanceFolder + "/" + name))
                set.interfaces.push_back ({ instance, name, "\\\\?\\kestrane#" + instance + "#" + guidText (classGuid) + "\\" + name,
                                            instanceFolder, classGuid });
    }
}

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

namespace platform
{
std::string deviceInterfaceDirectory()
{
    if (const char* dir = std::getenv ("KESTRANE_DEVICE_DIR"); dir != nullptr && *dir != 0)
        return dir;
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
        return std::string (runtime) + "/kestrane-devices";
    return "/tmp/kestrane-devices-" + std::to_string (::getuid());
}
} // namespace platform

HDEVINFO SetupDiGetClassDevsA (const GUID* classGuid, const char*, HWND, DWORD flags)
{
    // Only interface enumeration of one class is offered here.
    if (classGuid == nullptr || (flags & DIGCF_DEVICEINTERFACE) == 0)
        return INVALID_DEVICE_INFO_SET;
    auto* set = new (std::nothrow) DeviceInfoSetStandIn;
    if (set == nullptr)
        return INVALID_DEVICE_INFO_SET;
    addInterfacesOf (*set, *classGuid);
    return set;
}

HDEVINFO SetupDiCreateDeviceInfoList (const GUID*, HWND)
{
    auto* set = new (std::nothrow) DeviceInfoSetStandIn;
    return set != nullptr ? set : INVALID_DEVICE_INFO_SET;
}

BOOL SetupDiEnumDeviceInterfaces (HDEVINFO set, SP_DEVINFO_DATA*, const GUID* interfaceClass, DWORD memberIndex,
                                  SP_DEVICE_INTERFACE_DATA* data)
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
            data->Reserved = i + 1;
            return 1;
        }
    }
    return 0;
}

BOOL SetupDiGetDeviceInterfaceDetailA (HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                       DWORD detailSize, DWORD* requiredSize, SP_DEVINFO_DATA* device)
{
    if (! validSet (set) || data == nullptr || data->Reserved == 0 || data->Reserved > set->interfaces.size())
        return 0;
    const auto& entry = set->interfaces[data->Reserved - 1];
    const auto needed = static_cast<DWORD> (offsetof (SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + entry.devicePath.size() + 1);
    if (requiredSize != nullptr)
        *requiredSize = needed;
    if (device != nullptr)
    {
        if (device->cbSize != sizeof (SP_DEVINFO_DATA))
            return 0;
        device->ClassGuid = entry.classGuid;
        device->DevInst = static_cast<DWORD> (data->Reserved);
        device->Reserved = data->Reserved;
    }
    if (detail == nullptr || detailSize < needed)
        return 0;
    if (detail->cbSize != deviceInterfaceDetailHeaderSize)
        return 0;
    std::memcpy (detail->DevicePath, entry.devicePath.c_str(), entry.devicePath.size() + 1);
    return 1;
}

BOOL SetupDiOpenDeviceInterfaceA (HDEVINFO set, const char* devicePath, DWORD, SP_DEVICE_INTERFACE_DATA* data)
{
    if (! validSet (set) || devicePath == nullptr)
        return 0;
    // "\\?\kestrane#<instance>#<{GUID}>\<interface>"
    const std::string path (devicePath);
    const std::string prefix = "\\\\?\\kestrane#";
    if (path.size() <= prefix.size() || path.compare (0, prefix.size(), prefix) != 0)
        return 0;
    const auto hash = path.find ('#', prefix.size());
    const auto slash = path.find ('\\', hash == std::string::npos ? path.size() : hash);
    if (hash == std::string::npos || slash == std::string::npos)
        return 0;
    const auto instance = path.substr (prefix.size(), hash - prefix.size());
    const auto guidPart = path.substr (hash + 1, slash - hash - 1);
    const auto name = path.substr (slash + 1);
    GUID classGuid {};
    if (instance.empty() || name.empty() || ! platform::guidFromString (guidPart.c_str(), classGuid))
        return 0;
    const auto folder = platform::deviceInterfaceDirectory() + "/" + guidText (classGuid) + "/" + instance;
    if (! isSocket (folder + "/" + name))
        return 0;
    set->interfaces.push_back ({ instance, name, "\\\\?\\kestrane#" + instance + "#" + guidText (classGuid) + "\\" + name, folder, classGuid });
    if (data != nullptr)
    {
        data->InterfaceClassGuid = classGuid;
        data->Flags = 1;
        data->Reserved = set->interfaces.size();
    }
    return 1;
}

BOOL SetupDiGetDeviceRegistryPropertyA (HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* type, BYTE* buffer,
                                        DWORD size, DWORD* requiredSize)
{
    if (! validSet (set) || device == nullptr || device->Reserved == 0 || device->Reserved > set->interfaces.size())
        return 0;
    const char* file = property == SPDRP_DEVICEDESC ? "description" : property == SPDRP_SERVICE ? "service" : nullptr;
    if (file == nullptr)
        return 0;
    bool found = false;
    const auto text = readTextFile (set->interfaces[device->Reserved - 1].folder + "/" + file, found);
    if (! found)
        return 0;
    const auto needed = static_cast<DWORD> (text.size() + 1);
    if (requiredSize != nullptr)
        *requiredSize = needed;
    if (type != nullptr)
        *type = 1; // REG_SZ
    if (buffer == nullptr || size < needed)
        return 0;
    std::memcpy (buffer, text.c_str(), needed);
    return 1;
}

BOOL SetupDiDestroyDeviceInfoList (HDEVINFO set)
{
    if (! validSet (set))
        return 0;
    delete set;
    return 1;
}
