#pragma once

#include "ada/Ada.h"
#include "utils/ListenerList.h"
#include "utils/TaskSequencer.h"

#include <Pal/Device.h>
#include <Pal/System.h>
#include <Pal/SystemDelegate.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ada
{
/** The registry behind ada::Ada, and the platform library's system delegate.

    Ownership: every platform device offered and not yet removed is owned by its entry in the
    platform-device map, whether or not it has become ready; the ready list shares ownership of
    the ready ones. A removal hands the entry's reference to the registry's worker, where the
    device is released after the listeners have been told. Nothing holds the registry but
    ada::Ada: its tasks refer to it by plain pointer and its worker stops before it goes. */
class Ada::Implementation : public Pal::SystemDelegate
{
public:
    /** Made in shared ownership, so the last reference may be dropped on any thread (on the
        registry's own worker, the release moves to a thread of its own). */
    static std::shared_ptr<Implementation> create (std::unique_ptr<DeviceSupport> support);

    ~Implementation() override;

    Implementation (const Implementation&) = delete;
    Implementation& operator= (const Implementation&) = delete;

    /** Creates the platform system with this registry as its delegate; called once, right
        after construction. */
    void start (const SystemFactory& makeSystem);

    // Pal::SystemDelegate, called on platform threads.
    void deviceAdded (std::shared_ptr<Pal::Device> device) override;
    void deviceRemoved (std::shared_ptr<Pal::Device> device) override;
    bool supportsUsb() override;
    bool supportsUsbDevice (unsigned productId) override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void addDevice (std::shared_ptr<Device::Implementation> device);
    void removeDevice (const Device& device);

    utils::TaskSequencer& getTaskSequencer() noexcept
    {
        return worker;
    }

private:
    explicit Implementation (std::unique_ptr<DeviceSupport> support);

    struct PlatformEntry
    {
        Device handle;
        std::shared_ptr<Device::Implementation> device;
    };

    /** What a device's ready callback reaches the registry through; closed at shut-down, so a
        device that becomes ready then announces nothing. */
    struct ReadyGate
    {
        std::mutex mutex;
        Implementation* registry = nullptr;
    };

    void announcePlatformDevice (Pal::Device* key, std::weak_ptr<Device::Implementation> device);
    void announce (std::shared_ptr<Device::Implementation> device);
    void postRemovalAndWait (const Device& handle, std::shared_ptr<Device::Implementation> owned);

    /** Posts a task and waits until it has run, without taking its result. */
    template <typename Task>
    void runOnWorker (Task&& task);

    utils::ListenerList<Listener> listeners;
    std::vector<std::shared_ptr<Device::Implementation>> readyDevices;
    std::unordered_set<unsigned> unsupportedProductIds;

    std::mutex platformDevicesMutex; // held only to look up, insert or erase
    std::unordered_map<Pal::Device*, PlatformEntry> platformDevices;

    std::shared_ptr<ReadyGate> gate = std::make_shared<ReadyGate>();
    std::atomic<bool> shuttingDown { false };

    utils::TaskSequencer worker;
    std::unique_ptr<DeviceSupport> support;
    std::shared_ptr<Pal::System> system;
};
} // namespace ada
