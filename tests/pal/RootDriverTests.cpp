/*
 * Drives a root driver against an emulated kernel driver and checks opening, command exchanges,
 * device offers, notifications and locking. A typical case arranges faults or devices through
 * control(), opens root, and then reads the result from three places: the text of the exception,
 * the calls recorded by the system and device delegates, and the emulator's command log. Faults
 * that concern opening must be set before root.open(), because opening already scans and offers
 * devices. Delegate callbacks can come from other threads, so their effects are awaited or polled
 * rather than read at once.
 */
#include "PalFixture.h"

#include "PalImpl/PalTrace.h"
#include "platform/Trace.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <latch>

using namespace std::chrono_literals;

namespace
{
// Turns an exception into its text so that one CHECK can compare the exact message. An action that
// ends normally gives "(no failure)", which matches no expected message and shows up readably in
// the report. Only std::exception is caught, so anything else passes through to the caller.
std::string failureOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "(no failure)";
}
} // namespace

TEST_CASE_METHOD (PalFixture, "Opening checks the driver's minimum API level")
{
    // 0x7001 is 28673, one more than the 28672 (0x7000) the library reports for itself, so this is
    // the smallest mismatch. The message prints both numbers in decimal.
    control().setMinimumApi (0x7001);
    CHECK (failureOf ([&] { root.open(); }) == "Driver API mismatch. PAL 28672 != Driver minimum 28673");
    CHECK_FALSE (root.isOpen());
    // The version check has to come before the device scan: a refused driver must not have offered
    // devices to the client.
    CHECK (system.added.empty());

    // The refused open closed its handle, so the interface can be opened again at once.
    control().setMinimumApi (0x7000);
    REQUIRE_NOTHROW (root.open());
    CHECK (root.isOpen());
    CHECK (control().isAttached());
    CHECK (system.added.size() == 1);

    root.close();
    CHECK_FALSE (root.isOpen());
    CHECK_FALSE (control().isAttached());
    // Closing a root driver that is already closed is allowed and does nothing that fails.
    CHECK_NOTHROW (root.close());
}

TEST_CASE_METHOD (PalFixture, "Opening retries a busy driver for up to 10 s")
{
    SECTION ("busy for 3 s, then open")
    {
        // Three seconds lie well inside the 10 s window, so the open succeeds without the caller
        // noticing more than the delay.
        control().busyFor (3s, ERROR_BUSY);
        REQUIRE_NOTHROW (root.open());
        CHECK (root.isOpen());
    }
    SECTION ("busy past 10 s")
    {
        // ERROR_GEN_FAILURE belongs to the retried codes as ERROR_BUSY does. The text shows it: a
        // code that is not retried would be named in a CreateFile error instead of ending in the
        // timeout.
        control().busyFor (60s, ERROR_GEN_FAILURE);
        CHECK (failureOf ([&] { root.open(); }) == "Driver opening timed out");
        CHECK_FALSE (root.isOpen());
    }
    SECTION ("other refusals end the open at once")
    {
        // This code is not retried, so its number appears in the message although the driver would
        // go on refusing for 60 s.
        control().busyFor (60s, 5);
        CHECK (failureOf ([&] { root.open(); }) == "CreateFile error opening driver: 5");
    }
}

TEST_CASE ("Opening an interface that is not there fails with the error code")
{
    TempDeviceDir dir;
    RecordingSystemDelegate system;
    // Only an empty device directory has been set up, so nothing answers at this path and the open
    // fails without retrying.
    Pal::DiceRootDriverWin root (&system, "\\\\?\\kestrane#gone#{429A7462-F176-411E-8DA9-AE6C0A258098}\\pal");
    CHECK (failureOf ([&] { root.open(); }) == "CreateFile error opening driver: 2");
}

TEST_CASE ("A reply later than 5 s times out; when it comes all the same, the next exchange does not take it")
{
    // The fixture is built by hand because this case needs two devices, and TEST_CASE_METHOD can
    // only default-construct it.
    PalFixture f (2);
    REQUIRE_NOTHROW (f.root.open());
    const auto devices = f.root.devices();
    REQUIRE (devices.size() == 2);
    // Fetches one device's system information into a new buffer per call, so bytes left from an
    // earlier exchange cannot pass for a reply. An exchange that fails leaves by exception and
    // returns no vector.
    const auto systemInfo = [] (Pal::DiceDevice& device) {
        std::vector<std::uint8_t> info (88);
        std::size_t size = info.size();
        device.sendCommand (static_cast<std::uint16_t> (Pal::CommandCategory::System), 2, nullptr, 0, info.data(), &size);
        return info;
    };
    const auto second = systemInfo (*devices[1]);
    // The two replies must differ. If they were equal, the last check could not tell the second
    // device's own reply from the first device's late one.
    REQUIRE (systemInfo (*devices[0]) != second);

    // The first device's reply comes half a second after its exchange has given up, while the
    // second device's exchange waits for its own.
    f.control().sendLateRepliesAfterCancel (true);
    // 5.5 s is half a second beyond the 5 s deadline, and the count of 1 confines the delay to
    // this exchange.
    f.control().delayReplies (5500ms, 1);
    CHECK (failureOf ([&] { systemInfo (*devices[0]); }) == "ioctl error: DiceRootDriverWin::ioctl() GetOverlappedResultEx timed-out!");
    // Waits until the emulator has seen the cancellation, so the next delay is not set while the
    // first request is still pending.
    CHECK (PalFixture::eventually ([&] { return f.emu.controlServer().cancelledRequests() == 1; }));
    // Counted from the start of the first exchange, it gives up at 5.0 s and its reply comes at
    // 5.5 s. The second exchange starts soon after 5.0 s and is answered 1.5 s later, at about 6.5
    // s, so the stale reply falls inside its wait.
    f.control().delayReplies (1500ms, 1);
    CHECK (systemInfo (*devices[1]) == second);
}

TEST_CASE_METHOD (PalFixture, "The command exchange: arguments, statuses and short transfers")
{
    // Catch2 runs the body again from the top for each section, so each one starts with a new
    // fixture and a freshly opened driver.
    REQUIRE_NOTHROW (root.open());
    const auto id = firstDevice()->deviceId();
    std::uint8_t buffer[8] = {};
    std::size_t size = 0;

    SECTION ("malformed arguments")
    {
        struct Case
        {
            const void* data;
            std::size_t dataSize;
            void* response;
            std::size_t* responseSize;
            const char* text;
        };
        // Each row breaks one pairing rule between a pointer and its size. In the second row size
        // holds 0, yet the call is refused: passing a size pointer at all counts as asking for a
        // response.
        const Case cases[] = { { nullptr, 4, nullptr, nullptr, "Data size is non-zero, but data is null" },
                               { nullptr, 0, nullptr, &size, "Response size is non-zero, but response is null" },
                               { nullptr, 0, buffer, nullptr, "Response size is zero, but response is non-null" } };
        for (const auto& c : cases)
        {
            CAPTURE (c.text);
            CHECK_THROWS_MATCHES (root.ioctl (id, 0, 0, c.data, c.dataSize, c.response, c.responseSize),
                                  std::invalid_argument,
                                  Catch::Message (c.text));
        }
    }

    SECTION ("a device error status")
    {
        // The status is printed as an unsigned decimal: 0xE0000000 is 3758096384, and adding
        // 0x1234 (4660) gives 3758101044. Printed as a signed value it would come out negative.
        control().failCommands (0, 0, 0xE0001234, 1);
        CHECK (failureOf ([&] { root.ioctl (id, 0, 0, nullptr, 0, nullptr, nullptr); }) == "Device returned an error: 3758101044");
    }

    SECTION ("short transfers are retried")
    {
        // Opening has already exchanged commands, so the log is emptied to make the count below
        // cover this call alone.
        control().clearCommandLog();
        control().shortenTransfers (2);
        // The size works both ways: it goes in as the capacity of the buffer and comes back as the
        // number of bytes received.
        size = sizeof (Pal::SystemInfo);
        Pal::SystemInfo info;
        REQUIRE (root.ioctl (id, 0, 2, nullptr, 0, &info, &size) == 0);
        CHECK (size == sizeof (Pal::SystemInfo));
        CHECK (info.productId == 0x8200);
        // Two shortened attempts and the complete third one make three entries, while the caller
        // sees a single successful call.
        CHECK (control().commandLog().size() == 3);
    }

    SECTION ("exact buffer sizes: 16 input bytes without payload, 8 output bytes without reply")
    {
        control().clearCommandLog();
        root.ioctl (id, 0, 0, nullptr, 0, nullptr, nullptr);
        const auto log = control().commandLog();
        REQUIRE (log.size() == 1);
        CHECK (log[0].payload.empty());
        CHECK (log[0].responseCapacity == 0);
    }
}

TEST_CASE_METHOD (PalFixture, "A status that names more than five devices is read as five")
{
    // The fixture brings one device and four more make five, so all five slots can be filled with
    // real devices while the status claims nine.
    for (int i = 0; i < 4; ++i)
        emu.addDevice();
    control().overrideDeviceCount (9);
    // The message is produced during open, so tracing has to be on, and old messages cleared,
    // before that call.
    platform::trace::enableAll (platform::trace::LevelError, Pal::trace::errorFlag);
    platform::trace::sink::clear();

    REQUIRE_NOTHROW (root.open());
    CHECK (root.devices().size() == 5);
    const auto traced = platform::trace::sink::messagesOf ("KestranePal");
    // The trace carries the count as the driver gave it, 9, and not the 5 that was used in its
    // place.
    CHECK (std::any_of (traced.begin(), traced.end(), [] (auto& m) { return m.arguments == std::vector<std::uint64_t> { 9 }; }));
    // The trace settings are shared by the whole process, so they are turned off again for the
    // cases that follow.
    platform::trace::enableAll (platform::trace::LevelOff, 0);
}

TEST_CASE_METHOD (PalFixture, "Devices are offered by product id")
{
    struct Case
    {
        std::uint32_t productId;
        bool usb;
        bool offered;
    };
    // The case runs once per row. Product 0x8200 is offered only to a client that supports USB, 2
    // is offered without that support, and 0x8110 is not offered even with it.
    const auto c = GENERATE (Case { 0x8200, true, true },
                             Case { 0x8200, false, false },
                             Case { 2, false, true },
                             Case { 0x8110, true, false });
    CAPTURE (c.productId, c.usb);

    // The fixture's own device has to go first, or it would be counted along with the product
    // under test.
    control().removeDevice (control().deviceIds().front());
    emulator::ModelOptions options;
    options.productId = c.productId;
    emu.addDevice (emulator::makeDevice ("plain", options));
    system.usb = c.usb;
    REQUIRE_NOTHROW (root.open());
    CHECK (root.devices().size() == (c.offered ? 1u : 0u));
}

TEST_CASE_METHOD (PalFixture, "A device the client refuses is reported removed and offered again later")
{
    // The delegate throws out of its add callback. Opening must survive that, and the root driver
    // must not keep the device.
    system.throwOnAdd = true;
    REQUIRE_NOTHROW (root.open());
    CHECK (root.devices().empty());
    CHECK (system.removed == system.added);

    system.throwOnAdd = false;
    // No device has changed here. The notification alone makes the root driver look again and
    // offer the refused device a second time, which brings the recorded offers to 2.
    control().queueNotification (static_cast<std::uint32_t> (Pal::DriverNotificationType::DeviceListChanged));
    CHECK (system.waitForAdded (2));
    // Polled, because the delegate may record the offer before the device shows up in the list.
    CHECK (PalFixture::eventually ([&] { return root.devices().size() == 1; }));
}

TEST_CASE_METHOD (PalFixture, "Device list changes unmount and remove only the departed device")
{
    const auto b = emu.addDevice();
    REQUIRE_NOTHROW (root.open());
    REQUIRE (root.devices().size() == 2);
    const auto a = root.devices()[0]->deviceId();
    // Both delegates are fetched while their devices are present, so their records can still be
    // read after the removal.
    auto delegateA = system.delegateOf (a), delegateB = system.delegateOf (b);

    // The driver's list-change record, or a full refresh, finds the departure.
    const auto type = GENERATE (Pal::DriverNotificationType::DeviceListChanged, Pal::DriverNotificationType::FullRefresh);
    CAPTURE (static_cast<int> (type));
    // With false the removal is not announced by itself, so only the notification type queued next
    // can lead the root driver to it.
    control().removeDevice (a, false);
    control().queueNotification (static_cast<std::uint32_t> (type));
    REQUIRE (system.waitForRemoved (a));
    CHECK (delegateA->count ("unmount") == 1);
    // A full refresh must compare the lists and not rebuild them: the device that stayed sees no
    // unmount.
    CHECK (delegateB->count ("unmount") == 0);
    CHECK (system.removed == std::vector<std::uint64_t> { a });
    CHECK (PalFixture::eventually ([&] { return root.devices().size() == 1; }));
    CHECK (root.devices()[0]->deviceId() == b);

    // A device that arrives is offered and mounted.
    const auto c = emu.addDevice();
    // The count is a running total: two devices offered at opening and this one make 3.
    CHECK (system.waitForAdded (3));
    CHECK (system.delegateOf (c)->waitFor ("mount"));
}

TEST_CASE_METHOD (PalFixture, "Root status changes reach every device's delegate")
{
    REQUIRE_NOTHROW (root.open());
    auto device = firstDevice();
    auto delegate = system.delegateOf (device->deviceId());
    // The first dispatch after opening reports every non-zero word.
    CHECK (delegate->count ("sampleRate") == 1);
    CHECK (delegate->count ("bufferSize") == 1);
    CHECK (device->getSampleRate() == 48000);
    CHECK (device->getBufferSize() == 256);
    CHECK (device->getMinBufferSize() == 32);
    CHECK (device->getMaxBufferSize() == 2048);

    // Without clearing, waitFor would be satisfied at once by the events from opening, and the
    // getter could be read before the change had arrived.
    delegate->clear();
    CHECK (device->isSampleRateSupported (96000));
    CHECK_FALSE (device->isSampleRateSupported (12345));
    device->setSampleRate (96000);
    // The new rate comes back through a status notification, so the test waits for the event
    // before it reads the value.
    REQUIRE (delegate->waitFor ("sampleRate"));
    CHECK (device->getSampleRate() == 96000);

    device->setBufferSize (512);
    REQUIRE (delegate->waitFor ("bufferSize"));
    CHECK (device->getBufferSize() == 512);
    // Only words that differ from the previous status are reported, so changing the rate and the
    // buffer size must not raise a clock source event.
    CHECK (delegate->count ("clockSource") == 0);
}

TEST_CASE_METHOD (PalFixture, "When the driver goes away, commands fail and closing still completes")
{
    REQUIRE_NOTHROW (root.open());
    auto device = firstDevice();
    emu.controlServer().disconnectAll();

    // Only the prefix is compared, because the rest depends on the point at which the exchange
    // meets the lost connection.
    CHECK_THROWS_WITH (device->reset(), Catch::StartsWith ("ioctl error: "));
    // Closing normally sends a Detach, which cannot be answered now. It must finish all the same
    // and leave the object fit to be opened again.
    root.close();
    CHECK_FALSE (root.isOpen());
    // Opening again finds the driver serving.
    REQUIRE_NOTHROW (root.open());
    CHECK (root.devices().size() == 1);
}

TEST_CASE_METHOD (PalFixture, "A notification that arrives while closing gives up on the root lock")
{
    REQUIRE_NOTHROW (root.open());
    const auto id = firstDevice()->deviceId();
    auto delegate = system.delegateOf (id);
    platform::trace::enableAll (platform::trace::LevelWarning, Pal::trace::errorFlag | Pal::trace::generalFlag);
    platform::trace::sink::clear();

    // close holds the root lock while its Detach is answered late.
    control().delayReplies (1500ms, 1);
    std::thread closer ([&] { root.close(); });
    // Once the Detach is in the log, close is known to hold the root lock. Sending the
    // notification earlier could let it win the lock and be delivered normally.
    REQUIRE (PalFixture::eventually ([&] { return ! commandsOf (Pal::CommandCategory::RootDriver, 2).empty(); }));
    control().notifyDevice (id, 0x00200000);
    closer.join();

    CHECK_FALSE (root.isOpen());
    // The delegate records user notifications in hexadecimal, so 0x00200000 would appear as
    // "user:200000".
    CHECK (delegate->count ("user:200000") == 0);
    const auto traced = platform::trace::sink::messagesOf ("KestranePal");
    // Each failed try for the lock warns with its own number as the only argument. The 1.5 s reply
    // delay has to outlast all nine tries, or the notification would get the lock after all.
    for (std::uint64_t attempt = 1; attempt <= 9; ++attempt)
    {
        CAPTURE (attempt);
        CHECK (std::any_of (traced.begin(), traced.end(), [&] (auto& m) { return m.level == platform::trace::LevelWarning && m.arguments == std::vector<std::uint64_t> { attempt }; }));
    }
    platform::trace::enableAll (platform::trace::LevelOff, 0);
}

TEST_CASE_METHOD (PalFixture, "A device that client threads keep calling is removed, and the next one arrives", "[threads]")
{
    REQUIRE_NOTHROW (root.open());
    // This reference keeps the device object alive after the root driver drops it, so the caller
    // threads can go on using it.
    const auto device = firstDevice();
    const auto id = device->deviceId();

    // Three threads call without pause (each call an exchange the driver answers with an
    // error once the device has gone) until the next device has arrived, or give up.
    std::atomic<bool> arrived { false }, gaveUp { false };
    std::atomic<int> calls { 0 };
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
        callers.emplace_back ([&] {
            // The limit keeps the threads from running forever if their calls starve the arrival;
            // gaveUp then tells that case from a normal end.
            const auto giveUpAt = std::chrono::steady_clock::now() + 15s;
            while (! arrived)
            {
                if (std::chrono::steady_clock::now() > giveUpAt)
                {
                    gaveUp = true;
                    break;
                }

                try
                {
                    std::uint8_t info[88];
                    std::size_t size = sizeof (info);
                    device->sendCommand (static_cast<std::uint16_t> (Pal::CommandCategory::System), 2, nullptr, 0, info, &size);
                }
                catch (const std::exception&)
                {
                }
                ++calls;
            }
        });
    // More than 30 finished calls show that the threads are really competing before the device is
    // taken away.
    REQUIRE (PalFixture::eventually ([&] { return calls > 30; }));

    control().removeDevice (id);
    REQUIRE (system.waitForRemoved (id));
    // The removal detaches the device under the root lock; the next list change waits for it.
    control().addDevice (std::make_shared<emulator::EmulatedDevice> (emulator::EmulatedDevice::plainSettings (0x8200, 77)));
    CHECK (system.waitForAdded (2));
    arrived = true;
    for (auto& caller : callers)
        caller.join();

    CHECK_FALSE (gaveUp); // the arrival did not wait for the callers to stop
    CHECK_FALSE (device->isAttached());
}

TEST_CASE_METHOD (PalFixture, "Exchanges take their turns in the order they were asked for", "[threads]")
{
    REQUIRE_NOTHROW (root.open());
    const auto device = firstDevice();

    // Every call is a ping carrying its own number. The turn-taking tells, under its lock, the
    // order in which the calls asked for their turns; the driver's log, the order in which they
    // reached it. A preempted caller only asks later: it cannot spoil the comparison.
    static thread_local std::uint32_t callOfThisThread = 0;
    std::mutex askedMutex;
    std::vector<std::uint32_t> asked;
    root.watchCommandTurns ([&] {
        if (callOfThisThread == 0)
            return; // not one of this test's calls
        std::lock_guard lock (askedMutex);
        asked.push_back (callOfThisThread);
    });
    control().clearCommandLog();

    // Six threads call without pause, starting together: one that ends its turn and asks again
    // at once must queue behind those already waiting.
    constexpr int threads = 6, callsEach = 200;
    // Numbering starts at 1 because 0 means "not one of this test's calls".
    std::atomic<std::uint32_t> nextCall { 1 };
    std::atomic<int> failed { 0 };
    // The latch holds the threads until all six are running, so that they contend from the first
    // call.
    std::latch start (threads);
    std::vector<std::thread> callers;
    for (int i = 0; i < threads; ++i)
        callers.emplace_back ([&] {
            start.arrive_and_wait();
            for (int call = 0; call < callsEach; ++call)
            {
                // The number must be set before sendCommand, because the watcher reads it while
                // the call is asking for its turn.
                callOfThisThread = nextCall++;
                try
                {
                    if (device->sendCommand (static_cast<std::uint16_t> (Pal::CommandCategory::System),
                                             static_cast<std::uint16_t> (Pal::SystemCommand::Ping),
                                             &callOfThisThread,
                                             sizeof (callOfThisThread),
                                             nullptr,
                                             nullptr)
                        != 0)
                        ++failed;
                }
                catch (const std::exception&)
                {
                    ++failed;
                }
            }
            callOfThisThread = 0;
        });
    for (auto& caller : callers)
        caller.join();
    // The watcher refers to local variables, so it is removed before they go out of scope, and
    // after the join so that no call is missed.
    root.watchCommandTurns (nullptr);
    CHECK (failed == 0);

    std::vector<std::uint32_t> reached;
    for (const auto& command : commandsOf (Pal::CommandCategory::System, static_cast<std::uint16_t> (Pal::SystemCommand::Ping)))
        if (command.payload.size() == sizeof (std::uint32_t))
            reached.push_back (Pal::wire::read<std::uint32_t> (command.payload.data()));

    // Each call asked once and reached the driver once.
    const std::size_t calls = threads * callsEach;
    // Six threads with 200 calls each make 1200, with no number repeated.
    REQUIRE (asked.size() == calls);
    auto reachedSorted = reached;
    std::sort (reachedSorted.begin(), reachedSorted.end());
    auto askedSorted = asked;
    std::sort (askedSorted.begin(), askedSorted.end());
    REQUIRE (reachedSorted == askedSorted);

    // For each call: how many calls that asked after it reached the driver before it.
    std::vector<std::size_t> askedAt (calls + 1);
    for (std::size_t i = 0; i < asked.size(); ++i)
        askedAt[asked[i]] = i;
    std::size_t overtakenCalls = 0, mostOvertaking = 0;
    for (std::size_t i = 0; i < reached.size(); ++i)
    {
        // Counts the calls that reached the driver before this one although they had asked after
        // it. If calls ask in the order 1, 2, 3 and arrive as 2, 1, 3, then call 1 has one
        // overtaker, since 2 asked at position 1 and 1 at position 0; calls 2 and 3 have none.
        const auto overtaking = static_cast<std::size_t> (std::count_if (reached.begin(), reached.begin() + static_cast<std::ptrdiff_t> (i), [&] (auto earlier) {
            return askedAt[earlier] > askedAt[reached[i]];
        }));
        overtakenCalls += overtaking > 0 ? 1 : 0;
        mostOvertaking = std::max (mostOvertaking, overtaking);
    }
    INFO (overtakenCalls << " of " << calls << " calls overtaken, one by " << mostOvertaking << " calls asked after it");
    CHECK (mostOvertaking == 0);
}

TEST_CASE_METHOD (PalFixture, "With the driver frozen, a call queued behind others still ends by its own deadline", "[threads]")
{
    REQUIRE_NOTHROW (root.open());
    const auto device = firstDevice();
    // A reply after 60 s lies far beyond the 5 s deadline, so none of the six calls can end by
    // being answered. The delay stays in force until clearFaults.
    control().delayReplies (60s, -1);

    // Six calls at once: one at a time reaches the driver, and without a bound on the wait for
    // the turn the last would end only after the five before it had each used up 5 s.
    std::vector<std::thread> callers;
    // Both vectors have their full size before the threads start, and a thread writes only its own
    // element, so no lock is needed. The results are checked after the join, as Catch2 assertions
    // are not thread-safe.
    std::vector<std::chrono::steady_clock::duration> took (6);
    std::vector<std::string> failures (6);
    for (std::size_t i = 0; i < took.size(); ++i)
        callers.emplace_back ([&, i] {
            const auto start = std::chrono::steady_clock::now();
            failures[i] = failureOf ([&] { device->reset(); });
            took[i] = std::chrono::steady_clock::now() - start;
        });
    for (auto& caller : callers)
        caller.join();
    control().clearFaults();

    for (std::size_t i = 0; i < took.size(); ++i)
    {
        CAPTURE (i, failures[i]);
        // Only the common prefix is compared: a call that never got its turn can fail with another
        // text than one whose reply timed out.
        CHECK_THAT (failures[i], Catch::StartsWith ("ioctl error: DiceRootDriverWin::ioctl() "));
        // If waiting for the turn did not count towards the deadline, the calls would end one
        // after another at 5, 10 and so on up to 30 s.
        CHECK (took[i] < 9s); // the 5 s deadline, and nothing like 10 s or more
    }
    // The timed-out calls must have given up their turns, or this one would find the queue still
    // blocked.
    CHECK (device->reset() == 0);
}
