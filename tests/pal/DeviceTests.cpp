/*
 * Drives the device objects against an emulated device and checks the values they hand back, the
 * commands the emulator recorded and the events a recording delegate collected. A test first opens
 * the root driver, which makes the device available, then clears the log or the delegate so that
 * only its own traffic is counted. Notifications are handled on another thread, so tests wait for
 * the expected event before they look at the state or the full event list.
 */
#include "PalFixture.h"

#include "PalImpl/PalTrace.h"
#include "platform/Trace.h"

#include <catch2/catch.hpp>

#include <cstring>

namespace
{
// Only the data pointer is handed on, so the vector's size is not consulted here: the caller must
// know that at + 2 bytes exist. The offset counts bytes, not words.
std::uint16_t u16 (const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return Pal::wire::read<std::uint16_t> (bytes.data(), at);
}

std::uint32_t u32 (const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return Pal::wire::read<std::uint32_t> (bytes.data(), at);
}

// A fixture whose single device has the given settings.
struct CustomDeviceFixture : PalFixture
{
    // The base starts with no devices and the device is added before open(), so the first device
    // found is the one with these settings. Opening sends commands of its own; clearing the log
    // last lets a test count from zero.
    explicit CustomDeviceFixture (const emulator::EmulatedDevice::Settings& settings)
        : PalFixture (0)
    {
        emu.addDevice (std::make_shared<emulator::EmulatedDevice> (settings));
        root.open();
        device = firstDevice();
        control().clearCommandLog();
    }

    std::shared_ptr<Pal::DiceDevice> device;
};

emulator::EmulatedDevice::Settings largeDevice()
{
    auto settings = emulator::EmulatedDevice::plainSettings (0x8200, 42);
    // 400 meters leave room for a read of 300, which is more than one page of 256. 1024 routes
    // hold the 600 written from index 10, while a read of 100 from index 1000 runs past the end.
    settings.peaks.count = 400;
    settings.router.count0 = 1024;
    return settings;
}
} // namespace

TEST_CASE_METHOD (PalFixture, "Initialisation reads the device's records and mounts it")
{
    REQUIRE_NOTHROW (root.open());
    auto device = firstDevice();
    REQUIRE (device);
    CHECK (device->state() == Pal::DeviceBase::Mounted);
    CHECK (device->getProductId() == 0x8200);
    CHECK (device->getSystemInfoWord8() == 0x0102);
    CHECK (device->getSystemInfoWord48() == 0x00040000);

    for (unsigned short category : { 1, 2, 3, 4, 6 })
        CHECK (device->supportsCategory (category));
    for (unsigned short category : { 0, 5, 7, 8, 9 })
        CHECK_FALSE (device->supportsCategory (category));

    CHECK (device->getPeakCount() == 32);
    CHECK (device->getPeakResolution() == 24);
    CHECK (device->getMixerColumnCount() == 8);
    CHECK (device->getMixerGainScale() == 16384);
    CHECK (device->getMixerInfoFlag());
    CHECK (device->getRouteCount (0) == 64);
    CHECK (device->getRouteCount (1) == 32);
    CHECK (device->getRouteCount (2) == 64); // no count of its own: the fallback
    CHECK (device->getRouteCount (3) == 0);

    // Locked and on clock source 1: both reported right after mount.
    auto delegate = system.delegateOf (device->deviceId());
    auto events = delegate->events();
    REQUIRE (events.size() >= 3);
    CHECK (events[0] == "mount");
    CHECK (delegate->count ("clockLock") == 1);
    CHECK (delegate->count ("clockSource") >= 1);
    CHECK (device->isClockLocked());
    CHECK (device->getClockSource() == 1);

    // The rejected call must not disturb a working device: it is still Mounted afterwards.
    CHECK_THROWS_WITH (device->initialise(), "Trying to re-initialise a device");
    CHECK (device->state() == Pal::DeviceBase::Mounted);
}

TEST_CASE ("Routes are paged: 255 per write, 128 per read")
{
    CustomDeviceFixture f (largeDevice());
    std::vector<std::uint32_t> routes (600);
    // Distinct values, so a page stored at the wrong index or in the wrong order would not compare
    // equal.
    for (std::size_t i = 0; i < routes.size(); ++i)
        routes[i] = 0xA0000000u + static_cast<std::uint32_t> (i);

    f.device->setRoutes (0, 10, routes.data(), 600);
    const auto writes = f.commandsOf (Pal::CommandCategory::Router, 2);
    REQUIRE (writes.size() == 3);
    // Start index and route count of the three writes: 10 + 255 = 265, 265 + 255 = 520, and 600 -
    // 510 = 90 routes remain.
    const std::pair<std::uint16_t, std::size_t> pages[] = { { 10, 255 }, { 265, 255 }, { 520, 90 } };
    for (std::size_t i = 0; i < 3; ++i)
    {
        CHECK (u16 (writes[i].payload, 0) == pages[i].first);
        CHECK (writes[i].payload[2] == 0);
        // Four bytes precede the routes, which take four bytes apiece: 1024 bytes for a full page
        // and 364 for the last.
        CHECK (writes[i].payload.size() == 4 + 4 * pages[i].second);
    }
    const auto stored = f.emu.control().device (f.device->deviceId())->routes (0);
    CHECK (std::equal (routes.begin(), routes.end(), stored.begin() + 10));

    std::vector<std::uint32_t> read (300);
    f.emu.control().clearCommandLog();
    f.device->getRoutes (0, 10, read.data(), 300);
    CHECK (read == std::vector<std::uint32_t> (routes.begin(), routes.begin() + 300));
    const auto reads = f.commandsOf (Pal::CommandCategory::Router, 1);
    REQUIRE (reads.size() == 3);
    // Two pages of 128 cover 256 of the 300 routes, so the last asks for 44 and makes room for
    // exactly their 176 bytes.
    CHECK (reads[2].payload[2] == 44);
    CHECK (reads[2].responseCapacity == 4 * 44);

    // Reading past the table: the device answers with an error.
    CHECK_THROWS (f.device->getRoutes (0, 1000, read.data(), 100));
}

TEST_CASE ("Mixer gains are scaled, limited and paged across rows")
{
    CustomDeviceFixture f (emulator::EmulatedDevice::plainSettings (0x8200, 42));

    // Multiplied by 16384, 2.0 gives 32768 and -3.0 gives -49152, both outside 16 bits, so they
    // are limited; wrapping would flip their signs. 0.5 gives 8192 and -0.25 gives -4096.
    const float gains[] = { 2.0f, -3.0f, 0.5f, -0.25f };
    f.device->setMixerGains (6, 0, gains, 4);
    const auto writes = f.commandsOf (Pal::CommandCategory::Mixer, 2);
    REQUIRE (writes.size() == 1);
    CHECK (writes[0].payload[0] == 0); // row
    CHECK (writes[0].payload[1] == 6); // column
    const std::int16_t expected[] = { 32767, -32768, 8192, -4096 };
    for (int i = 0; i < 4; ++i)
        CHECK (static_cast<std::int16_t> (u16 (writes[0].payload, 2 + 2 * i)) == expected[i]);

    // They landed at row 0 columns 6 and 7, then row 1 columns 0 and 1.
    const auto stored = f.emu.control().device (f.device->deviceId())->gains();
    CHECK (std::vector<std::int16_t> (stored.begin() + 6, stored.begin() + 10) == std::vector<std::int16_t> (expected, expected + 4));

    float read[4] = {};
    f.device->getMixerGains (6, 0, read, 4);
    // The limited gain comes back as 32767 / 16384, just under the 2.0 asked for, while -32768 /
    // 16384 is exactly -2.0.
    CHECK (read[0] == Approx (32767.0f / 16384.0f));
    CHECK (read[1] == -2.0f);
    CHECK (read[2] == 0.5f);
    CHECK (read[3] == -0.25f);

    // Many gains: pages of 511 when writing, 512 when reading, each starting where the
    // previous one ended (row and column).
    std::vector<float> many (100, 0.25f);
    auto settings = emulator::EmulatedDevice::plainSettings (0x8200, 43);
    // Starting at row 1, column 3 of 8 columns, 1100 gains end at linear index 1110, which is in
    // row 138, so the mixer needs at least 139 rows.
    settings.mixerRows = 200;
    CustomDeviceFixture big (settings);
    many.assign (1100, 0.25f);
    big.device->setMixerGains (3, 1, many.data(), 1100);
    const auto pages = big.commandsOf (Pal::CommandCategory::Mixer, 2);
    REQUIRE (pages.size() == 3);
    // 3 + 511 = 514 columns on from the start of row 1 are 64 whole rows and 2 columns: the second
    // page starts at row 65, column 2.
    CHECK (pages[1].payload[0] == 1 + (3 + 511) / 8);
    CHECK (pages[1].payload[1] == (3 + 511) % 8);
    std::vector<float> back (1100);
    big.device->getMixerGains (3, 1, back.data(), 1100);
    CHECK (back == many);
    CHECK (big.commandsOf (Pal::CommandCategory::Mixer, 1).size() == 3);
}

TEST_CASE ("A mixer without columns is refused rather than paged")
{
    auto settings = emulator::EmulatedDevice::plainSettings (0x8200, 42);
    settings.mixer.columnCount = 0;
    CustomDeviceFixture f (settings);
    const float gain = 1.0f;
    float read = 0;
    CHECK_THROWS_WITH (f.device->setMixerGains (0, 0, &gain, 1), "Mixing not supported by this device");
    CHECK_THROWS_WITH (f.device->getMixerGains (0, 0, &read, 1), "Mixing not supported by this device");
    // An empty log shows that the refusal comes before anything is sent. A page's row and column
    // depend on dividing by the column count, so zero has to be caught first.
    CHECK (f.emu.control().commandLog().empty());
}

TEST_CASE ("Peaks are read in pages of 256; only the last page carries the reset flag")
{
    CustomDeviceFixture f (largeDevice());
    // Prefilled with a value above the 24-bit range, so an entry the read never filled fails the
    // check at the end.
    std::vector<std::uint32_t> peaks (300, 0xFFFFFFFF);

    for (bool reset : { true, false })
    {
        CAPTURE (reset);
        f.emu.control().clearCommandLog();
        f.device->readPeaks (0, peaks.data(), 300, reset);
        const auto reads = f.commandsOf (Pal::CommandCategory::Peak, 1);
        REQUIRE (reads.size() == 2);
        CHECK (u16 (reads[0].payload, 0) == 0);
        CHECK (u16 (reads[0].payload, 2) == 256);
        CHECK (u32 (reads[0].payload, 4) == 0);
        CHECK (u16 (reads[1].payload, 0) == 256);
        CHECK (u16 (reads[1].payload, 2) == 44);
        // The last page, with the remaining 300 - 256 = 44 meters, passes on the caller's choice;
        // the first sends 0 even when a reset was asked for.
        CHECK (u32 (reads[1].payload, 4) == (reset ? 1u : 0u));
    }
    // Every value came from the device (24-bit meters).
    CHECK (std::all_of (peaks.begin(), peaks.end(), [] (auto v) { return v <= 0xFFFFFF; }));
}

TEST_CASE_METHOD (PalFixture, "Device notifications: user bits, clock bits and unknown types")
{
    REQUIRE_NOTHROW (root.open());
    auto device = firstDevice();
    const auto id = device->deviceId();
    auto delegate = system.delegateOf (id);
    // Opening has already reported events such as the mount; dropping them lets the sections
    // compare whole event lists.
    delegate->clear();

    SECTION ("user bits reach userDcpReceived, system bits do not")
    {
        control().notifyDevice (id, 0x00200000);
        REQUIRE (delegate->waitFor ("user:200000"));
        // The low bit 0x10 is stripped, and the two high bits arrive together as one event.
        control().notifyDevice (id, 0x80400010);
        REQUIRE (delegate->waitFor ("user:80400000"));
        CHECK (delegate->events() == std::vector<std::string> { "user:200000", "user:80400000" });
    }

    SECTION ("clock bits re-read the clock")
    {
        control().clearCommandLog();
        control().device (id)->setClockLocked (false);
        // The clock is re-read while the notification is handled, so the state and the log are
        // examined only after the event has arrived.
        REQUIRE (delegate->waitFor ("clockLock"));
        CHECK_FALSE (device->isClockLocked());
        CHECK (commandsOf (Pal::CommandCategory::Dd2Clock, 4).size() == 1);
        CHECK (delegate->count ("clockSource") == 0);

        control().device (id)->setClockSource (3);
        REQUIRE (delegate->waitFor ("clockSource"));
        CHECK (device->getClockSource() == 3);
        CHECK (commandsOf (Pal::CommandCategory::Dd2Clock, 2).size() >= 1);
        CHECK (commandsOf (Pal::CommandCategory::Dd2Clock, 5).size() >= 1);
    }

    SECTION ("an unknown type is only traced")
    {
        // Tracing is switched by free functions, not by the fixture, so this section empties the
        // sink first and turns the levels off again at its end.
        platform::trace::enableAll (platform::trace::LevelError, Pal::trace::errorFlag);
        platform::trace::sink::clear();
        control().clearCommandLog();
        control().queueNotification (4, 0, id);
        // Handled in order: once the user notification after it arrives, it has been seen.
        control().notifyDevice (id, 0x00200000);
        REQUIRE (delegate->waitFor ("user:200000"));
        CHECK (delegate->events() == std::vector<std::string> { "user:200000" });
        const auto traced = platform::trace::sink::messagesOf ("KestranePal");
        CHECK (std::any_of (traced.begin(), traced.end(), [] (auto& m) { return m.arguments == std::vector<std::uint64_t> { 4 }; }));
        platform::trace::enableAll (platform::trace::LevelOff, 0);
    }

    SECTION ("a notification for a device that is not listed still dispatches root and device changes")
    {
        // Changes taken in but not yet dispatched (taken here while the notification thread
        // waits): only the dispatch after the unlisted device's notification delivers them.
        control().setSampleRate (96000, false);
        root.refreshStatus();
        device->handleNotification (0x00400000);
        // The pause gives a premature delivery time to show itself; both changes must still be
        // pending after it.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        REQUIRE (delegate->events().empty());

        control().notifyDevice (0x77, 0x00200000);
        REQUIRE (delegate->waitFor ("user:400000"));
        // The sample rate comes before the user bits, and the 0x00200000 addressed to 0x77 does
        // not reach this device's delegate.
        CHECK (delegate->events() == std::vector<std::string> { "sampleRate", "user:400000" });
    }
}

TEST_CASE_METHOD (PalFixture, "Closing while a notification is being handled")
{
    REQUIRE_NOTHROW (root.open());
    // Closing with notifications in flight ends the thread and leaves nothing open.
    for (int i = 0; i < 20; ++i)
        control().notifyDevice (firstDevice()->deviceId(), 0x00200000);
    root.close();
    CHECK_FALSE (root.isOpen());
    // The server learns of a closed connection in its own time, so the count is polled. Opening
    // again afterwards shows that close() left the root driver reusable.
    CHECK (PalFixture::eventually ([&] { return emu.controlServer().openConnections() == 0; }));
    REQUIRE_NOTHROW (root.open());
}
