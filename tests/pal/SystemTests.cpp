/*
 * Checks the life of the whole system object: creation, sharing, teardown, and how the
 * kernel-driver manager follows driver interfaces as they come and go. A case points the library
 * at a temporary device directory, starts emulators in it and watches a recording delegate. From
 * there, interfaces lead to root drivers, and root drivers to devices offered to the delegate. The
 * delegate is passed as a plain pointer and called from the library's window thread, so it has to
 * outlive the system, and its records are read under its mutex or after a wait.
 */
#include "EmulatorProcess.h"
#include "PalFixture.h"

#include "PalImpl/DiceDriverManagerWin.h"
#include "PalImpl/SystemImpl.h"

#include <catch2/catch.hpp>

#include <fstream>
#include <optional>

using namespace std::chrono_literals;

namespace
{
// Reaches through the public interface to the first manager, which is the kernel-driver one
// whether or not USB is supported. The reference is valid only while the system lives, so callers
// must keep holding the system.
Pal::DiceDriverManagerWin& kernelDriverManager (const std::shared_ptr<Pal::System>& system)
{
    auto impl = std::dynamic_pointer_cast<Pal::SystemImpl> (system);
    REQUIRE (impl != nullptr);
    REQUIRE_FALSE (impl->managers().empty());
    auto* manager = dynamic_cast<Pal::DiceDriverManagerWin*> (impl->managers().front().get());
    REQUIRE (manager != nullptr);
    return *manager;
}

// Fills in the name and device count and leaves the other options at their defaults. The name
// keeps apart several emulators in one directory and decides their order of enumeration.
emulator::Emulator::Options named (const std::string& instance, unsigned devices = 1)
{
    emulator::Emulator::Options options;
    options.instance = instance;
    options.devices = devices;
    return options;
}

// Stops the test on text that is not a GUID, so that no case goes on with an all-zero one.
GUID guidOf (const std::string& text)
{
    GUID guid {};
    REQUIRE (platform::guidFromString (text.c_str(), guid));
    return guid;
}

// Callbacks append to this list on another thread, so its size is read under the delegate's mutex.
std::size_t addedCount (RecordingSystemDelegate& delegate)
{
    std::lock_guard lock (delegate.mutex);
    return delegate.added.size();
}
} // namespace

TEST_CASE ("createSystem: one system while it lives, a new one with the new delegate after release")
{
    struct RemovalThread : RecordingSystemDelegate
    {
        void deviceRemoved (std::shared_ptr<Pal::Device> device) override
        {
            // Stored before the base class records the removal, so the thread id is in place by
            // the time the removal can be seen.
            thread = std::this_thread::get_id();
            RecordingSystemDelegate::deviceRemoved (device);
        }
        std::thread::id thread;
    };

    // Locals are destroyed in reverse order. Declaring the directory, the emulator and the
    // delegates first makes the system created last go before the things it uses.
    TempDeviceDir dir;
    emulator::Emulator emu;
    RemovalThread first;
    RecordingSystemDelegate second;

    auto system = Pal::System::createSystem (&first);
    // The first scan has offered and mounted the device before createSystem returned.
    REQUIRE (addedCount (first) == 1);
    const auto id = first.added.front();
    CHECK (first.delegateOf (id)->events().front() == "mount");

    // While a system lives, a further call returns it and ignores the delegate passed in, so the
    // second delegate is offered nothing.
    auto again = Pal::System::createSystem (&second);
    CHECK (again == system);
    CHECK (addedCount (second) == 0);

    system->shutdown(); // changes nothing observable
    CHECK (kernelDriverManager (system).rootDrivers().size() == 1);

    // Both references have to go before teardown begins. The reset of the last one returns when
    // teardown is done, which is why the checks below need no waiting.
    system.reset();
    again.reset();
    // Released: the client hears its device leave.
    CHECK (first.delegateOf (id)->count ("unmount") == 1);
    CHECK (first.removed == std::vector<std::uint64_t> { id });
    CHECK (first.thread != std::this_thread::get_id()); // on the library's window thread

    // The device is offered anew, this time to the second delegate.
    auto fresh = Pal::System::createSystem (&second);
    CHECK (addedCount (second) == 1);
    CHECK (std::dynamic_pointer_cast<Pal::SystemImpl> (fresh)->delegate() == &second);
}

TEST_CASE ("Concurrent first calls of createSystem give one system", "[threads]")
{
    TempDeviceDir dir;
    emulator::Emulator emu;
    RecordingSystemDelegate delegate;

    // The vector has its final size before the threads start, so the reference each thread
    // captures stays valid and no two threads write the same element.
    std::vector<std::shared_ptr<Pal::System>> systems (4);
    std::vector<std::thread> threads;
    for (auto& s : systems)
        threads.emplace_back ([&s, &delegate] { s = Pal::System::createSystem (&delegate); });
    for (auto& t : threads)
        t.join();

    for (auto& s : systems)
        CHECK (s == systems.front());
    // A second system, even a short-lived one, would have scanned as well and offered the device
    // twice.
    CHECK (addedCount (delegate) == 1);
}

TEST_CASE ("A client without USB support gets the kernel-driver manager only")
{
    TempDeviceDir dir;
    RecordingSystemDelegate delegate;
    // Must be set before createSystem, which decides on the managers while it builds the system.
    delegate.usb = false;
    auto system = Pal::System::createSystem (&delegate);
    CHECK (std::dynamic_pointer_cast<Pal::SystemImpl> (system)->managers().size() == 1);

    RecordingSystemDelegate withUsb;
    // The old system is released first. The assignment alone would call createSystem while that
    // system still lived and get it back with its single manager.
    system.reset();
    system = Pal::System::createSystem (&withUsb);
    CHECK (std::dynamic_pointer_cast<Pal::SystemImpl> (system)->managers().size() == 2);
}

TEST_CASE ("Driver interfaces that arrive and leave after the system was created")
{
    TempDeviceDir dir;
    RecordingSystemDelegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    auto& manager = kernelDriverManager (system);
    CHECK (manager.rootDrivers().empty());

    // An optional lets the sections below stop the emulator and start another at a moment of their
    // choosing.
    std::optional<emulator::Emulator> emu;
    emu.emplace (named ("late", 2));
    REQUIRE (delegate.waitForAdded (2));
    const auto id = delegate.added.front();
    auto recorder = delegate.delegateOf (id);
    REQUIRE (recorder->waitFor ("mount"));
    REQUIRE (manager.rootDrivers().size() == 1);
    const auto firstRoot = manager.rootDrivers().front();

    std::shared_ptr<Pal::Device> kept;
    {
        auto devices = firstRoot->devices();
        kept = devices.front();
    }
    CHECK (kept->getSampleRate() > 0);

    SECTION ("stopped: its devices are unmounted and removed, and a device the client kept fails cleanly")
    {
        emu.reset();
        REQUIRE (delegate.waitForRemoved (id));
        CHECK (recorder->count ("unmount") == 1);
        CHECK (PalFixture::eventually ([&] { return manager.rootDrivers().empty(); }));
        // The device object outlives its driver, but it no longer answers from remembered values:
        // commands and getters alike throw.
        CHECK_THROWS_AS (kept->reset(), std::runtime_error);
        CHECK_THROWS_AS (kept->getSampleRate(), std::runtime_error);
    }

    SECTION ("stopped and started again: a fresh root driver")
    {
        emu.reset();
        REQUIRE (delegate.waitForRemoved (id));
        emu.emplace (named ("late", 1));
        // Offers are counted over the whole test: the two devices from before and the one of the
        // restarted emulator make 3.
        REQUIRE (delegate.waitForAdded (3));
        REQUIRE (PalFixture::eventually ([&] { return manager.rootDrivers().size() == 1; }));
        CHECK (manager.rootDrivers().front() != firstRoot);
        CHECK (manager.rootDrivers().front()->devices().size() == 1);
    }

    SECTION ("an unrelated interface changing rescans and changes nothing")
    {
        emulator::Emulator other (emulator::Emulator::Options { "other", "{00000000-1111-2222-3333-444444444444}", "plain", 1, {} });
        // A fixed pause is used because the expected outcome is that nothing happens, which leaves
        // no event to wait for.
        std::this_thread::sleep_for (200ms); // let the change message be handled, if any came
        CHECK (manager.rootDrivers().size() == 1);
        CHECK (manager.rootDrivers().front() == firstRoot);
        CHECK (addedCount (delegate) == 2);
    }
}

TEST_CASE ("The second interface class is used when the first has none; only a \\pal path counts")
{
    TempDeviceDir dir;
    emulator::Emulator::Options options = named ("second");
    options.classGuid = "{AC4D0455-50D7-4498-B3CD-9A41D130B759}";
    emulator::Emulator emu (options);

    // An interface of the same class without "\pal" in its path, listed before it.
    const auto classGuid = platform::deviceinterface::normaliseGuid (options.classGuid);
    // "a-first" sorts before "second", so a search that simply took the first interface of the
    // class would pick the decoy.
    emulator::Emulator::Options decoy = named ("a-first");
    decoy.classGuid = classGuid;
    emulator::Emulator decoyEmu (decoy);
    // Renaming the socket changes the last part of the enumerated path from "pal" to "control",
    // while the interface remains listed.
    std::filesystem::rename (platform::deviceinterface::socketPath ({ classGuid, "a-first", "pal" }),
                             platform::deviceinterface::socketPath ({ classGuid, "a-first", "control" }));

    const auto guid = guidOf (classGuid);
    HDEVINFO set = SetupDiGetClassDevsA (&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    CHECK (Pal::DiceDriverManagerWin::findPalInterfacePath (set, guid) == emu.controlPath());
    // findPalInterfacePath only reads the set; destroying it remains the caller's task.
    SetupDiDestroyDeviceInfoList (set);

    RecordingSystemDelegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    CHECK (addedCount (delegate) == 1);
}

TEST_CASE ("A kernel-driver manager that cannot start fails createSystem and keeps no system")
{
    TempDeviceDir dir;
    RecordingSystemDelegate delegate;
    // A device directory that cannot exist: registering for notifications fails.
    const auto blocker = dir.path / "file";
    std::ofstream (blocker).put ('x');
    ::setenv (platform::deviceinterface::directoryVariable, (blocker / "devices").c_str(), 1);
    CHECK_THROWS_WITH (Pal::System::createSystem (&delegate),
                       "Error creating transport manager: Unable to register for device notifications");

    ::setenv (platform::deviceinterface::directoryVariable, dir.path.c_str(), 1);
    // Works only if the failed attempt left nothing behind: neither a half-built system nor a
    // state that refuses new ones.
    auto system = Pal::System::createSystem (&delegate);
    CHECK (system != nullptr);
}

TEST_CASE ("The last system reference released inside a delegate callback")
{
    struct Releasing : RecordingSystemDelegate
    {
        void deviceRemoved (std::shared_ptr<Pal::Device> device) override
        {
            RecordingSystemDelegate::deviceRemoved (device);
            // This may drop the last reference on the system's own window thread. Teardown then
            // starts on a thread that cannot join itself, and it must not deadlock.
            held.reset(); // on the window thread
        }
        std::shared_ptr<Pal::System> held;
    };

    TempDeviceDir dir;
    Releasing delegate;
    std::optional<emulator::Emulator> emu;
    emu.emplace();
    delegate.held = Pal::System::createSystem (&delegate);
    REQUIRE (addedCount (delegate) == 1);
    // A weak reference shows when the system is gone without keeping it alive.
    std::weak_ptr<Pal::System> weak = delegate.held;

    emu.reset();
    REQUIRE (delegate.waitForRemoved (delegate.added.front()));
    // Polled, because the removal is recorded before the callback goes on to release the system.
    CHECK (PalFixture::eventually ([&] { return weak.expired(); }));

    // A new system once the old one has stopped.
    emu.emplace();
    RecordingSystemDelegate next;
    auto system = Pal::System::createSystem (&next);
    CHECK (addedCount (next) == 1);
}

TEST_CASE ("Transport managers by index")
{
    RecordingSystemDelegate delegate;
    CHECK (dynamic_cast<Pal::USBManager*> (Pal::createTransportManager (1, &delegate).get()) != nullptr);
    // An index outside 0 and 1 gives a null pointer and not an exception, so a caller can count
    // upwards until it gets null.
    for (int index : { -1, 2, 7 })
        CHECK (Pal::createTransportManager (index, &delegate) == nullptr);

    TempDeviceDir dir;
    auto manager = Pal::createTransportManager (0, &delegate);
    auto* kernel = dynamic_cast<Pal::DiceDriverManagerWin*> (manager.get());
    REQUIRE (kernel != nullptr);
    // The manager is already running when the factory returns; there is no separate start.
    CHECK (kernel->runningState() == Pal::DiceDriverManagerWin::Running);
    manager->stop();
    CHECK (kernel->runningState() == Pal::DiceDriverManagerWin::StoppedState);
    // Stopping twice is allowed, so an explicit stop may be followed by the one in a destructor.
    CHECK_NOTHROW (manager->stop());
}

TEST_CASE ("A driver that drops its connection: its devices leave, and the interface is opened afresh")
{
    TempDeviceDir dir;
    emulator::Emulator emu;
    RecordingSystemDelegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    REQUIRE (addedCount (delegate) == 1);
    const auto id = delegate.added.front();
    const auto firstRoot = kernelDriverManager (system).rootDrivers().front();
    const auto recorder = delegate.delegateOf (id);

    emu.controlServer().disconnectAll();
    REQUIRE (delegate.waitForRemoved (id));
    CHECK (recorder->count ("unmount") == 1);
    // The interface is still there: a fresh root driver finds its device again.
    REQUIRE (delegate.waitForAdded (2));
    CHECK (kernelDriverManager (system).rootDrivers().front() != firstRoot);
}

TEST_CASE ("A killed emulator's interface is absent: the next interface of its class is served")
{
    TempDeviceDir dir;
    namespace di = platform::deviceinterface;
    const di::Location killed { emulator::defaultControlClassGuid, "a-killed", "pal" };
    emulator::Emulator next (named ("b-next"));
    // A separate process is needed because killing it skips all cleanup, whereas destroying an
    // Emulator object in this process would remove its interface.
    EmulatorProcess process ({ "--instance", killed.instance });
    REQUIRE (PalFixture::eventually ([&] { return di::isServed (di::socketPath (killed)); }));

    RecordingSystemDelegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    // "b-next" started first, yet "a-killed" is served: the choice follows the order of
    // enumeration by name and not the order of starting.
    REQUIRE (addedCount (delegate) == 1); // the first interface of the class is the one served
    REQUIRE (kernelDriverManager (system).rootDrivers().front()->path() == di::enumeratedPath (killed));

    process.kill();
    // The socket file survives the kill, so its existence does not show that a driver is present;
    // somebody has to be serving it.
    REQUIRE (std::filesystem::exists (di::socketPath (killed))); // left behind
    CHECK (delegate.waitForAdded (2));
    CHECK (PalFixture::eventually ([&] {
        const auto roots = kernelDriverManager (system).rootDrivers();
        return roots.size() == 1 && roots.front()->path() == next.controlPath();
    }));

    // Enumeration lists it only when asked for interfaces that are not present too.
    const auto listed = [] (DWORD flags) {
        const auto guid = guidOf (emulator::defaultControlClassGuid);
        HDEVINFO set = SetupDiGetClassDevsA (&guid, nullptr, nullptr, flags | DIGCF_DEVICEINTERFACE);
        REQUIRE (set != INVALID_DEVICE_INFO_SET);
        std::vector<std::string> paths;
        SP_DEVICE_INTERFACE_DATA data { sizeof (data), {}, 0, 0 };
        // The detail record ends in a path of varying length, so it is laid over a larger buffer,
        // aligned for the structure it is used as.
        alignas (SP_DEVICE_INTERFACE_DETAIL_DATA_A) char record[256];
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (record);
        for (DWORD member = 0; SetupDiEnumDeviceInterfaces (set, nullptr, &guid, member, &data); ++member)
        {
            // cbSize must hold the size of the fixed header, not that of the buffer; the buffer's
            // size is passed separately in the call.
            detail->cbSize = deviceInterfaceDetailHeaderSize;
            REQUIRE (SetupDiGetDeviceInterfaceDetailA (set, &data, detail, sizeof (record), nullptr, nullptr));
            paths.emplace_back (detail->DevicePath);
        }
        SetupDiDestroyDeviceInfoList (set);
        return paths;
    };
    CHECK (listed (DIGCF_PRESENT) == std::vector<std::string> { next.controlPath() });
    CHECK (listed (0) == std::vector<std::string> { di::enumeratedPath (killed), next.controlPath() });

    // An emulator that starts clears what a killed one left.
    emulator::Emulator later (named ("c-later"));
    // Only what is no longer served gets cleared: the folder of "b-next", which is still running,
    // has to stay.
    CHECK_FALSE (std::filesystem::exists (di::instanceFolder (killed)));
    CHECK (std::filesystem::exists (next.instanceFolder()));
}

TEST_CASE ("An interface that cannot be opened at first is opened a little later, with no device change")
{
    // As when a killed driver's interface is still listed for a moment: the first open fails,
    // and nothing else changes afterwards that would make the manager look again.
    TempDeviceDir dir;
    emulator::Emulator emu;
    // This code is not among those retried within an open, so createSystem returns promptly. An
    // hour guarantees that the refusal lasts until clearFaults.
    emu.control().busyFor (std::chrono::hours (1), ERROR_ACCESS_DENIED);
    RecordingSystemDelegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    // An interface that cannot be opened does not fail createSystem; the system just starts
    // without a root driver.
    REQUIRE (addedCount (delegate) == 0);
    REQUIRE (kernelDriverManager (system).rootDrivers().empty());

    // Ending the refusal sends no device change, so only a repeated attempt by the manager itself
    // can find the device now.
    emu.control().clearFaults();
    CHECK (delegate.waitForAdded (1));
    CHECK (kernelDriverManager (system).rootDrivers().size() == 1);
}

TEST_CASE ("createSystem gives up on a system whose teardown does not end", "[threads]")
{
    // A client whose removal callback hangs holds the old system's teardown up.
    struct Stuck : RecordingSystemDelegate
    {
        void deviceRemoved (std::shared_ptr<Pal::Device> device) override
        {
            RecordingSystemDelegate::deviceRemoved (device);
            std::unique_lock lock (hold);
            // Set under the mutex and tested in a predicate, so the test sees it even if this
            // thread gets here before the test starts waiting.
            entered = true;
            wake.notify_all();
            wake.wait (lock, [this] { return released; });
        }
        void release()
        {
            std::lock_guard lock (hold);
            released = true;
            wake.notify_all();
        }
        std::mutex hold;
        std::condition_variable wake;
        bool entered = false, released = false;
    };

    TempDeviceDir dir;
    emulator::Emulator emu;
    Stuck stuck;
    auto system = Pal::System::createSystem (&stuck);
    REQUIRE (addedCount (stuck) == 1);
    // The reset does not return while the callback hangs, so it needs a thread of its own.
    std::thread releasing ([&] { system.reset(); });
    {
        // The scope ends with the mutex unlocked. Holding it any longer would make release() below
        // lock it a second time on the same thread.
        std::unique_lock lock (stuck.hold);
        REQUIRE (stuck.wake.wait_for (lock, 30s, [&] { return stuck.entered; }));
    }

    RecordingSystemDelegate next;
    // The short limit is taken up by waiting for the old teardown, and the call then fails instead
    // of running two systems side by side.
    CHECK_THROWS_WITH (Pal::createSystemWithin (&next, 200ms), "The previous system is still being shut down");

    // Has to come before the join, because the releasing thread cannot finish until the callback
    // returns.
    stuck.release();
    releasing.join();
    auto fresh = Pal::System::createSystem (&next);
    CHECK (addedCount (next) == 1);
}
