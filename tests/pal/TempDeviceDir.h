#pragma once

#include "platform/DeviceInterfacePath.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

// A fresh device-interface directory for one test; KESTRANE_DEVICE_DIR points at it while
// the object lives. Short paths: socket paths are limited to 107 bytes.
class TempDeviceDir
{
public:
    TempDeviceDir()
    {
        std::random_device random;
        for (;;)
        {
            path = std::filesystem::temp_directory_path() / ("kdev-" + std::to_string (random() % 100000000u));
            if (std::filesystem::create_directory (path))
                break;
        }
        // As the library makes it, whatever the umask.
        std::filesystem::permissions (path, std::filesystem::perms::owner_all);
        const char* previousValue = std::getenv (platform::deviceinterface::directoryVariable);
        hadPrevious = previousValue != nullptr;
        if (hadPrevious)
            previous = previousValue;
        ::setenv (platform::deviceinterface::directoryVariable, path.c_str(), 1);
    }

    ~TempDeviceDir()
    {
        if (hadPrevious)
            ::setenv (platform::deviceinterface::directoryVariable, previous.c_str(), 1);
        else
            ::unsetenv (platform::deviceinterface::directoryVariable);
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::filesystem::path path;

private:
    bool hadPrevious = false;
    std::string previous;
};
