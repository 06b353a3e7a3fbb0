/*
 * Writes and removes two registry entries: the COM class under CLSID, which points to the module's
 * file, and the ASIO entry, which names the class id. Registering and unregistering both start
 * with prepare, which turns the loaded module and the class id into text before any key is
 * touched, and both deal with the class before the ASIO entry. Each returns 0 or the first
 * registration_errors code, and nothing is rolled back, so a failure midway leaves the earlier
 * changes in place.
 */
#include "Registration.h"

#include <platform/Module.h>

#include <cstring>
#include <string>
#include <vector>

namespace asio_driver
{
namespace
{
namespace codes = registration_errors;

constexpr DWORD pathCapacity = 360;

// Every key of the subtree below path, depth first, each listed after its descendants.
LSTATUS collectSubkeys (HKEY root, const std::string& path, std::vector<std::string>& keys)
{
    HKEY key = nullptr;
    if (const auto status = RegOpenKeyExA (root, path.c_str(), 0, KEY_ALL_ACCESS, &key); status != 0)
        return status;

    std::vector<std::string> children;
    for (DWORD index = 0;; ++index)
    {
        char name[pathCapacity] {};
        DWORD size = sizeof (name);
        const auto status = RegEnumKeyExA (key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status != 0)
            break;
        children.emplace_back (name, size);
    }
    // The names are collected and the key is closed before descending, so no handle stays open
    // across the recursion.
    RegCloseKey (key);

    for (const auto& child : children)
        if (const auto status = collectSubkeys (root, path + "\\" + child, keys); status != 0)
            return status;
    // Pushed after its children because RegDeleteKeyA refuses a key that still has subkeys:
    // CLSID\X with one child Y yields CLSID\X\Y, then CLSID\X.
    keys.push_back (path);
    return 0;
}

LSTATUS setString (HKEY key, const char* name, const std::string& text)
{
    // The size of a REG_SZ value includes the terminating zero, hence the + 1: "Apartment" is
    // written as 10 bytes. A null name sets the key's default value.
    return RegSetValueExA (key, name, 0, REG_SZ, reinterpret_cast<const BYTE*> (text.c_str()), static_cast<DWORD> (text.size() + 1));
}

bool keyExists (HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (root, path.c_str(), 0, KEY_READ, &key) != 0)
        return false;
    RegCloseKey (key);
    return true;
}

// Steps shared by registration and unregistration: the module's path and the class id text.
// The path is kept as the system gives it: file names here tell letter case apart, so a
// lower-cased path would name no file (a host loads the path it finds registered).
long prepare (const GUID& classId, const char* moduleName, std::string& modulePath, std::string& classText)
{
    const HMODULE module = GetModuleHandleA (moduleName);
    if (module == nullptr)
        return codes::moduleNotLoaded;

    char path[pathCapacity] {};
    if (GetModuleFileNameA (module, path, sizeof (path)) == 0 || path[0] == 0)
        return codes::modulePathNotFound;
    modulePath = path;

    char text[100] {};
    if (! platform::guidToString (classId, text, sizeof (text)))
        return codes::classIdNotText;
    classText = text;
    return 0;
}

// Reads a key's default string value of at most pathCapacity bytes.
bool readDefaultValue (HKEY root, const std::string& path, std::string& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (root, path.c_str(), 0, KEY_READ, &key) != 0)
        return false;
    char buffer[pathCapacity + 1] {};
    DWORD size = pathCapacity;
    DWORD type = 0;
    const auto status = RegQueryValueExA (key, nullptr, nullptr, &type, reinterpret_cast<BYTE*> (buffer), &size);
    RegCloseKey (key);
    if (status != 0 || type != REG_SZ)
        return false;
    // A stored string need not end in a zero, so its length is searched only within the bytes
    // returned. A value longer than pathCapacity has already failed with a status other than 0.
    value.assign (buffer, strnlen (buffer, size));
    return true;
}

// Writes a key's string values; creates the key when missing.
long writeValues (HKEY root, const std::string& path, const std::vector<std::pair<const char*, std::string>>& values)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA (root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return codes::keyNotWritten;
    long result = 0;
    for (const auto& [name, text] : values)
        if (setString (key, name, text) != 0)
        {
            result = codes::valueNotWritten;
            break;
        }
    RegCloseKey (key);
    return result;
}
} // namespace

LSTATUS deleteKeyTree (HKEY root, const char* path)
{
    std::vector<std::string> keys;
    // A missing path fails here with the error from opening it, so registerDriver and
    // unregisterDriver test keyExists first.
    if (const auto status = collectSubkeys (root, path, keys); status != 0)
        return status;
    // The whole list is complete before the first deletion. A failure ends the loop, and the keys
    // deleted up to then stay deleted.
    for (const auto& key : keys)
        if (const auto status = RegDeleteKeyA (root, key.c_str()); status != 0)
            return status;
    return 0;
}

long createKeyIfMissing (HKEY root, const char* path, const char* name)
{
    const std::string full = std::string (path) + "\\" + name;
    if (keyExists (root, full))
        return 0;
    HKEY parent = nullptr;
    // RegCreateKeyExA opens a key that already exists, so this works whether or not path is there,
    // and a missing path is created along with name.
    if (RegCreateKeyExA (root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &parent, nullptr) != 0)
        return -1;
    HKEY created = nullptr;
    const auto status = RegCreateKeyExA (parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created, nullptr);
    RegCloseKey (parent);
    if (status != 0)
        return -1;
    RegCloseKey (created);
    return 0;
}

long registerDriver (const GUID& classId, const char* moduleName, const char* registryName, const char* description, const char* threadingModel)
{
    std::string modulePath, classText;
    if (const auto result = prepare (classId, moduleName, modulePath, classText); result != 0)
        return result;

    const std::string classKey = "CLSID\\" + classText;
    const std::string serverKey = classKey + "\\InprocServer32";

    bool classUpToDate = false;
    if (keyExists (HKEY_CLASSES_ROOT, classKey))
    {
        std::string registeredPath;
        // Only the module path decides: when it matches, the class's description and threading
        // model are not written again. A missing or unreadable server key counts as out of date.
        classUpToDate = readDefaultValue (HKEY_CLASSES_ROOT, serverKey, registeredPath) && registeredPath == modulePath;
        // Removing the whole tree keeps subkeys and values of the old registration from surviving
        // beside the new ones.
        if (! classUpToDate && deleteKeyTree (HKEY_CLASSES_ROOT, classKey.c_str()) != 0)
            return codes::keyNotDeleted;
    }

    if (! classUpToDate)
    {
        if (createKeyIfMissing (HKEY_CLASSES_ROOT, "CLSID", classText.c_str()) != 0)
            return codes::keyNotWritten;
        if (const auto result = writeValues (HKEY_CLASSES_ROOT, classKey, { { nullptr, description } }); result != 0)
            return result;
        if (createKeyIfMissing (HKEY_CLASSES_ROOT, classKey.c_str(), "InprocServer32") != 0)
            return codes::keyNotWritten;
        if (const auto result = writeValues (HKEY_CLASSES_ROOT, serverKey, { { nullptr, modulePath }, { "ThreadingModel", threadingModel } });
            result != 0)
            return result;
    }

    // Unlike the class, this entry is replaced on each call that gets this far, so a changed
    // description reaches it even when the class was up to date.
    const std::string asioKey = std::string ("SOFTWARE\\ASIO\\") + registryName;
    if (! keyExists (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO"))
    {
        if (createKeyIfMissing (HKEY_LOCAL_MACHINE, "SOFTWARE", "ASIO") != 0)
            return codes::keyNotWritten;
    }
    else if (keyExists (HKEY_LOCAL_MACHINE, asioKey) && deleteKeyTree (HKEY_LOCAL_MACHINE, asioKey.c_str()) != 0)
    {
        return codes::keyNotDeleted;
    }

    // The entry's key does not exist at this point; writeValues creates it.
    return writeValues (HKEY_LOCAL_MACHINE, asioKey, { { "CLSID", classText }, { "Description", description } });
}

long unregisterDriver (const GUID& classId, const char* moduleName, const char* registryName)
{
    std::string modulePath, classText;
    if (const auto result = prepare (classId, moduleName, modulePath, classText); result != 0)
        return result;

    const std::string classKey = "CLSID\\" + classText;
    // An absent key is skipped rather than reported, so unregistering a second time also succeeds.
    if (keyExists (HKEY_CLASSES_ROOT, classKey) && deleteKeyTree (HKEY_CLASSES_ROOT, classKey.c_str()) != 0)
        return codes::keyNotDeleted;

    const std::string asioKey = std::string ("SOFTWARE\\ASIO\\") + registryName;
    if (keyExists (HKEY_LOCAL_MACHINE, asioKey) && deleteKeyTree (HKEY_LOCAL_MACHINE, asioKey.c_str()) != 0)
        return codes::keyNotDeleted;
    return 0;
}
} // namespace asio_driver
