// Self-registration of the driver modules in the registry.
#include "AsioTestSupport.h"

#include <platform/Registry.h>

using namespace asio_test;

namespace
{
// A GUID in braces has 38 characters, so 40 bytes leave room for the terminator.
std::string guidText (const GUID& guid)
{
    char text[40] {};
    platform::guidToString (guid, text, sizeof (text));
    return text;
}

// Any failure to open counts as absent, not just a missing key. The handle is closed at once, so
// the check leaves nothing open.
bool keyExists (HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (root, path.c_str(), 0, KEY_READ, &key) != 0)
        return false;
    RegCloseKey (key);
    return true;
}

// Turns failures into texts of their own, so that a failed comparison shows whether the key or
// just the value was missing. A null name reads the key's default value. Text that does not fit
// the 400 bytes also comes back as "<no value>", because the query then returns an error.
std::string value (HKEY root, const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (root, path.c_str(), 0, KEY_READ, &key) != 0)
        return "<no key>";
    char buffer[400] {};
    DWORD size = sizeof (buffer);
    const auto status = RegQueryValueExA (key, name, nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size);
    RegCloseKey (key);
    return status == 0 ? std::string (buffer) : "<no value>";
}

// Creates the key with any missing parents, and ends the test if that fails. The stored size
// includes the terminator: "kept" is written as 5 bytes.
void setValue (HKEY root, const std::string& path, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    REQUIRE (RegCreateKeyExA (root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0);
    REQUIRE (RegSetValueExA (key, name, 0, REG_SZ, reinterpret_cast<const BYTE*> (text.c_str()), static_cast<DWORD> (text.size() + 1)) == 0);
    RegCloseKey (key);
}

// A copy of the module in its own folder, so that it can be registered from there.
fs::path copyModule (const TestEnvironment& environment, const DriverBuild& build, const char* folder)
{
    // The file name stays the same, so two copies differ only in their folder.
    const auto target = environment.folder() / folder / fs::path (build.modulePath).filename();
    fs::create_directories (target.parent_path());
    fs::copy_file (build.modulePath, target, fs::copy_options::overwrite_existing);
    return target;
}
} // namespace

TEST_CASE ("Registration writes the class and the ASIO entry and keeps an up-to-date class untouched")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    TestEnvironment environment;
    // This path is relative to HKEY_CLASSES_ROOT and the next one to HKEY_LOCAL_MACHINE; each must
    // be used with its own root.
    const auto classKey = "CLSID\\" + guidText (build.classId);
    const auto asioKey = std::string ("SOFTWARE\\ASIO\\") + build.driverName;
    // A folder name with capitals: the registered path must name the module as it is.
    const auto first = copyModule (environment, build, "First");

    {
        LoadedModule module (first.string());
        REQUIRE (module.registerServer() == 0);
        CHECK (value (HKEY_CLASSES_ROOT, classKey, nullptr) == build.driverName);
        CHECK (value (HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", nullptr) == first.string());
        // A host loads the module by the path it finds registered.
        LoadedModule (value (HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", nullptr));
        CHECK (value (HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "ThreadingModel") == "Apartment");
        CHECK (value (HKEY_LOCAL_MACHINE, asioKey, "CLSID") == guidText (build.classId));
        CHECK (value (HKEY_LOCAL_MACHINE, asioKey, "Description") == build.driverName);

        // Marks that show which keys the second registration rewrote.
        setValue (HKEY_CLASSES_ROOT, classKey, "Mark", "kept");
        setValue (HKEY_LOCAL_MACHINE, asioKey, "Mark", "stale");

        // The same module at the same path: the class is up to date, so its mark survives, while
        // the ASIO entry is deleted and written anew, which loses its mark but brings the CLSID
        // back.
        REQUIRE (module.registerServer() == 0);
        CHECK (value (HKEY_CLASSES_ROOT, classKey, "Mark") == "kept");
        CHECK (value (HKEY_LOCAL_MACHINE, asioKey, "Mark") == "<no value>");
        CHECK (value (HKEY_LOCAL_MACHINE, asioKey, "CLSID") == guidText (build.classId));
    }

    // Another folder, here one whose name differs only in letter case, is another module.
    const auto second = copyModule (environment, build, "first");
    // "First" and "first" are two folders on a file system that respects case. If registration
    // compared paths without regard to case, it would take the class for up to date and leave the
    // old path in place.
    LoadedModule module (second.string());
    REQUIRE (module.registerServer() == 0);
    // The lost mark shows that the class key was rebuilt as a whole, not just given a new path.
    CHECK (value (HKEY_CLASSES_ROOT, classKey, "Mark") == "<no value>");
    CHECK (value (HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", nullptr) == second.string());
    CHECK (environment.messageBoxes().empty());
}

TEST_CASE ("Unregistration removes whole key trees and succeeds when nothing is registered")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    TestEnvironment environment;
    LoadedModule module (build.modulePath);
    const auto classKey = "CLSID\\" + guidText (build.classId);
    const auto asioKey = std::string ("SOFTWARE\\ASIO\\") + build.driverName;

    // Nothing has been registered in this environment yet, so there is nothing to remove, and that
    // counts as success.
    CHECK (module.unregisterServer() == 0);

    REQUIRE (module.registerServer() == 0);
    // The registry refuses to delete a key that has subkeys, so unregistration has to work up from
    // the deepest one. These extra keys, which registration does not write itself, give it two
    // levels below InprocServer32, a sibling of that key and one level below the ASIO entry.
    setValue (HKEY_CLASSES_ROOT, classKey + "\\InprocServer32\\Nested\\Deeper", "x", "1");
    setValue (HKEY_CLASSES_ROOT, classKey + "\\Other", "x", "1");
    setValue (HKEY_LOCAL_MACHINE, asioKey + "\\Nested", "x", "1");
    // A neighbour under the same parent, to show that the removal stops at the driver's own entry.
    setValue (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Another Driver", "CLSID", "{00000000-0000-0000-0000-000000000000}");

    CHECK (module.unregisterServer() == 0);
    CHECK_FALSE (keyExists (HKEY_CLASSES_ROOT, classKey));
    CHECK_FALSE (keyExists (HKEY_LOCAL_MACHINE, asioKey));
    CHECK (keyExists (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Another Driver"));
    CHECK (environment.messageBoxes().empty());
}

TEST_CASE ("Registration in a read-only registry fails and says so")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    TestEnvironment environment;
    LoadedModule module (build.modulePath);
    setValue (HKEY_LOCAL_MACHINE, "SOFTWARE\\Placeholder", "x", "1"); // the file exists
    // Reading stays possible, so registration gets as far as its first change before it fails.
    fs::permissions (environment.registryFile(), fs::perms::owner_read);

    CHECK (module.registerServer() == -1);
    // The full text is compared, the number included, so a change to the driver's message has to
    // be made here too.
    const std::string registerText = std::string ("Register ") + build.moduleName + " Server failed (-105)";
    // One box is recorded as title, tab, text and newline. Comparing the whole record also proves
    // that no second box appeared.
    CHECK (environment.messageBoxes() == std::string (build.driverName) + "\t" + registerText + "\n");

    // Unregistration has nothing to delete, so it succeeds even here.
    CHECK (module.unregisterServer() == 0);
}
