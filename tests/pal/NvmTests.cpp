/*
 * Exercises the memory segment operations (erase, write, read, CRC) and the serial number derived
 * from them. Most tests build a OneDevice, whose ScriptedDevice can answer chosen commands itself,
 * then compare the logged requests, the progress events and the result. Progress events carry an
 * operation number: 0 for erase, 1 for write, 2 for read and 3 for CRC. The later tests use
 * delayed replies and held steps to catch an operation halfway, so their order of waiting,
 * releasing and joining matters.
 */
#include "PalFixture.h"

#include "platform/DeviceInterfacePath.h"
#include "platform/LittleEndian.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <optional>
#include <span>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

TEST_CASE_METHOD (PalFixture, "Memory segments: layout, write with verify, read, CRC and serial number")
{
    REQUIRE_NOTHROW (root.open());
    auto device = firstDevice();
    auto delegate = system.delegateOf (device->deviceId());

    CHECK (device->isNvmSupported());
    CHECK (device->getSegmentCount() == 3);
    CHECK (device->getNvmSize() == 4096 + 8192 + 65536);
    CHECK (device->findSegment ("App_Settings") == 1);
    // Names are matched with regard to case, and a name that is not found gives 0xFFFFFFFF instead
    // of an exception.
    CHECK (device->findSegment ("app_settings") == 0xFFFFFFFF);
    CHECK (device->getSegmentSize (2) == 65536);

    std::vector<std::uint8_t> data (2500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t> (i * 7);

    control().clearCommandLog();
    delegate->clear();
    device->writeSegment (1, data.data(), static_cast<unsigned> (data.size()), true);
    const auto writes = commandsOf (Pal::CommandCategory::Nvm, 4);
    REQUIRE (writes.size() == 3);
    // Each write carries three 32-bit words before its data. 2500 bytes split into 1012, 1012 and
    // 476.
    CHECK (writes[2].payload.size() == 12 + 476);
    // With verify set, a CRC pass (operation 3) follows the write (operation 1). The write reports
    // by the offset of the page about to go, 1012 / 2500 giving 40; the CRC pass reports what is
    // covered so far, 1000 / 2500 giving 40 as well.
    CHECK (delegate->events() == std::vector<std::string> { "progress:1:0", "progress:1:0", "progress:1:40", "progress:1:80", "progress:1:100", "progress:3:0", "progress:3:40", "progress:3:80", "progress:3:100", "progress:3:100" });

    std::vector<std::uint8_t> back;
    CHECK (device->readSegment (back, 1, 2500) == 2500);
    CHECK (back == data);

    // The whole memory, in requests that carry index 0xFFFFFFFF.
    control().clearCommandLog();
    // For the whole memory the maximum of 100 has no effect: all 77824 bytes are read, in 76
    // requests of 1024.
    CHECK (device->readSegment (back, 0xFFFFFFFF, 100) == device->getNvmSize());
    const auto reads = commandsOf (Pal::CommandCategory::Nvm, 5);
    CHECK (reads.size() == (device->getNvmSize() + 1023) / 1024);
    CHECK (Pal::wire::read<std::uint32_t> (reads[0].payload.data()) == 0xFFFFFFFF);

    CHECK (device->getSerialNumber() == "EMU" + std::to_string (control().device (device->deviceId())->serialNumber()));
}

TEST_CASE_METHOD (PalFixture, "Erasing reports the device's progress")
{
    REQUIRE_NOTHROW (root.open());
    auto device = firstDevice();
    auto delegate = system.delegateOf (device->deviceId());
    delegate->clear();
    device->eraseSegment (1);
    CHECK (delegate->events() == std::vector<std::string> { "progress:0:0", "progress:0:0", "progress:0:49", "progress:0:99", "progress:0:100" });
}

TEST_CASE ("A segment name that fills its 16 bytes is cut to 15 characters")
{
    PalFixture f (0);
    auto settings = emulator::EmulatedDevice::plainSettings (0x8200, 7);
    // The name has 16 characters, so no byte is left for a terminator; the last one, P, is
    // dropped. The three plain segments take indexes 0 to 2, so this one is 3 and 4 is the first
    // index out of range.
    settings.segments.push_back ({ "ABCDEFGHIJKLMNOP", 16, {} });
    f.emu.addDevice (std::make_shared<emulator::EmulatedDevice> (settings));
    REQUIRE_NOTHROW (f.root.open());
    auto device = f.firstDevice();
    CHECK (device->getSegmentName (3) == "ABCDEFGHIJKLMNO");
    CHECK (device->findSegment ("ABCDEFGHIJKLMNO") == 3);
    CHECK_THROWS_AS (device->getSegmentName (4), std::out_of_range);
}

namespace
{
// A plain device whose NVM answers a test may replace, command by command.
struct ScriptedDevice : emulator::EmulatedDevice
{
    using Hook = std::function<std::optional<emulator::CommandReply> (Pal::NvmCommand, std::span<const std::uint8_t>)>;

    // The hook lives as long as the device, so whatever it captures by reference has to outlive
    // the device too.
    ScriptedDevice (Settings settings, Hook nvmHook)
        : EmulatedDevice (std::move (settings))
        , hook (std::move (nvmHook))
    {
    }

    emulator::CommandReply handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity) override
    {
        // An empty hook is skipped, since calling one would throw. A hook that returns no value
        // leaves the command to the ordinary emulation, so a test replaces only the answers it
        // cares about.
        if (category == static_cast<std::uint16_t> (Pal::CommandCategory::Nvm) && hook)
            if (auto reply = hook (static_cast<Pal::NvmCommand> (opcode), payload))
                return *reply;
        return EmulatedDevice::handleCommand (category, opcode, payload, capacity);
    }

    Hook hook;
};

// Builds a reply from 32-bit words, lowest byte first: 0xDEADBEEF becomes EF BE AD DE. The reply's
// other fields keep their defaults.
emulator::CommandReply words (std::initializer_list<std::uint32_t> values)
{
    emulator::CommandReply reply;
    for (auto v : values)
        for (int i = 0; i < 4; ++i)
            reply.data.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    return reply;
}

// An opened root driver with one device of these settings.
struct OneDevice
{
    explicit OneDevice (emulator::EmulatedDevice::Settings settings, ScriptedDevice::Hook hook = {})
    {
        // The device has to be added before open() for firstDevice() to find it. The log and the
        // events are cleared last, because opening and mounting fill both.
        f.emu.addDevice (std::make_shared<ScriptedDevice> (std::move (settings), std::move (hook)));
        REQUIRE_NOTHROW (f.root.open());
        device = f.firstDevice();
        REQUIRE (device != nullptr);
        delegate = f.system.delegateOf (device->deviceId());
        f.control().clearCommandLog();
        delegate->clear();
    }

    // Gives one size per logged request, in the order of the log, so a comparison checks the
    // number of pages as well as their sizes.
    std::vector<std::size_t> payloadSizes (Pal::NvmCommand command)
    {
        std::vector<std::size_t> sizes;
        for (auto& c : f.commandsOf (Pal::CommandCategory::Nvm, static_cast<std::uint16_t> (command)))
            sizes.push_back (c.payload.size());
        return sizes;
    }

    // Picks the same word out of each request: word 1 is at byte 4, word 2 at byte 8. The payload
    // must be long enough to hold it, as no size is checked here.
    std::vector<std::uint32_t> requestWords (Pal::NvmCommand command, std::size_t word)
    {
        std::vector<std::uint32_t> values;
        for (auto& c : f.commandsOf (Pal::CommandCategory::Nvm, static_cast<std::uint16_t> (command)))
            values.push_back (Pal::wire::read<std::uint32_t> (c.payload.data(), word * 4));
        return values;
    }

    // Declared first and so destroyed last: the device and delegate pointers are let go while the
    // fixture still exists.
    PalFixture f { 0 };
    std::shared_ptr<Pal::DiceDevice> device;
    std::shared_ptr<RecordingDeviceDelegate> delegate;
};

emulator::EmulatedDevice::Settings plain()
{
    return emulator::EmulatedDevice::plainSettings (0x8200, 1000001);
}

// Builds the texts the recording delegate produces: operation 1 with 0 and 40 gives "progress:1:0"
// and "progress:1:40".
std::vector<std::string> progressOf (int operation, const std::vector<int>& percents)
{
    std::vector<std::string> events;
    for (int p : percents)
        events.push_back ("progress:" + std::to_string (operation) + ":" + std::to_string (p));
    return events;
}
} // namespace

TEST_CASE ("The CRC-32 of the memory operations")
{
    const std::string abc = "abc";
    // The common CRC-32, as zlib computes it, gives 0x352441C2 for "abc", so that routine cannot
    // simply take this one's place.
    CHECK (Pal::nvmCrc32 (reinterpret_cast<const std::uint8_t*> (abc.data()), abc.size()) == 0xCA6598D0);
    CHECK (Pal::nvmCrc32 (nullptr, 0) == 0);
}

TEST_CASE ("Writing pages 1012 bytes at a time and reports progress by offset")
{
    struct Row
    {
        unsigned size;
        std::vector<std::size_t> pageSizes;
        std::vector<std::uint32_t> offsets;
        std::vector<int> percents;
    };
    // The first 0 marks the start; after it comes one report per page, taken from its offset
    // before it is sent, and 100 at the end. For 1013 bytes the second page starts at 1012, which
    // rounds down to 99. Size 0 has no pages, so only the start and the end are left.
    const auto row = GENERATE (values<Row> ({
        { 2500, { 12 + 1012, 12 + 1012, 12 + 476 }, { 0, 1012, 2024 }, { 0, 0, 40, 80, 100 } },
        { 1012, { 12 + 1012 }, { 0 }, { 0, 0, 100 } },
        { 1013, { 12 + 1012, 12 + 1 }, { 0, 1012 }, { 0, 0, 99, 100 } },
        { 0, {}, {}, { 0, 100 } },
    }));
    CAPTURE (row.size);

    OneDevice d (plain());
    std::vector<std::uint8_t> data (row.size, 0x5A);
    d.device->writeSegment (1, data.data(), row.size, false);
    CHECK (d.payloadSizes (Pal::NvmCommand::Write) == row.pageSizes);
    CHECK (d.requestWords (Pal::NvmCommand::Write, 1) == row.offsets);
    CHECK (d.delegate->events() == progressOf (1, row.percents));
}

TEST_CASE ("Verifying a write: nothing to verify for size 0, and a device CRC that differs fails")
{
    SECTION ("size 0 with verify sends nothing and asks for no CRC")
    {
        OneDevice d (plain());
        // A null pointer is acceptable here because nothing is read from it. The empty log also
        // shows that no CRC of an empty range is requested from the device.
        CHECK_NOTHROW (d.device->writeSegment (1, nullptr, 0, true));
        CHECK (d.f.control().commandLog().empty());
    }
    SECTION ("a device that stores something else")
    {
        OneDevice d (plain(), [] (Pal::NvmCommand command, std::span<const std::uint8_t>) -> std::optional<emulator::CommandReply> {
            // The second word says the reply covers all 100 bytes, so the CRC pass completes and
            // the failure comes from comparing the values.
            if (command == Pal::NvmCommand::Crc)
                return words ({ 0xDEADBEEF, 100 });
            return std::nullopt;
        });
        std::vector<std::uint8_t> data (100, 1);
        CHECK_THROWS_WITH (d.device->writeSegment (1, data.data(), 100, true), "Device CRC doesn't match");
    }
}

TEST_CASE ("Reading pages 1024 bytes at a time, up to the maximum size")
{
    struct Row
    {
        unsigned index, maxSize, length;
        std::vector<std::uint32_t> pageLengths;
        std::vector<int> percents;
    };
    // Unlike writing, reading reports after each page: 1024 / 3000 gives 34, then 68, then 100,
    // and a closing 100 follows. A maximum of 0 means the whole segment, here 8192 bytes in eight
    // pages, where one page is 12.5 percent and is reported as 12.
    const auto row = GENERATE (values<Row> ({
        { 0, 3000, 3000, { 1024, 1024, 952 }, { 0, 34, 68, 100, 100 } },
        { 0, 100, 100, { 100 }, { 0, 100, 100 } },
        { 1, 0, 8192, { 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024 }, { 0, 12, 25, 37, 50, 62, 75, 87, 100, 100 } },
    }));
    CAPTURE (row.index, row.maxSize);

    OneDevice d (plain());
    std::vector<std::uint8_t> data;
    CHECK (d.device->readSegment (data, row.index, row.maxSize) == row.length);
    CHECK (data.size() == row.length);
    CHECK (d.requestWords (Pal::NvmCommand::Read, 2) == row.pageLengths);
    CHECK (d.delegate->events() == progressOf (2, row.percents));
}

TEST_CASE ("A read the device answers short fails and keeps what arrived")
{
    OneDevice d (plain(), [] (Pal::NvmCommand command, std::span<const std::uint8_t> payload) -> std::optional<emulator::CommandReply> {
        // Byte 4 of the request holds the offset. The page at offset 0 is answered normally, so
        // the failure falls on the second page.
        if (command != Pal::NvmCommand::Read || Pal::wire::read<std::uint32_t> (payload.data(), 4) == 0)
            return std::nullopt;
        return emulator::CommandReply { 0, std::vector<std::uint8_t> (10, 0x77) }; // later pages: 10 bytes only
    });
    std::vector<std::uint8_t> data;
    CHECK_THROWS_WITH (d.device->readSegment (data, 0, 2048), "Received incorrect amount of data");
    // After the failure the buffer has the full requested size, and the ten bytes of the short
    // page sit at its offset. The size therefore does not tell a caller how much arrived.
    REQUIRE (data.size() == 2048);
    CHECK (data[1024] == 0x77);
}

TEST_CASE ("The device-side CRC carries its running value and rejects replies that cover too much or nothing")
{
    SECTION ("three replies of 1000 bytes")
    {
        OneDevice d (plain());
        std::vector<std::uint8_t> data (2500);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t> (i * 13);
        d.device->writeSegment (1, data.data(), 2500, false);
        d.f.control().clearCommandLog();
        d.delegate->clear();

        CHECK (d.device->getSegmentCrc (1, 2500) == Pal::nvmCrc32 (data.data(), data.size()));
        // The device chooses how much a reply covers, here 1000 bytes. The next request moves its
        // offset on by that amount and asks for what is left: 2500, 1500, then 500.
        CHECK (d.requestWords (Pal::NvmCommand::Crc, 1) == std::vector<std::uint32_t> { 0, 1000, 2000 });
        CHECK (d.requestWords (Pal::NvmCommand::Crc, 3) == std::vector<std::uint32_t> { 2500, 1500, 500 });
        // The second request hands the device the CRC of the first 1000 bytes, so the device can
        // continue from it without keeping state between requests.
        CHECK (d.requestWords (Pal::NvmCommand::Crc, 2)[1] == Pal::nvmCrc32 (data.data(), 1000));
        CHECK (d.delegate->events() == progressOf (3, { 0, 40, 80, 100, 100 }));
        CHECK (d.device->getSegmentCrc (1, 0) == 0);
    }
    SECTION ("invalid replies")
    {
        struct Row
        {
            const char* what;
            emulator::CommandReply reply;
        };
        // A reply holds the running CRC and the number of bytes it covers. Covering 10 of 8 would
        // run past the range, covering 0 would never get any further, and a 4-byte reply has no
        // count at all.
        const auto row = GENERATE (values<Row> ({
            { "covers 10 of 8", words ({ 1, 10 }) },
            { "covers nothing", words ({ 1, 0 }) },
            { "shorter than 8 bytes", words ({ 1 }) },
        }));
        CAPTURE (row.what);
        // The hook holds a reference to row, which is declared before d and therefore outlives the
        // device.
        OneDevice d (plain(), [&row] (Pal::NvmCommand command, std::span<const std::uint8_t>) -> std::optional<emulator::CommandReply> { return command == Pal::NvmCommand::Crc ? std::optional (row.reply) : std::nullopt; });
        CHECK_THROWS_WITH (d.device->getSegmentCrc (1, 8), "Device returned invalid CRC32 size");
        // The first bad reply ends the operation; the request is not repeated.
        CHECK (d.requestWords (Pal::NvmCommand::Crc, 1).size() == 1);
    }
}

TEST_CASE ("An erase the device never finishes fails at its deadline")
{
    OneDevice d (plain(), [] (Pal::NvmCommand command, std::span<const std::uint8_t>) -> std::optional<emulator::CommandReply> {
        // The device keeps answering 200 and so never reports the end. The value is scaled before
        // it is reported, which is why the last event reads 77.
        if (command == Pal::NvmCommand::EraseProgress)
            return emulator::CommandReply { 0, { 200 } };
        return std::nullopt;
    });
    // Shortens the wait so that the test meets the deadline after half a second.
    d.device->setEraseTimeout (std::chrono::milliseconds (500));
    CHECK_THROWS_WITH (d.device->eraseSegment (1), "Erase did not finish in time");
    const auto events = d.delegate->events();
    REQUIRE (events.size() >= 2);
    CHECK (events.front() == "progress:0:0");
    CHECK (events.back() == "progress:0:77");
}

TEST_CASE ("The serial number comes from the environment segment's first line, else the decimal default")
{
    struct Row
    {
        std::string environment;
        std::string serial;
    };
    // Both key names are accepted, but only on the first line and only in this exact case. In the
    // third row serial_str stands on the second line, so the device's own number is used.
    const auto row = GENERATE (values<Row> ({
        { "serial_str=ABC123\nmodel=x\n", "ABC123" },
        { "SERIAL_NO=XYZ9\nserial_str=no\n", "XYZ9" },
        { "model=x\nserial_str=ABC\n", "1000001" },
        { "Serial_str=abc\n", "1000001" },
    }));
    CAPTURE (row.environment);

    auto settings = plain();
    settings.segments[0].initialContent.assign (row.environment.begin(), row.environment.end());
    OneDevice d (settings);
    CHECK (d.device->getSerialNumber() == row.serial);
    CHECK (d.delegate->events().empty()); // the read reports no progress
    // The lookup reads only 75 bytes of the segment.
    CHECK (d.requestWords (Pal::NvmCommand::Read, 2) == std::vector<std::uint32_t> { 75 });

    d.f.control().clearCommandLog();
    CHECK (d.device->getSerialNumber() == row.serial);
    CHECK (d.f.control().commandLog().empty()); // read once per device
}

TEST_CASE ("Without an environment segment the serial number is the decimal default, read from nowhere")
{
    auto settings = plain();
    const std::string env = "serial_str=NOT-THIS\n";
    // Segment 0 holds a usable serial line under another name. Taking the default shows that the
    // segment is found by its name, not by its position.
    settings.segments[0] = { "Other", 4096, { env.begin(), env.end() } };
    OneDevice d (settings);
    CHECK (d.device->getSerialNumber() == "1000001");
    CHECK (d.f.commandsOf (Pal::CommandCategory::Nvm, static_cast<std::uint16_t> (Pal::NvmCommand::Read)).empty());
}

TEST_CASE ("A device without memory segments")
{
    auto settings = plain();
    // Without category 4 the memory operations throw, while the serial number still falls back to
    // the device's number.
    settings.categories.erase (4);
    OneDevice d (settings);
    CHECK (d.device->getSerialNumber() == "1000001");
    std::vector<std::uint8_t> data;
    const std::function<void()> operations[] = {
        [&] { d.device->getNvmSize(); },
        [&] { d.device->getSegmentCount(); },
        [&] { d.device->findSegment ("App_Env"); },
        [&] { d.device->getSegmentName (0); },
        [&] { d.device->getSegmentSize (0); },
        [&] { d.device->eraseSegment (0); },
        [&] { d.device->writeSegment (0, nullptr, 0, false); },
        [&] { d.device->readSegment (data, 0, 0); },
        [&] { d.device->getSegmentCrc (0, 0); },
    };
    for (const auto& operation : operations)
        CHECK_THROWS_WITH (operation(), "NVM not supported for this device");
}

TEST_CASE ("Reading the serial number keeps the delegate attached and the client's choices")
{
    OneDevice d (plain());
    // The environment read answers late; meanwhile a notification arrives and the client
    // detaches its delegate.
    d.f.control().delayReplies (std::chrono::milliseconds (400), 1);
    std::string serial;
    std::thread reader ([&] { serial = d.device->getSerialNumber(); });
    // The logged read shows that the reader thread is inside the call, with its reply still held
    // back. Only from here on do the notification and the detaching fall into the middle of it.
    REQUIRE (PalFixture::eventually ([&] { return ! d.f.commandsOf (Pal::CommandCategory::Nvm, 5).empty(); }));
    d.f.control().notifyDevice (d.device->deviceId(), 0x00200000);
    // The event arrives during the read although the read itself reports no progress, so silence
    // must not be reached by detaching the delegate.
    REQUIRE (d.delegate->waitFor ("user:200000"));
    d.device->setDelegate (nullptr);
    reader.join();

    CHECK (serial == "EMU1000001");
    // The client's null must survive the end of the call; putting back a delegate remembered at
    // its start would undo the client's choice.
    CHECK (d.device->delegate() == nullptr);
}

TEST_CASE ("Threads asking a new device for its serial number at once all get it, read once", "[threads]")
{
    // Longer than a short string's inline buffer, so two threads writing it at once would free
    // its storage twice; the second thread asks while the first thread's read is on its way.
    const std::string serial = "ORBISEL-SERIAL-0123456789-ABCDEF";
    auto settings = plain();
    const auto environment = "serial_str=" + serial + "\n";
    settings.segments[0].initialContent.assign (environment.begin(), environment.end());
    OneDevice d (settings);

    d.f.control().delayReplies (std::chrono::milliseconds (300), 1);
    std::string first, second;
    std::thread firstReader ([&] { first = d.device->getSerialNumber(); });
    // The second thread starts only once the first one's read is logged, while the reply is still
    // delayed, so the two calls overlap.
    REQUIRE (PalFixture::eventually ([&] { return ! d.f.commandsOf (Pal::CommandCategory::Nvm, static_cast<std::uint16_t> (Pal::NvmCommand::Read)).empty(); }));
    std::thread secondReader ([&] { second = d.device->getSerialNumber(); });
    firstReader.join();
    secondReader.join();

    CHECK (first == serial);
    CHECK (second == serial);
    // One read for two callers: the second waits for the first one's result or takes it over, and
    // sends no request itself.
    CHECK (d.requestWords (Pal::NvmCommand::Read, 2).size() == 1);
}

TEST_CASE ("The emulator holds a step undone until it is released, and drops it undone at a restart")
{
    enum class Ending
    {
        released,
        restarted,
    };

    struct Row
    {
        const char* step;
        Ending ending;
    };

    const Row rows[] = {
        { "App_Settings erase", Ending::released },
        { "App_Settings write", Ending::released },
        { "reset", Ending::released },
        { "App_Settings write", Ending::restarted },
    };

    // range (0, 4) yields 0 to 3, one index per row; a row added above needs the upper bound
    // raised with it.
    const auto& row = rows[GENERATE (range (0, 4))];
    CAPTURE (row.step, row.ending == Ending::restarted);

    OneDevice d (plain());
    const auto id = d.device->deviceId();
    const auto emulated = d.f.control().device (id);
    const auto settings = [&] {
        const auto bytes = *emulated->segmentContents ("App_Settings");
        return std::vector<std::uint8_t> (bytes.begin(), bytes.begin() + 100);
    };

    const std::vector<std::uint8_t> before (100, 0x5A), written (100, 0x33), erased (100, 0xFF);
    // Written before the hold is set, so this write goes through and gives the later comparisons a
    // known content.
    d.device->writeSegment (1, before.data(), 100, false);

    const std::string step = row.step;
    emulated->holdStep (step, true);
    CHECK_FALSE (emulated->wasStepHeld (step));

    std::atomic<bool> answered { false };
    std::thread client ([&] {
        // An exception that left the thread's function would end the whole test program, so it is
        // caught here.
        try
        {
            if (step == "App_Settings erase")
                d.device->eraseSegment (1);
            else if (step == "App_Settings write")
                d.device->writeSegment (1, written.data(), 100, false);
            else
                d.device->reset();
        }
        catch (const std::exception&)
        {
            // A device that went away fails the call: it was answered all the same.
        }
        answered = true;
    });

    REQUIRE (PalFixture::eventually ([&] { return emulated->wasStepHeld (step); }));
    // Time for a wrong early answer to show itself. Until the release the client gets no reply and
    // the memory keeps its old content.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    CHECK_FALSE (answered);
    CHECK (settings() == before);

    if (row.ending == Ending::restarted)
    {
        // The client hears that the device went; what it asked for never happens.
        REQUIRE (d.f.control().restartDevice (id));
        client.join();
        // The hold is lifted only after the restart, and the content is compared once more: the
        // dropped write must not be made up for at the release.
        emulated->holdStep (step, false);
        CHECK (settings() == before);
        return;
    }

    // Released before the join, because the client is still waiting for its answer and the join
    // would not return.
    emulated->holdStep (step, false);
    client.join();
    CHECK (answered);
    // An erase leaves 0xFF bytes and a write leaves the new ones; a reset does not touch the
    // memory.
    CHECK (settings() == (step == "App_Settings erase" ? erased : step == "App_Settings write" ? written
                                                                                               : before));
    CHECK_THROWS_AS (emulated->holdStep ("App_Nothing erase", true), std::invalid_argument);
}

TEST_CASE ("A held command whose client has gone is not carried out at the release, though the emulator's reader has not yet heard of it")
{
    // As a crash of the client leaves it: the socket closes with the command parked, and a
    // test releases the step at once. Whichever comes first, the command never happens.
    PalFixture f;
    const auto id = f.control().deviceIds().front();
    const auto emulated = f.control().device (id);
    const auto settings = [&] {
        const auto bytes = *emulated->segmentContents ("App_Settings");
        return std::vector<std::uint8_t> (bytes.begin(), bytes.begin() + 100);
    };
    auto untouched = settings();
    const std::string step = "App_Settings write";

    // A write of 100 bytes to segment 1, as the wire carries it; each try writes other bytes.
    std::vector<std::uint8_t> message (12 + sizeof (Pal::CommandRequestHeader) + 12 + 100);
    // The message starts with three words: 1, the request code and the room for the reply. The
    // command header follows at byte 12, then the write's own words (segment 1, offset 0, length
    // 100) and the data in the last 100 bytes.
    platform::putU32 (message.data(), 1);
    platform::putU32 (message.data() + 4, static_cast<std::uint32_t> (Pal::DriverIoctl::Command));
    platform::putU32 (message.data() + 8, sizeof (Pal::CommandResponseHeader));
    Pal::CommandRequestHeader header;
    header.deviceId = id;
    header.category = static_cast<std::uint16_t> (Pal::CommandCategory::Nvm);
    header.opcode = static_cast<std::uint16_t> (Pal::NvmCommand::Write);
    std::memcpy (message.data() + 12, &header, sizeof (header));
    auto* words = message.data() + 12 + sizeof (header);
    platform::putU32 (words, 1);
    platform::putU32 (words + 4, 0);
    platform::putU32 (words + 8, 100);

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = platform::deviceinterface::socketPath (f.emu.controlLocation()).string();
    // The path must leave room for its terminating zero, which is copied along with it.
    REQUIRE (path.size() < sizeof (address.sun_path));
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

    // The reader is usually the slower: a few tries find the release first.
    int carriedOut = 0;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        // The fill runs from 0x40 to 0x53, a new value each time, so a write carried out in any
        // try changes the content.
        std::fill (message.end() - 100, message.end(), static_cast<std::uint8_t> (0x40 + attempt));
        emulated->holdStep (step, true);

        // A packet socket keeps message boundaries, so one send is one whole request and one recv
        // takes one whole answer.
        const int client = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        REQUIRE (client >= 0);
        REQUIRE (::connect (client, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0);
        std::uint8_t opened[12] {};
        // The answer to the connection is taken first and its second word must be 0 before the
        // command is sent.
        REQUIRE (::recv (client, opened, sizeof (opened), 0) == sizeof (opened));
        REQUIRE (platform::getU32 (opened + 4) == 0);
        REQUIRE (::send (client, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t> (message.size()));
        // The socket is closed only once the command is parked; closed earlier, it might never
        // reach the held step.
        REQUIRE (PalFixture::eventually ([&] { return emulated->wasStepHeld (step); }));

        ::close (client);
        emulated->holdStep (step, false);
        // The comparison value moves on after a write that did happen, so one such write is
        // counted once and not again in the tries after it.
        if (const auto now = settings(); now != untouched)
        {
            ++carriedOut;
            untouched = now;
        }
    }
    CHECK (carriedOut == 0);
}
