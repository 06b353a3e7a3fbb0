#pragma once

// The present device interfaces of one interface class.
#include <platform/Com.h>

#include <cstddef>
#include <cstdint>

namespace asio_driver
{
constexpr std::size_t deviceListTextSize = 260;

struct DeviceListEntry
{
    char devicePath[deviceListTextSize];
    char imagePath[deviceListTextSize];
    char friendlyName[deviceListTextSize];
};

static_assert (sizeof (DeviceListEntry) == 780);

class CDeviceList
{
public:
    static constexpr std::size_t maxEntries = 32;

    explicit CDeviceList (const GUID& interfaceGuid) noexcept;
    virtual ~CDeviceList();

    CDeviceList (const CDeviceList&) = delete;
    CDeviceList& operator= (const CDeviceList&) = delete;

    // Filter for each new entry; every entry is taken.
    virtual bool accept (const DeviceListEntry& entry);
    virtual void onChange();

    // Adds every present interface not yet listed. Stops at maxEntries; a path that does not
    // fit an entry is skipped rather than cut, since a cut path names another device.
    void enumerate();

    std::uint64_t getCount() const noexcept { return entryCount; }
    const char* getDevicePath (std::size_t index) const noexcept { return entries[index]->devicePath; }
    const DeviceListEntry& getEntry (std::size_t index) const noexcept { return *entries[index]; }

private:
    GUID interfaceGuid;
    DeviceListEntry* entries[maxEntries] {};
    std::uint64_t entryCount = 0;
};
} // namespace asio_driver
