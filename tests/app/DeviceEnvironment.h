#pragma once

#include "TemporaryFolder.h"

#include <testing/ScopedEnvironment.h>
#include <testing/UniqueFolder.h>

namespace apptest
{
/** The environment the device road reads, each test on its own: a device-interface directory
    (KESTRANE_DEVICE_DIR, where the emulator programs a test starts serve) and a home folder for
    the settings files (HOME). Both folders go with it. Declare it before the emulators and the
    registry, so that they end first. */
struct DeviceEnvironment
{
    explicit DeviceEnvironment (const char* directoryPrefix = "kdev-app")
        : deviceDirectory (testing::makeUniqueFolder (directoryPrefix, juce::File ("/tmp")))
        , devices ("KESTRANE_DEVICE_DIR", deviceDirectory.getFullPathName())
        , home ("HOME", homeFolder.getFile().getFullPathName())
    {
        // Socket paths are limited to 107 bytes: the directory stays short (under /tmp).
    }

    ~DeviceEnvironment()
    {
        deviceDirectory.deleteRecursively();
    }

    DeviceEnvironment (const DeviceEnvironment&) = delete;
    DeviceEnvironment& operator= (const DeviceEnvironment&) = delete;

    juce::File deviceDirectory;
    testing::ScopedEnvironment devices;
    TemporaryFolder homeFolder;
    testing::ScopedEnvironment home;
};
} // namespace apptest
