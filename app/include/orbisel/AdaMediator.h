#pragma once

#include "orbisel/DeviceMediator.h"
#include "orbisel/Model.h"
#include "orbisel/VirtualDevice.h"

#include <ada/Ada.h>
#include <tavik/KeptSegments.h>

#include <memory>
#include <set>
#include <string>

namespace orbisel
{
/** The USB products the application drives: the Orbisel One (0x8216) and Two (0x8217). */
class OrbiselDeviceSupport : public ada::DeviceSupport
{
public:
    bool isProductSupported (unsigned productId) override;

    static const std::set<unsigned>& getSupportedProductIds();
};

/** The application's one entry into the device library: creates the registry, hears its
    arrivals and removals on the registry's worker, and hands each to the message thread, where
    the first supported device is attached to the Model through the device mediator. One device
    at a time: a device that arrives while another is attached is ignored until it is announced
    again.

    Made and destroyed by the application on the message thread; creating it waits for the
    devices already present to be ready. */
class AdaMediator : private ada::Ada::Listener
{
public:
    AdaMediator();
    ~AdaMediator() override;

    AdaMediator (const AdaMediator&) = delete;
    AdaMediator& operator= (const AdaMediator&) = delete;

    /** Points this mediator and its device mediator at the application's Model. Call once,
        before the message loop hands over the first device. */
    void setModel (const Model& model);

    /** The registry, for connecting a simulated device and waiting for devices. */
    ada::Ada& getRegistry() noexcept
    {
        return *registry;
    }
    DeviceMediator& getDeviceMediator() noexcept
    {
        return deviceMediator;
    }

    /** The device attached to the Model, or nothing. */
    OrbiselDevice* getCurrentDevice() noexcept
    {
        return deviceMediator.getDevice();
    }

    /** Hands a new simulated device to the registry, which announces it like a device that
        has just become ready (it is attached when no other device is). Blocks the caller until
        the registry has announced it, at most 3 seconds; the attachment itself follows on the
        message thread. */
    void connectVirtualDevice (const VirtualDeviceConfig& config);

    /** Removes the attached device from the registry when it is a simulated one, and waits
        until the removal has been announced; a real device is left alone. */
    void disconnectVirtualDevice();

    /** How long connectVirtualDevice waits for the announcement. */
    static constexpr int virtualDeviceTimeoutSeconds = 3;

    /** A device predicate: whether the device's serial number is this one (false when it
        cannot be read). Runs wherever the caller runs it; it waits for the device. */
    struct matchesSerialNumber
    {
        std::string serialNumber;
        bool operator() (const ada::Device& device) const;
    };

private:
    void deviceConnected (const ada::Device& device) override;
    void deviceDisconnected (const ada::Device& device) override;
    void unsupportedDeviceConnected (unsigned) override
    {
    }

    void attach (const ada::Device& device);
    void detach (const ada::Device& device);

    /** Rewrites of device segments are kept in the application's file (KeptSegmentContents)
        from before the first device is mounted until the registry has gone. */
    struct SegmentKeeperInUse
    {
        SegmentKeeperInUse();
        ~SegmentKeeperInUse();

        SegmentKeeperInUse (const SegmentKeeperInUse&) = delete;
        SegmentKeeperInUse& operator= (const SegmentKeeperInUse&) = delete;

        std::shared_ptr<tavik::SegmentKeeper> before;
    };

    SegmentKeeperInUse segmentKeeper;
    std::shared_ptr<ada::Ada> registry;
    Model model;
    DeviceMediator deviceMediator;
    // Hand-overs posted to the message thread run only while this lives.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace orbisel
