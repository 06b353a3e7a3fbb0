/*
 * Drives the device registry from both ends: a fake platform library offers, mounts, unmounts and
 * removes devices, while a recording listener notes what the registry announces. Creation passes a
 * system delegate to the platform's factory, which may offer devices before creation returns;
 * later offers use the same delegate. Listeners are called on the registry's worker, so a test
 * either makes a call that waits for that worker or polls with eventually. The closing cases cover
 * destruction, also from a listener and during a mount, and a factory that throws.
 */
#include "DeviceTestSupport.h"

#include "ada/Ada.h"
#include "ada/AdaImplementation.h"

#include <Pal/System.h>
#include <Pal/SystemDelegate.h>

#include <catch2/catch.hpp>

#include <atomic>
#include <future>
#include <set>
#include <sstream>

using testing::eventually;

namespace
{
// Ids outside every model family, so the devices run the generic strategy.
constexpr unsigned supportedA = 0x8301;
constexpr unsigned supportedB = 0x8302;
constexpr unsigned refused = 0x8216;

// Accepts just the two listed ids, so an offer of 0x8216 is turned down and reaches the listeners
// as an unsupported product.
class ListedSupport : public ada::DeviceSupport
{
public:
    bool isProductSupported (unsigned productId) override
    {
        return productId == supportedA || productId == supportedB;
    }
};

class FakeSystem : public Pal::System
{
public:
    void shutdown() override
    {
        ++shutdowns;
    }

    std::atomic<int> shutdowns { 0 };
};

// Gives lower-case digits without a prefix, so 0x8216 becomes "8216", the form the expected events
// use.
std::string hex (unsigned value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

/** Records what it hears, naming devices by their handle ids. */
class RegistryRecorder : public ada::Ada::Listener
{
public:
    // Given a registry, the recorder also checks that it is called on that registry's worker; with
    // null the check is skipped. The pointer does not own the registry, so a recorder never
    // prolongs its life.
    explicit RegistryRecorder (ada::Ada* registry = nullptr)
        : owner (registry)
    {
    }

    void deviceConnected (const ada::Device& device) override
    {
        // record() takes the mutex itself and has released it before the lock below. Locking first
        // would deadlock, as std::mutex is not recursive.
        record ("connected " + std::to_string (device.getId()));
        const std::lock_guard lock (mutex);
        devices.push_back (device);
    }

    void deviceDisconnected (const ada::Device& device) override
    {
        record ("disconnected " + std::to_string (device.getId()));
    }

    void unsupportedDeviceConnected (unsigned productId) override
    {
        record ("unsupported " + hex (productId));
    }

    std::vector<std::string> getEvents() const
    {
        // Copies under the lock, because the worker may append while the test compares.
        const std::lock_guard lock (mutex);
        return events;
    }

    std::optional<ada::Device> getDevice (std::size_t index) const
    {
        const std::lock_guard lock (mutex);
        return index < devices.size() ? std::optional<ada::Device> (devices[index]) : std::nullopt;
    }

    // Latches: one call on a wrong thread sets it for good, so a single check at the end of a test
    // covers the calls before it.
    std::atomic<bool> calledOffWorker { false };

private:
    void record (std::string event)
    {
        if (owner != nullptr && ! owner->getImplementation().getTaskSequencer().isRunningOnWorker())
            calledOffWorker = true;

        const std::lock_guard lock (mutex);
        events.push_back (std::move (event));
    }

    ada::Ada* owner;
    mutable std::mutex mutex;
    std::vector<std::string> events;
    std::vector<ada::Device> devices;
};

/** Plays the platform library: offers, mounts, unmounts and removes fake devices. */
struct Platform
{
    // Null until the factory runs during creation. It is not owned here, so it may be used only
    // while the registry lives.
    Pal::SystemDelegate* delegate = nullptr;
    // Shared, so that a shut-down test can drop this reference and watch through a weak pointer
    // when the registry lets go of its own.
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::vector<std::shared_ptr<testing::FakePalDevice>> present; // offered during creation

    static std::shared_ptr<testing::FakePalDevice> makeDevice (unsigned productId)
    {
        auto device = std::make_shared<testing::FakePalDevice>();
        device->productId = productId;
        return device;
    }

    /** The product check, then the offer, then the mount. */
    bool offer (const std::shared_ptr<testing::FakePalDevice>& device, bool mount = true)
    {
        // The product check alone makes the registry report a refusal; a refused device is never
        // handed over.
        if (! delegate->supportsUsbDevice (device->productId))
            return false;

        // This attaches the delegate that receives the mount, so it has to come first. With mount
        // false the device stays attached but never becomes ready.
        delegate->deviceAdded (device);

        if (mount)
            device->deliver ([] (Pal::DeviceDelegate& d) { d.mount(); });

        return true;
    }

    void remove (const std::shared_ptr<testing::FakePalDevice>& device)
    {
        // The unmount goes through the device's delegate, which is detached once deviceRemoved has
        // returned, so the two steps cannot be swapped.
        device->deliver ([] (Pal::DeviceDelegate& d) { d.unmount(); });
        delegate->deviceRemoved (device);
    }

    ada::Ada::SystemFactory factory()
    {
        // The lambda captures this, so the Platform must still exist when the registry calls the
        // factory.
        return [this] (Pal::SystemDelegate* d) -> std::shared_ptr<Pal::System> {
            // Stored before the loop, because offer() calls through it.
            delegate = d;

            for (const auto& device : present)
                offer (device);

            return system;
        };
    }

    std::shared_ptr<ada::Ada> createRegistry()
    {
        return ada::Ada::create (std::make_unique<ListedSupport>(), factory());
    }
};

/** The handle id of the device implementation attached to a platform device. */
std::uint64_t idOf (const Pal::DeviceDelegate* delegate)
{
    // The cast also gives null for a null delegate, so asking for the id of a detached device
    // stops the test at the check below.
    const auto* device = dynamic_cast<const ada::TavikDevice*> (delegate);
    REQUIRE (device != nullptr);
    return ada::Device::identityOf (static_cast<const ada::Device::Implementation*> (device));
}

// Reads the delegate at the time of the call. Fetch the id while the device is attached, that is,
// before removing it or shutting down.
std::uint64_t idOf (const std::shared_ptr<testing::FakePalDevice>& device)
{
    return idOf (device->getDelegate());
}

std::string connected (const std::shared_ptr<testing::FakePalDevice>& device)
{
    return "connected " + std::to_string (idOf (device));
}
} // namespace

TEST_CASE ("A new listener hears the ready devices in order, then the refused ids", "[registry]")
{
    Platform platform;
    auto first = Platform::makeDevice (supportedA);
    auto second = Platform::makeDevice (supportedB);
    // The refused device sits between the two supported ones, yet its id is expected last. That
    // proves the replay puts ready devices before refusals instead of following the order of
    // offers.
    platform.present = { first, Platform::makeDevice (refused), second };

    auto registry = platform.createRegistry();
    CHECK (platform.delegate->supportsUsb());

    // With equal ids the event comparison below could not notice swapped devices.
    REQUIRE (idOf (first) != idOf (second));

    RegistryRecorder recorder (registry.get());
    // Returns only after the replay has reached the listener, so the events are read next without
    // polling.
    registry->addListener (&recorder);

    CHECK (recorder.getEvents() == std::vector<std::string> { connected (first), connected (second), "unsupported 8216" });
    CHECK_FALSE (recorder.calledOffWorker);

    SECTION ("the handles answer operations")
    {
        auto handle = recorder.getDevice (0);
        REQUIRE (handle.has_value());
        CHECK (handle->getProductId().get().value() == supportedA);
    }

    SECTION ("a refusal is told every time and replayed once")
    {
        // The same id was already refused during creation, but a registered listener hears it
        // again: 3 replayed events + 1 = 4.
        CHECK_FALSE (platform.offer (Platform::makeDevice (refused)));
        CHECK (eventually ([&] { return recorder.getEvents().size() == 4; }));
        CHECK (recorder.getEvents().back() == "unsupported 8216");

        // Two refusals of the same id have happened by now, and a new listener still gets a single
        // unsupported event.
        RegistryRecorder later;
        registry->addListener (&later);
        CHECK (later.getEvents() == std::vector<std::string> { connected (first), connected (second), "unsupported 8216" });
        registry->removeListener (&later);
    }

    SECTION ("removal tells the listeners and releases the device before it returns")
    {
        // Built before the removal, as idOf() needs the delegate that the removal detaches.
        const auto event = "disconnected " + std::to_string (idOf (first));
        platform.remove (first);

        // Read without polling: the listeners must have been told by the time the removal returns.
        CHECK (recorder.getEvents().back() == event);
        CHECK (first->getDelegate() == nullptr);
        // The registry has forgotten the device, so a second removal finds no entry and throws.
        CHECK_THROWS_AS (platform.delegate->deviceRemoved (first), std::out_of_range);
    }

    SECTION ("a listener registered twice is called twice and removed by one call")
    {
        // The second registration brings its own replay: 3 + 3 = 6 events.
        registry->addListener (&recorder);
        CHECK (recorder.getEvents().size() == 6);

        // One refusal now arrives once for each registration: 6 + 2 = 8.
        platform.offer (Platform::makeDevice (refused));
        CHECK (eventually ([&] { return recorder.getEvents().size() == 8; }));

        // This one call must drop both registrations, so the next refusal leaves the count at 8.
        registry->removeListener (&recorder);
        platform.offer (Platform::makeDevice (refused));
        registry->removeListener (&recorder); // a round trip through the worker, after the refusal
        CHECK (recorder.getEvents().size() == 8);
    }

    // The recorder was declared after the registry and is destroyed first, so it has to be taken
    // off before the registry is left with a dangling pointer.
    registry->removeListener (&recorder);
}

TEST_CASE ("A platform device that never became ready", "[registry]")
{
    Platform platform;
    auto registry = platform.createRegistry();
    RegistryRecorder recorder;
    registry->addListener (&recorder);

    auto device = Platform::makeDevice (supportedA);

    // Removed before its mount (a device whose initialisation failed is in the same place):
    // nobody is told, and the device is released.
    REQUIRE (platform.offer (device, false));
    // Shows that the device was attached without a mount, so the null delegate found later is the
    // work of the removal.
    REQUIRE (device->getDelegate() != nullptr);

    platform.delegate->deviceRemoved (device);

    CHECK (device->getDelegate() == nullptr);
    CHECK (recorder.getEvents().empty());

    registry->removeListener (&recorder);
}

TEST_CASE ("Devices added directly are announced on the worker and leave through removeDevice", "[registry]")
{
    Platform platform;
    auto registry = platform.createRegistry();
    RegistryRecorder recorder (registry.get());
    registry->addListener (&recorder);

    // Has a worker of its own, separate from the registry's. The recorder's thread check therefore
    // fails if the announcement runs on the device's worker instead.
    struct Simulated : ada::Device::Implementation
    {
        utils::TaskSequencer worker;
        utils::TaskSequencer& getTaskSequencer() override
        {
            return worker;
        }
    };

    auto simulated = std::make_unique<Simulated>();
    // Taken while the test still owns the object; the next line moves it into the registry.
    const auto id = ada::Device::identityOf (simulated.get());
    registry->addDevice (std::move (simulated));

    // Polled, so the test does not depend on addDevice waiting for the announcement.
    REQUIRE (eventually ([&] { return recorder.getEvents().size() == 1; }));
    CHECK (recorder.getEvents()[0] == "connected " + std::to_string (id));

    auto handle = recorder.getDevice (0).value();

    // A handle of a device that is not ready changes nothing.
    registry->removeDevice (ada::Device (std::weak_ptr<ada::Device::Implementation> {}));
    CHECK (recorder.getEvents().size() == 1);

    registry->removeDevice (handle);
    // Unlike the addition, this is read at once: removeDevice returns after the listeners have
    // been told.
    CHECK (recorder.getEvents().back() == "disconnected " + std::to_string (id));
    // The test's handle outlives the device. An operation on it must then give an error result and
    // not reach for the released implementation.
    CHECK (handle.getProductName().get().error().holds<ada::DeviceDisconnected>());
    CHECK_FALSE (recorder.calledOffWorker);

    registry->removeListener (&recorder);
}

TEST_CASE ("Waiting for a device", "[registry]")
{
    Platform platform;
    auto ready = Platform::makeDevice (supportedA);
    platform.present = { ready };
    auto registry = platform.createRegistry();

    // Kept as a plain number so that the predicate below can turn this device down from another
    // thread.
    const auto readyId = idOf (ready);

    SECTION ("a device already ready is found at once, also with no time-out")
    {
        // GENERATE runs the section once for each value. With 0 there is no time to wait, so the
        // device must be found among those already ready.
        const auto timeout = GENERATE (0, 30);
        auto found = registry->waitForDevice ([] (const ada::Device&) { return true; },
                                              timeout);
        REQUIRE (found.has_value());
        CHECK (found->getId() == readyId);
    }

    SECTION ("no device is accepted")
    {
        // Zero must also end with an empty result, so it cannot mean waiting without limit.
        const auto timeout = GENERATE (0, 1);
        CHECK_FALSE (registry->waitForDevice ([] (const ada::Device&) { return false; },
                                              timeout)
                         .has_value());
    }

    SECTION ("of two devices that become ready while waiting, the first is the result")
    {
        auto first = Platform::makeDevice (supportedB);
        auto second = Platform::makeDevice (supportedB);
        // The predicate rejects the device that is already ready, so the answer has to be one of
        // the two offered below. Those offers may land before or after the wait begins, and the
        // first must win either way.
        auto waiting = std::async (std::launch::async, [&] {
            return registry->waitForDevice ([readyId] (const ada::Device& device) { return device.getId() != readyId; },
                                            30);
        });
        platform.offer (first);
        platform.offer (second);

        auto found = waiting.get();
        REQUIRE (found.has_value());
        CHECK (found->getId() == idOf (first));
    }
}

TEST_CASE ("Shut-down", "[registry]")
{
    Platform platform;
    // Declared before the registry and so destroyed after it, which lets the recorder stay
    // registered through the shut-down.
    RegistryRecorder recorder;
    auto ready = Platform::makeDevice (supportedA);
    platform.present = { ready };
    auto registry = platform.createRegistry();
    // With the Platform's own reference dropped below, this expires once the registry has released
    // the system.
    std::weak_ptr<FakeSystem> system = platform.system;
    platform.system.reset();

    SECTION ("releases the devices and the platform system")
    {
        registry->addListener (&recorder);
        auto handle = recorder.getDevice (0).value();

        // Drops the only reference on the test's thread. The checks below do not poll, so the
        // release must be complete when this returns.
        registry.reset();

        CHECK (ready->getDelegate() == nullptr);
        CHECK (system.expired());
        CHECK (handle.getProductId().get().error().holds<ada::DeviceDisconnected>());
        CHECK (recorder.getEvents().size() == 1); // no disconnection is told
    }

    SECTION ("by a listener dropping the last reference on the registry's worker")
    {
        // Owns the registry it is registered with and gives it up inside the callback, so the
        // registry is destroyed on its own worker, which cannot join itself.
        struct LastHolder : ada::Ada::Listener
        {
            std::shared_ptr<ada::Ada> registry;

            void deviceConnected (const ada::Device&) override
            {
                registry.reset();
            }
        } holder;

        holder.registry = registry;
        // Taken before the reset and without adding a reference: after it the holder's pointer is
        // the only one, and the callback's reset is truly the last.
        auto* const raw = registry.get();
        registry.reset();

        raw->addListener (&holder); // the replay of the ready device lets go of it

        // Polled, as the destruction runs on the worker and may still be going on after
        // addListener has returned.
        CHECK (eventually ([&] { return system.expired() && ready->getDelegate() == nullptr; }));
        CHECK (holder.registry == nullptr);
    }

    SECTION ("with a device half-way through mounting")
    {
        auto mounting = Platform::makeDevice (supportedB);
        std::promise<void> release;
        auto released = release.get_future().share();
        std::atomic<bool> mountUnderWay { false };
        // Reports that the mount has got this far, then holds it until the test sets the promise.
        mounting->serialNumberGate = [released, &mountUnderWay] {
            mountUnderWay = true;
            released.wait();
        };

        registry->addListener (&recorder);
        // Offered without the mount, which would block this thread at the gate; the mount gets its
        // own thread below.
        REQUIRE (platform.offer (mounting, false));

        // The delegate is called through a pointer of the test's own, so the shut-down must
        // not begin before the mount is inside the device (it would free the delegate first).
        auto* const delegate = mounting->getDelegate();
        auto mount = std::async (std::launch::async, [delegate] { delegate->mount(); });
        REQUIRE (eventually ([&] { return mountUnderWay.load(); }));

        // Needs its own thread too: the reset waits for the mount, and the mount waits for the
        // release that this thread gives. Resetting here would deadlock.
        auto shutDown = std::async (std::launch::async, [&] { registry.reset(); });

        // The registry has let go of the device and the device has detached: it waits for the
        // mount under way before it stops its worker.
        REQUIRE (eventually ([&] { return mounting->getDelegate() == nullptr; }));
        release.set_value();

        // Both threads must have finished before the events and the system are checked.
        mount.get();
        shutDown.get();

        CHECK (recorder.getEvents().size() == 1); // only the replayed ready device
        CHECK (system.expired());
    }
}

TEST_CASE ("A platform system that cannot be made leaves creation by exception, releasing what it offered", "[registry]")
{
    auto offered = Platform::makeDevice (supportedA);

    // Offers a device and only then throws, so creation has an attached device to let go of while
    // it unwinds.
    const auto failing = [&offered] (Pal::SystemDelegate* delegate) -> std::shared_ptr<Pal::System> {
        delegate->deviceAdded (offered);
        throw std::runtime_error ("Error creating transport manager: Unable to create notification Window");
    };

    CHECK_THROWS_WITH (ada::Ada::create (std::make_unique<ListedSupport>(), failing), Catch::Contains ("Unable to create notification Window"));
    CHECK (offered->getDelegate() == nullptr);
}
