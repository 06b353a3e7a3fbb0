#pragma once

// Shared fixtures of the ASIO tests: a temporary environment (device folder, registry file,
// record files), the two driver builds, a loaded driver module and a driver object.
#include <emulator/audio/AudioInterface.h>
#include <platform/Asio.h>
#include <testing/Eventually.h>

#include <catch2/catch.hpp>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace asio_test
{
namespace fs = std::filesystem;

struct DriverBuild
{
    const char* label;
    const char* modulePath;
    GUID classId;
    const char* interfaceClass;
    const char* driverName;
    const char* moduleName; // as registration names it
};

inline const DriverBuild pcieBuild {
    "Thunderbolt",
    KESTRANE_PCIE_MODULE,
    { 0x429A7462, 0xF176, 0x411E, { 0x8D, 0xA9, 0xAE, 0x6C, 0x0A, 0x25, 0x80, 0x98 } },
    emulator::audio::thunderboltInterfaceClass,
    "Kestrane Thunderbolt ASIO",
    "KestranePCIeAsio64.dll"
};

inline const DriverBuild usbBuild {
    "USB",
    KESTRANE_USB_MODULE,
    { 0xAC4D0455, 0x50D7, 0x4498, { 0xB3, 0xCD, 0x9A, 0x41, 0xD1, 0x30, 0xB7, 0x59 } },
    emulator::audio::usbInterfaceClass,
    "Kestrane USB ASIO",
    "KestraneUSBAsio64.dll"
};

inline const DriverBuild& otherBuild (const DriverBuild& build)
{
    return &build == &pcieBuild ? usbBuild : pcieBuild;
}

inline std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary folder that the driver and the emulator find through the environment.
class TestEnvironment
{
public:
    TestEnvironment()
    {
        std::string pattern = (fs::temp_directory_path() / "asio-test-XXXXXX").string();
        REQUIRE (::mkdtemp (pattern.data()) != nullptr);
        root = pattern;
        ::setenv ("KESTRANE_DEVICE_DIR", (root / "devices").c_str(), 1);
        ::setenv ("KESTRANE_REGISTRY_FILE", registryFile().c_str(), 1);
        ::setenv ("KESTRANE_MESSAGE_BOX_RECORD", (root / "message-boxes").c_str(), 1);
        ::setenv ("KESTRANE_SHELL_RECORD", (root / "shell-launches").c_str(), 1);
    }

    ~TestEnvironment()
    {
        for (const char* name : { "KESTRANE_DEVICE_DIR", "KESTRANE_REGISTRY_FILE", "KESTRANE_MESSAGE_BOX_RECORD", "KESTRANE_SHELL_RECORD" })
            ::unsetenv (name);
        std::error_code ignored;
        fs::permissions (registryFile(), fs::perms::owner_all, ignored);
        fs::remove_all (root, ignored);
    }

    const fs::path& folder() const
    {
        return root;
    }
    fs::path registryFile() const
    {
        return root / "registry";
    }
    std::string messageBoxes() const
    {
        return readFile (root / "message-boxes");
    }
    std::string shellLaunches() const
    {
        return readFile (root / "shell-launches");
    }

private:
    fs::path root;
};

// How many threads the process has.
inline std::size_t threadCount()
{
    std::error_code error;
    return static_cast<std::size_t> (std::distance (fs::directory_iterator ("/proc/self/task", error), fs::directory_iterator {}));
}

// A driver module loaded from its file, with its exports. Declared before what uses the
// module, so that it is unloaded last.
class LoadedModule
{
public:
    explicit LoadedModule (const std::string& path)
        : threadsBefore (threadCount())
    {
        handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        INFO ((handle == nullptr ? ::dlerror() : path.c_str()));
        REQUIRE (handle != nullptr);
        getClassObject = symbol<DllGetClassObjectFn> ("DllGetClassObject");
        canUnloadNow = symbol<DllCanUnloadNowFn> ("DllCanUnloadNow");
        registerServer = symbol<DllRegisterServerFn> ("DllRegisterServer");
        unregisterServer = symbol<DllUnregisterServerFn> ("DllUnregisterServer");
    }

    // Unloads the module once its objects are gone and every thread started since it was
    // loaded has ended: a driver's thread may still be on its way out of the module's code
    // after the object it served has gone. A module that stays busy is left loaded.
    ~LoadedModule()
    {
        const bool idle = testing::eventually ([this] { return canUnloadNow() == S_OK && threadCount() <= threadsBefore; });
        if (idle)
            ::dlclose (handle);
        else
            FAIL_CHECK ("the driver module still has objects or threads: left loaded");
    }

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;

private:
    const std::size_t threadsBefore;

    template <typename Function>
    Function symbol (const char* name)
    {
        auto* address = reinterpret_cast<Function> (::dlsym (handle, name));
        INFO (name);
        REQUIRE (address != nullptr);
        return address;
    }

    void* handle = nullptr;
};

struct Releaser
{
    void operator() (IUnknown* object) const
    {
        object->Release();
    }
};

template <typename Interface>
using ComPtr = std::unique_ptr<Interface, Releaser>;

inline ComPtr<IClassFactory> classFactory (LoadedModule& module, const DriverBuild& build)
{
    IClassFactory* factory = nullptr;
    REQUIRE (module.getClassObject (build.classId, IID_IClassFactory, reinterpret_cast<void**> (&factory)) == S_OK);
    return ComPtr<IClassFactory> (factory);
}

inline ComPtr<IASIO> createDriver (LoadedModule& module, const DriverBuild& build)
{
    auto factory = classFactory (module, build);
    IASIO* driver = nullptr;
    REQUIRE (factory->CreateInstance (nullptr, build.classId, reinterpret_cast<void**> (&driver)) == S_OK);
    return ComPtr<IASIO> (driver);
}

} // namespace asio_test

// Runs the test case once for each driver build.
#define ASIO_EACH_BUILD() (*GENERATE (as<const asio_test::DriverBuild*> {}, &asio_test::pcieBuild, &asio_test::usbBuild))
