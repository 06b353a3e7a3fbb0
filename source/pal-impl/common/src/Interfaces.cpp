/*
 * Supplies the default behaviour of the client-facing interfaces. The notification callbacks do
 * nothing, so a client overrides just those it wants, while the two USB questions have real
 * default answers that decide what gets used.
 */
#include "Pal/Device.h"
#include "Pal/DeviceDelegate.h"
#include "Pal/System.h"
#include "Pal/SystemDelegate.h"

#include <unordered_set>

namespace Pal
{
    System::System() = default;
    // Copying transfers nothing: the constructor ignores its source and assignment leaves the
    // target as it was. The other three interfaces here do the same.
    System::System (const System&) {}
    System& System::operator= (const System&)
    {
        return *this;
    }
    System::~System() {}

    Device::Device() = default;
    Device::Device (const Device&) {}
    Device& Device::operator= (const Device&)
    {
        return *this;
    }
    Device::~Device() {}

    DeviceDelegate::DeviceDelegate() = default;
    DeviceDelegate::DeviceDelegate (const DeviceDelegate&) {}
    DeviceDelegate& DeviceDelegate::operator= (const DeviceDelegate&)
    {
        return *this;
    }
    DeviceDelegate::~DeviceDelegate() {}

    void DeviceDelegate::mount() {}
    void DeviceDelegate::unmount() {}
    void DeviceDelegate::firmwareProgress (unsigned, FirmwareOperation) {}
    void DeviceDelegate::sampleRateChanged() {}
    void DeviceDelegate::clockSourceChanged() {}
    void DeviceDelegate::clockLockChanged() {}
    void DeviceDelegate::bufferSizeChanged() {}
    void DeviceDelegate::userDcpReceived (unsigned) {}

    SystemDelegate::SystemDelegate() = default;
    SystemDelegate::SystemDelegate (const SystemDelegate&) {}
    SystemDelegate& SystemDelegate::operator= (const SystemDelegate&)
    {
        return *this;
    }
    SystemDelegate::~SystemDelegate() {}

    void SystemDelegate::deviceAdded (std::shared_ptr<Device>) {}
    void SystemDelegate::deviceRemoved (std::shared_ptr<Device>) {}

    // SystemImpl::initialise asks this once; an override returning false means no USB transport
    // manager is created, leaving the kernel driver's.
    bool SystemDelegate::supportsUsb()
    {
        return true;
    }

    namespace
    {
        const std::unordered_set<unsigned>& builtInProductIds()
        {
            // Built once on first use; the initialisation of a local static is guarded.
            static const std::unordered_set<unsigned> ids = [] {
                std::unordered_set<unsigned> set { 0x8002, 0x8004, 0x8006, 0x8008, 0x800A, 0x800C, 0x800E, 0x8012, 0x8014, 0x8016, 0x801C };
                // Adds 0x8200 to 0x8209, and the next loop 0x8210 to 0x8215; both upper bounds are
                // exclusive.
                for (unsigned id = 0x8200; id < 0x8200 + 10; ++id)
                    set.insert (id);
                for (unsigned id = 0x8210; id < 0x8210 + 6; ++id)
                    set.insert (id);
                return set;
            }();
            return ids;
        }
    } // namespace

    // Accepts a listed id or one whose bits 8 to 15 are 0x82: 0x82FF passes by the second test,
    // while 0x8010 is not listed, gives 0x80 and is refused.
    bool SystemDelegate::supportsUsbDevice (unsigned productId)
    {
        return builtInProductIds().count (productId) != 0 || ((productId >> 8) & 0xFF) == 0x82;
    }
} // namespace Pal
