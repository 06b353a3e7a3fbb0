/*
 * Keeps track of connected devices and tells listeners about them. Platform threads add and remove
 * entries in a mutex-guarded map, while the ready list, the refused products and the listener
 * calls belong to one worker. A device travels from deviceAdded into the map, then through its
 * ready callback and the gate to a worker task that announces it. Removals and listener changes
 * wait for their task, whereas announcements are only queued. The public Ada methods forward to
 * this registry, and waitForDevice builds on an ordinary listener.
 */
#include "ada/AdaImplementation.h"
#include "ada/TavikDevice.h"
#include "ada/TavikDeviceStrategyFactory.h"

#include "ReleaseOffWorker.h"

#include <chrono>
#include <future>
#include <stdexcept>

namespace ada
{
std::shared_ptr<Ada::Implementation> Ada::Implementation::create (std::unique_ptr<DeviceSupport> support)
{
    auto registry = detail::shareReleasedOffWorker (new Implementation (std::move (support)));

    const std::lock_guard lock (registry->gate->mutex);
    registry->gate->registry = registry.get();
    return registry;
}

Ada::Implementation::Implementation (std::unique_ptr<DeviceSupport> deviceSupport)
    : support (std::move (deviceSupport))
{
}

Ada::Implementation::~Implementation()
{
    // From here on, tasks that still run change nothing and tell nobody, new platform devices
    // are not taken, and devices that become ready announce nothing.
    shuttingDown = true;

    {
        // Ready callbacks hold this mutex while they use the registry, so taking it waits for one
        // already inside; later ones find null.
        const std::lock_guard lock (gate->mutex);
        gate->registry = nullptr;
    }

    decltype (platformDevices) entries;
    {
        const std::lock_guard lock (platformDevicesMutex);
        // The entries are swapped out so that the devices are destroyed after the mutex is
        // released.
        entries.swap (platformDevices);
    }

    // The ready list belongs to the worker: take it there.
    std::vector<std::shared_ptr<Device::Implementation>> ready;

    try
    {
        ready = worker.post ([this] { return std::exchange (readyDevices, {}); })
                    .get();
    }
    catch (...)
    {
    }

    // Devices whose last reference these were are destroyed here: each detaches from its
    // platform device and stops its worker.
    entries.clear();
    ready.clear();

    if (system != nullptr)
    {
        // A removal reported from here on finds the map empty and returns quietly, because
        // shuttingDown is set.
        system->shutdown();
        system.reset();
    }

    // Kept until the system is gone, because supportsUsbDevice uses it without a null check.
    support.reset();

    // The worker is stopped by its own destruction next, dropping what is still queued.
}

void Ada::Implementation::start (const SystemFactory& makeSystem)
{
    system = makeSystem (this);
}

template <typename Task>
void Ada::Implementation::runOnWorker (Task&& task)
{
    if (worker.isRunningOnWorker())
    {
        // Waiting would wait for ourselves; a listener that breaks the rule gets it run in place.
        try
        {
            // Exceptions are swallowed to match the queued path, where wait() leaves them in the
            // future.
            task();
        }
        catch (...)
        {
        }
        return;
    }

    // wait(), not get(): a listener's exception ends its task and goes no further.
    worker.post (std::forward<Task> (task)).wait();
}

bool Ada::Implementation::supportsUsb()
{
    return true;
}

bool Ada::Implementation::supportsUsbDevice (unsigned productId)
{
    if (support->isProductSupported (productId))
        return true;

    // Posted without waiting, so the platform thread gets its answer without being held up by
    // listeners.
    if (! shuttingDown)
        worker.post ([this, productId] {
            if (shuttingDown)
                return;

            // The set keeps a product once for listeners added later, while current listeners are
            // called for every report.
            unsupportedProductIds.insert (productId);
            listeners.call (&Listener::unsupportedDeviceConnected, productId);
        });

    return false;
}

void Ada::Implementation::deviceAdded (std::shared_ptr<Pal::Device> platformDevice)
{
    // Taken before platformDevice is moved from below, when get() would give null.
    auto* const key = platformDevice.get();

    {
        // A platform device already taken keeps its device: a second one would replace the
        // first as the platform device's delegate.
        const std::lock_guard lock (platformDevicesMutex);

        if (shuttingDown || platformDevices.contains (key))
            return;
    }

    auto device = TavikDevice::create (std::move (platformDevice), std::make_unique<DefaultTavikDeviceStrategyFactory>());
    Device handle (device);

    // The weak pointer keeps the device from owning itself through its own callback. The shared
    // gate keeps the mutex alive even after the registry is gone.
    device->setReadyCallback ([gate = gate, key, weak = std::weak_ptr<Device::Implementation> (device)] {
        const std::lock_guard lock (gate->mutex);

        if (gate->registry != nullptr)
            gate->registry->announcePlatformDevice (key, weak);
    });

    const std::lock_guard lock (platformDevicesMutex);

    // Checked again because shutdown may have begun while the device was being created without the
    // lock.
    if (! shuttingDown)
        platformDevices.try_emplace (key, PlatformEntry { std::move (handle), std::move (device) });
}

void Ada::Implementation::deviceRemoved (std::shared_ptr<Pal::Device> platformDevice)
{
    // The extracted node keeps the entry alive past the lock, so the device is not destroyed while
    // the mutex is held.
    decltype (platformDevices)::node_type entry;

    {
        const std::lock_guard lock (platformDevicesMutex);
        entry = platformDevices.extract (platformDevice.get());

        if (entry.empty())
        {
            if (shuttingDown)
                return;

            throw std::out_of_range ("removal of a platform device that was never added");
        }
    }

    postRemovalAndWait (entry.mapped().handle, std::move (entry.mapped().device));
}

void Ada::Implementation::announcePlatformDevice (Pal::Device* key, std::weak_ptr<Device::Implementation> ready)
{
    // Queued because the ready list belongs to the worker, and so that listeners do not run under
    // the gate's mutex held by the caller.
    worker.post ([this, key, ready = std::move (ready)] {
        if (shuttingDown)
            return;

        std::shared_ptr<Device::Implementation> device;

        {
            const std::lock_guard lock (platformDevicesMutex);
            // When owner_before is false in both directions, the two pointers share one control
            // block. This also works on an expired weak pointer, where comparing addresses could
            // match a newer device.
            const auto found = platformDevices.find (key);

            // Removed meanwhile, or the address now belongs to another device.
            if (found == platformDevices.end() || found->second.device.owner_before (ready) || ready.owner_before (found->second.device))
                return;

            device = found->second.device;
        }

        announce (std::move (device));
    });
}

void Ada::Implementation::announce (std::shared_ptr<Device::Implementation> device)
{
    // A device added twice is listed and announced once.
    if (std::find (readyDevices.begin(), readyDevices.end(), device) != readyDevices.end())
        return;

    readyDevices.push_back (device);
    const Device handle (device);
    listeners.call (&Listener::deviceConnected, handle);
}

void Ada::Implementation::addDevice (std::shared_ptr<Device::Implementation> device)
{
    worker.post ([this, device = std::move (device)]() mutable {
        if (! shuttingDown)
            announce (std::move (device));
    });
}

void Ada::Implementation::removeDevice (const Device& device)
{
    postRemovalAndWait (device, nullptr);
}

void Ada::Implementation::postRemovalAndWait (const Device& handle, std::shared_ptr<Device::Implementation> owned)
{
    // The id is copied into the task, and owned carries the map's reference, or null when
    // removeDevice is the caller.
    runOnWorker ([this, id = handle.getId(), owned = std::move (owned)]() mutable {
        std::vector<std::shared_ptr<Device::Implementation>> removed;

        if (! shuttingDown)
        {
            // Compacts the list in place and keeps its order. With A, B, C and B to remove, B
            // moves to removed, C moves into the second slot and the third is erased. A device
            // that never became ready matches nothing, so no listener is told.
            auto keep = readyDevices.begin();

            for (auto& device : readyDevices)
            {
                if (Device::identityOf (device.get()) == id)
                    removed.push_back (std::move (device));
                else
                    *keep++ = std::move (device);
            }

            readyDevices.erase (keep, readyDevices.end());

            for (const auto& device : removed)
            {
                const Device gone (device);
                listeners.call (&Listener::deviceDisconnected, gone);
            }
        }

        // Released here, after the listeners have heard, so a device whose last references
        // these were is destroyed on this worker before the removal returns.
        removed.clear();
        owned.reset();
    });
}

void Ada::Implementation::addListener (Listener* listener)
{
    // Registration and replay form one worker task, so no other task can announce a device between
    // them.
    runOnWorker ([this, listener] {
        if (shuttingDown)
            return;

        listeners.add (listener);

        // A copy, because a callback may call removeDevice, which runs in place on the worker and
        // would change the list during the loop.
        const auto ready = readyDevices;
        for (const auto& device : ready)
            listener->deviceConnected (Device (device));

        const auto refused = unsupportedProductIds;
        for (const auto productId : refused)
            listener->unsupportedDeviceConnected (productId);
    });
}

void Ada::Implementation::removeListener (Listener* listener)
{
    // Once this returns on another thread, no call to the listener is in progress, so it may be
    // destroyed.
    runOnWorker ([this, listener] { listeners.remove (listener); });
}

//==============================================================================
std::shared_ptr<Ada> Ada::create (std::unique_ptr<DeviceSupport> support, const SystemFactory& makeSystem)
{
    auto registry = Implementation::create (std::move (support));
    // Started only after the gate points at the registry, since devices may be reported as soon as
    // the system exists.
    registry->start (makeSystem);
    return std::shared_ptr<Ada> (new Ada (std::move (registry)));
}

Ada::Ada (std::shared_ptr<Implementation> registry)
    : implementation (std::move (registry))
{
}

Ada::~Ada() = default;

void Ada::addListener (Listener* listener)
{
    implementation->addListener (listener);
}

void Ada::removeListener (Listener* listener)
{
    implementation->removeListener (listener);
}

void Ada::addDevice (std::unique_ptr<Device::Implementation> device)
{
    implementation->addDevice (detail::shareReleasedOffWorker (device.release()));
}

void Ada::removeDevice (const Device& device)
{
    implementation->removeDevice (device);
}

std::optional<Device> Ada::waitForDevice (std::function<bool (const Device&)> predicate, int timeoutSeconds)
{
    std::promise<std::optional<Device>> found;
    auto result = found.get_future();
    // A second set_value on the promise would throw, so later matches are ignored.
    bool fulfilled = false; // only touched on the registry's worker

    // Declared after the promise and the flag, so it is destroyed first; its destructor waits for
    // removal, and the callback cannot touch dead locals. Devices already ready are replayed
    // during construction, so even a timeout of 0 can find one.
    Discovery discovery (*this, [&] (const Device& device) {
        if (! fulfilled && predicate (device))
        {
            fulfilled = true;
            found.set_value (device);
        } });

    if (timeoutSeconds > 0)
        result.wait_until (std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds));

    if (result.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
        return result.get();

    return std::nullopt;
}

Ada::Discovery::Discovery (Ada& owner, std::function<void (const Device&)> function)
    : registry (owner)
    , onDevice (std::move (function))
{
    // Comes last because deviceConnected may be called before addListener returns, and onDevice
    // must be set by then.
    registry.addListener (this);
}

Ada::Discovery::~Discovery()
{
    registry.removeListener (this);
}

void Ada::Discovery::deviceConnected (const Device& device)
{
    onDevice (device);
}
} // namespace ada
