// The file-backed registry the drivers register in.
#include "AsioTestSupport.h"

#include <platform/Registry.h>

using namespace asio_test;
namespace err = platform::registry_errors;

namespace
{
HKEY createKey (HKEY root, const char* path)
{
    HKEY key = nullptr;
    REQUIRE (RegCreateKeyExA (root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0);
    return key;
}

LSTATUS setString (HKEY key, const char* name, const std::string& text)
{
    return RegSetValueExA (key, name, 0, REG_SZ, reinterpret_cast<const BYTE*> (text.c_str()), static_cast<DWORD> (text.size() + 1));
}

std::string queryString (HKEY root, const char* path, const char* name, LSTATUS& status)
{
    HKEY key = nullptr;
    status = RegOpenKeyExA (root, path, 0, KEY_READ, &key);
    if (status != 0)
        return {};
    char buffer[64] {};
    DWORD size = sizeof (buffer);
    status = RegQueryValueExA (key, name, nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size);
    RegCloseKey (key);
    return buffer;
}
} // namespace

TEST_CASE ("Registry keys and values are found without regard to case and persist in the file")
{
    TestEnvironment environment;
    HKEY key = createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane\\Drivers");
    REQUIRE (setString (key, "Panel", "panel.exe/--asio") == 0);
    RegCloseKey (key);

    LSTATUS status = 0;
    CHECK (queryString (HKEY_LOCAL_MACHINE, "software\\KESTRANE\\drivers", "PANEL", status) == "panel.exe/--asio");
    CHECK (status == 0);
    CHECK (readFile (environment.registryFile()).find ("Kestrane") != std::string::npos);

    SECTION ("a short buffer gets ERROR_MORE_DATA and the needed size")
    {
        HKEY drivers = nullptr;
        REQUIRE (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane\\Drivers", 0, KEY_READ, &drivers) == 0);
        char small[4] {};
        DWORD size = sizeof (small);
        CHECK (RegQueryValueExA (drivers, "Panel", nullptr, nullptr, reinterpret_cast<BYTE*> (small), &size) == err::moreData);
        CHECK (size == 17);
        RegCloseKey (drivers);
    }

    SECTION ("a key with subkeys cannot be deleted, its leaves can")
    {
        CHECK (RegDeleteKeyA (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane") == err::accessDenied);
        CHECK (RegDeleteKeyA (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane\\Drivers") == 0);
        CHECK (RegDeleteKeyA (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane") == 0);
        queryString (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane", nullptr, status);
        CHECK (status == err::fileNotFound);
    }
}

TEST_CASE ("A registry file that cannot be written or read loses nothing")
{
    TestEnvironment environment;
    HKEY key = createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO");
    RegCloseKey (key);
    const auto before = readFile (environment.registryFile());

    SECTION ("read-only: reads work, every change is refused")
    {
        fs::permissions (environment.registryFile(), fs::perms::owner_read | fs::perms::group_read);
        LSTATUS status = 0;
        queryString (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", "missing", status);
        CHECK (status == err::fileNotFound);
        HKEY created = nullptr;
        CHECK (RegCreateKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr) == err::accessDenied);
        CHECK (RegDeleteKeyA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO") == err::accessDenied);
    }

    SECTION ("damaged: every call fails with ERROR_BADDB and the file stays as it was")
    {
        {
            std::ofstream (environment.registryFile(), std::ios::app) << "garbage line\n";
        }
        const auto damaged = readFile (environment.registryFile());
        HKEY opened = nullptr;
        CHECK (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_READ, &opened) == err::badDatabase);
        CHECK (RegCreateKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) == err::badDatabase);
        CHECK (readFile (environment.registryFile()) == damaged);
    }
}
