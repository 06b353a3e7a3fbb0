#pragma once

#include "ada/Device.h"

#include <functional>
#include <memory>
#include <optional>

namespace Pal
{
class System;
class SystemDelegate;
} // namespace Pal

// The device library: discovery, the device registry, device handles and strategies.
namespace ada
{
/** Says which USB products the application drives. Asked on platform threads: the answer must
    not depend on the registry's state. */
class DeviceSupport
{
public:
    virtual ~DeviceSupport() = default;

    virtual bool isProductSupported (unsigned productId) = 0;
};

/** The entry object of the device library: finds devices through the platform library, keeps
    those that are ready and tells its listeners about them.

    Every listener call and every change of the registry's lists runs on the registry's own
    worker, in order. Listener callbacks must not call addListener, removeListener,
    removeDevice or waitForDevice of the same registry: those wait for that worker. */
class Ada
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A device became ready, or was added directly. */
        virtual void deviceConnected (const Device&)
        {
        }

        /** A ready device went away. */
        virtual void deviceDisconnected (const Device&)
        {
        }

        /** The device support refused a USB device with this product id. */
        virtual void unsupportedDeviceConnected (unsigned /*productId*/)
        {
        }
    };

    /** A listener that calls a function for every device that is or becomes ready, for as
        long as it lives. */
    class Discovery : public Listener
    {
    public:
        Discovery (Ada& registry, std::function<void (const Device&)> onDevice);
        ~Discovery() override;

        Discovery (const Discovery&) = delete;
        Discovery& operator= (const Discovery&) = delete;

        void deviceConnected (const Device& device) override;

    private:
        Ada& registry;
        std::function<void (const Device&)> onDevice;
    };

    class Implementation;

    /** Makes the platform system for a delegate; the default is the platform library's. */
    using SystemFactory = std::function<std::shared_ptr<Pal::System> (Pal::SystemDelegate*)>;

    /** Starts discovery and returns once the devices present have been offered and mounted;
        their announcements are queued for the first listeners. Throws when the platform
        system cannot be created. */
    static std::shared_ptr<Ada> create (std::unique_ptr<DeviceSupport> support);
    static std::shared_ptr<Ada> create (std::unique_ptr<DeviceSupport> support, const SystemFactory& makeSystem);

    ~Ada();

    Ada (const Ada&) = delete;
    Ada& operator= (const Ada&) = delete;

    /** Registers the listener, then replays to it every ready device and every refused
        product id; returns once that is done. */
    void addListener (Listener* listener);

    /** Removes every registration of the listener; once this returns it is never called again. */
    void removeListener (Listener* listener);

    /** Takes a device that does not come from the platform library (a simulated one); it is
        announced after this returns. */
    void addDevice (std::unique_ptr<Device::Implementation> device);

    /** Takes the device out of the ready list and tells the listeners; returns once done. */
    void removeDevice (const Device& device);

    /** The first ready device that the predicate accepts within the time-out, or none. The
        predicate runs on the registry's worker. */
    std::optional<Device> waitForDevice (std::function<bool (const Device&)> predicate, int timeoutSeconds);

    Implementation& getImplementation() noexcept
    {
        return *implementation;
    }

private:
    explicit Ada (std::shared_ptr<Implementation> implementation);

    std::shared_ptr<Implementation> implementation;
};
} // namespace ada
