// The app space and the control commands against the emulated device, through the platform
// library's transport.

#include "EmulatedProtocolDevice.h"

#include "tavik/AppSpace.h"
#include "tavik/Commands.h"
#include "tavik/metadata/Metadata.h"

#include <catch2/catch.hpp>

#include <mutex>

namespace
{
using namespace tavik;
using appspace::Indices;
using testing::EmulatedProtocolDevice;

// In this category opcode 0 reads, 1 writes and 2 sends a device message. Read and write payloads
// begin with offset and length, each 32 bits little-endian, and a write's data follows from byte
// 8.
constexpr std::uint16_t appSpaceCategory = 0x800;

// Records changes for the test thread to collect. The calls come while the worker handles a set or
// a notification, so the list is guarded by the mutex.
struct Listener : AppSpace::Listener
{
    struct Call
    {
        std::string member;
        Indices indices;
        int current;
    };

    void onValueChange (const appspace::Member& member, const ValueChange& change, const Indices& indices) override
    {
        std::lock_guard lock (mutex);
        // Values are kept as int, which is enough for the gains and switches these tests watch.
        calls.push_back ({ member.name, indices, (int) appspace::decode (change.current, change.type) });
    }

    // Hands over the list and leaves it empty under one lock, so no call is lost or counted twice
    // between two checks.
    std::vector<Call> taken()
    {
        std::lock_guard lock (mutex);
        return std::exchange (calls, {});
    }

    // Leaves the list as it is, so it can be polled until the expected number has arrived.
    std::size_t count()
    {
        std::lock_guard lock (mutex);
        return calls.size();
    }

    std::mutex mutex;
    std::vector<Call> calls;
};

/** The app space of the emulated device, built on the worker as the device library does. */
struct AppSpaceFixture : EmulatedProtocolDevice
{
    // The order is deliberate. The metadata is needed to build the space, and the listener joins
    // after the first full read, so it doesn't hear the starting values. The log is cleared last,
    // so tests count just the commands they cause.
    AppSpaceFixture()
    {
        metadata = run ([this] { return metadata::readDeviceMetadata (*proxy); });
        space = std::make_unique<AppSpace> (run ([this] { return makeAppSpace (proxy.get(), metadata); }));
        run ([this] { space->addListener (&listener); });
        words = listen ([this] (std::uint32_t word) { space->onDeviceNotification (word); });
        control().clearCommandLog();
    }

    // Reads a 32-bit little-endian field at a byte position. The caller makes sure four bytes are
    // there, as nothing is checked.
    std::uint32_t u32 (const std::vector<std::uint8_t>& bytes, std::size_t at = 0)
    {
        return juce::ByteOrder::littleEndianInt (bytes.data() + at);
    }

    juce::var metadata;
    Listener listener;
    std::unique_ptr<AppSpace> space;
    // Keeps what listen returned. Being declared after the space, it is released before it, and
    // its callback uses the space.
    std::shared_ptr<void> words;
};
} // namespace

TEST_CASE_METHOD (AppSpaceFixture, "Emulated device: its metadata matches its app space, read whole at construction")
{
    REQUIRE (metadata.isObject());
    REQUIRE (space->getSchema().problems.empty());

    // The emulator's own model is the reference here, so the metadata is compared with the memory
    // layout it is meant to describe and not with itself.
    const auto layout = emulator::AppSpaceModel::testModel();
    CHECK (space->getLength() == layout.length);
    CHECK (space->getSchema().members.size() == layout.members.size());
    for (const auto& expected : layout.members)
    {
        INFO (expected.name);
        const auto member = space->findMember (expected.name);
        REQUIRE (member);
        CHECK (member->range.begin == expected.offset);
        CHECK (member->range.end == expected.end());
        CHECK (member->notifyDevice == expected.notifyDevice);
        CHECK (member->notifyClient == expected.notifyClient);
        CHECK (member->setViaParameterBuffer == expected.viaParameterBuffer);
    }

    CHECK (space->isComplete());
    CHECK (run ([this] { return space->get<int> ("preampGain", { 0 }); }).value() == 20);
    // 0.501187 is 10 to the power of -6/20, so the emulated limit is -6 dB.
    CHECK (run ([this] { return space->get<utils::Level> ("gainLimits"); })->getGain() == Approx (0.501187).epsilon (1e-4));
}

TEST_CASE_METHOD (AppSpaceFixture, "Emulated device: set writes then notifies; the device's notification re-reads only the members it names")
{
    // The member starts at byte 8 with one byte per element, so element 1 is byte 9.
    REQUIRE (run ([this] { return space->set<int> ("preampGain", 33, { 1 }); }));

    const auto sent = commands (appSpaceCategory);
    // At least two, because the device's notification may already have caused reads behind the
    // write and its message.
    REQUIRE (sent.size() >= 2);
    CHECK (sent[0].opcode == 1);
    // Offset 9, length 1, then the value 33.
    CHECK (sent[0].payload == std::vector<std::uint8_t> { 9, 0, 0, 0, 1, 0, 0, 0, 33 });
    CHECK (sent[1].opcode == 2);
    CHECK (u32 (sent[1].payload) == 5);
    CHECK (model->appSpace()[9] == 33);
    // This one call comes from the set itself, not from the re-read that follows.
    CHECK (listener.taken().size() == 1);

    // The device announces the change with bit 21: the three members of that bit are read
    // once each, and nothing has changed for the listeners.
    REQUIRE (eventually ([this] { return commands (appSpaceCategory, 0).size() == 3; }));
    // Three reads with three different start offsets mean that no member was read twice.
    std::set<std::uint32_t> readBegins;
    for (const auto& read : commands (appSpaceCategory, 0))
        readBegins.insert (u32 (read.payload));
    CHECK (readBegins == std::set<std::uint32_t> { 8, 10, 28 });
    // The re-read brings back the 33 that the set had already cached, so there is no change to
    // tell.
    CHECK (listener.count() == 0);

    // A change on the device: one call per changed element, with its indices.
    control().clearCommandLog();
    // Two rows of three 16-bit gains make 12 bytes. An element sits at (row * 3 + column) * 2, so
    // {0, 1} is at byte 2 and {1, 2} at byte 10.
    std::vector<std::uint8_t> gains (12, 0);
    gains[2] = 0xFD, gains[3] = 0xFF;   // {0, 1} = -3
    gains[10] = 0xE8, gains[11] = 0x03; // {1, 2} = 1000
    model->changeAppSpace (16, gains);
    REQUIRE (eventually ([this] { return listener.count() == 2; }));
    const auto calls = listener.taken();
    CHECK (calls[0].member == "mixerGains");
    CHECK (calls[0].indices == Indices { 0, 1 });
    CHECK (calls[0].current == -3);
    CHECK (calls[1].indices == Indices { 1, 2 });
    CHECK (calls[1].current == 1000);
    const auto reads = commands (appSpaceCategory, 0);
    // Two elements changed, yet the member is fetched whole in one read of 12 bytes from offset
    // 16.
    REQUIRE (reads.size() == 1);
    CHECK (reads[0].payload == std::vector<std::uint8_t> { 16, 0, 0, 0, 12, 0, 0, 0 });
}

TEST_CASE_METHOD (AppSpaceFixture, "Emulated device: the parameter buffer lands when the target's message arrives")
{
    // The write itself tells nobody: the cache waits for the device's notification, which
    // the worker can only take after the write.
    const auto [written, heardDuringWrite] = run ([this] {
        auto result = space->set<juce::Array<juce::var>> ("mute", { false, true });
        return std::make_pair (result.has_value(), listener.count());
    });
    REQUIRE (written);
    CHECK (heardDuringWrite == 0);

    // (The device's notification may already have brought a read; only what we sent counts.)
    auto sent = commands (appSpaceCategory);
    // Reads are dropped here, which leaves writes and messages in the order they were sent.
    std::erase_if (sent, [] (const auto& command) { return command.opcode == 0; });
    // Each of the two elements takes three commands: its index, its value, and the message that
    // makes the device apply them.
    REQUIRE (sent.size() == 6);
    for (std::uint32_t element = 0; element < 2; ++element)
    {
        CHECK (u32 (sent[3 * element].payload) == 0); // index member's offset
        // Byte 8 is where the data starts, after the offset and length.
        CHECK (u32 (sent[3 * element].payload, 8) == element);
        CHECK (u32 (sent[3 * element + 1].payload) == 4); // value member's offset
        CHECK (u32 (sent[3 * element + 2].payload) == 7); // the target's message
    }

    // Element 0 was false and stays false, so the re-read reports element 1 alone.
    REQUIRE (eventually ([this] { return listener.count() == 1; }));
    const auto calls = listener.taken();
    CHECK (calls[0].member == "mute");
    CHECK (calls[0].indices == Indices { 1 });
    CHECK (run ([this] { return space->get<bool> ("mute", { 1 }); }).value());
}

TEST_CASE_METHOD (AppSpaceFixture, "Emulated device: save to flash, and a write longer than one exchange")
{
    REQUIRE (run ([this] { return space->saveToFlash(); }));
    REQUIRE (run ([this] { return space->saveToFlashDeferred(); }));
    // The immediate save sends message 2 and the deferred one message 3; the emulator counts both
    // as saves.
    CHECK (model->messages() == std::vector<std::uint32_t> { 2, 3 });
    CHECK (model->flashSaves() == 2);

    juce::Array<juce::var> preset;
    // Multiplying by 13 runs through 256 different bytes before repeating. A piece holds 1016
    // bytes, which is no multiple of 256, so pieces landing in each other's place would be
    // noticed.
    for (int i = 0; i < 2048; ++i)
        preset.add ((i * 13) & 0xFF);
    REQUIRE (run ([&] { return space->set ("presetData", preset); }));

    const auto writes = commands (appSpaceCategory, 1);
    // A payload holds at most 1024 bytes, 8 of them for offset and length, which leaves 1016 for
    // data. 2048 bytes therefore go as 1016, 1016 and 16, and the last payload is 24 bytes long.
    REQUIRE (writes.size() == 3);
    CHECK (writes[0].payload.size() == 1024);
    CHECK (writes[2].payload.size() == 8 + 2048 - 2 * 1016);
    const auto memory = model->appSpace();
    for (int i = 0; i < 2048; ++i)
        REQUIRE ((int) memory[(std::size_t) (2048 + i)] == (int) preset[i]);
}

TEST_CASE ("Emulated device: failed exchanges never show as values")
{
    constexpr std::uint32_t deviceError = 0xE0000009;

    SECTION ("a failed first read leaves the members unread until the device announces them")
    {
        // The plain device is used here and not the app space fixture, because the failure has to
        // be armed between reading the metadata and building the space.
        EmulatedProtocolDevice f;
        const auto metadata = f.run ([&] { return metadata::readDeviceMetadata (*f.proxy); });
        f.control().failCommands (appSpaceCategory, 0, deviceError, 1);
        auto space = f.run ([&] { return makeAppSpace (f.proxy.get(), metadata); });
        auto words = f.listen ([&] (std::uint32_t word) { space.onDeviceNotification (word); });

        CHECK_FALSE (space.isComplete());
        // An unread member gives an error, so a caller cannot mistake it for a real 0.
        CHECK (f.run ([&] { return space.get<int> ("preampGain", { 0 }); }).error().holds<ada::UninitialisedValue>());

        // Just byte 9 changes, but the notification covers the whole member, so the re-read also
        // brings element 0, which the failed first read had left out.
        f.model->changeAppSpace (9, { 5 });
        // The cache is used on the worker, so even the polling goes through run.
        REQUIRE (f.eventually ([&] { return f.run ([&] { return space.get<int> ("preampGain", { 0 }).has_value(); }); }));
        CHECK (f.run ([&] { return space.get<int> ("preampGain", { 0 }); }).value() == 20);
        CHECK (f.run ([&] { return space.get<int> ("preampGain", { 1 }); }).value() == 5);
    }

    SECTION ("a failed re-read changes nothing and raises nothing")
    {
        AppSpaceFixture f;
        // No count is given here, unlike in the other sections, because the notification leads to
        // three reads instead of one.
        f.control().failCommands (appSpaceCategory, 0, deviceError);
        f.model->changeAppSpace (8, { 44 });
        // Waiting for the three attempts makes sure the failed reads have been tried before the
        // cache is checked.
        REQUIRE (f.eventually ([&] { return f.commands (appSpaceCategory, 0).size() == 3; }));
        CHECK (f.listener.count() == 0);
        CHECK (f.run ([&] { return f.space->get<int> ("preampGain", { 0 }); }).value() == 20);
    }

    SECTION ("a failed write or message leaves the cache as it was")
    {
        AppSpaceFixture f;
        // Opcode 1 fails the write itself. With opcode 2 the write has already reached the device
        // and its message fails; the cache keeps 20 in both rounds.
        for (std::uint16_t opcode : { 1, 2 })
        {
            f.control().failCommands (appSpaceCategory, opcode, deviceError, 1);
            CHECK_FALSE (f.run ([&] { return f.space->set<int> ("preampGain", 40, { 0 }); }));
            CHECK (f.run ([&] { return f.space->get<int> ("preampGain", { 0 }); }).value() == 20);
        }
        f.control().failCommands (appSpaceCategory, 2, deviceError, 1);
        CHECK_FALSE (f.run ([&] { return f.space->saveToFlash(); }));
        CHECK (f.listener.count() == 0);
    }
}

TEST_CASE_METHOD (AppSpaceFixture, "Control commands against the emulated device, dispatched by type")
{
    using namespace tavik::commands;
    // Runs the command on the worker, as the cache and the proxy are used there. The command
    // travels as std::any, and its contained type selects the handler.
    const auto handle = [this] (std::any command) { return run ([&] { return commandHandler::handle (*proxy, *space, command); }); };
    const auto message = [] (const ada::Result<std::any>& result) { return result ? std::string ("succeeded") : std::string (result.error().what()); };

    SECTION ("members as JSON text")
    {
        // With an index the answer is that element alone as text; without one it is the whole
        // member as a JSON array.
        CHECK (std::any_cast<std::string> (handle (GetAppSpaceMember { "preampGain", std::vector<std::uint32_t> { 0 } }).value()) == "20");
        CHECK (std::any_cast<std::string> (handle (GetAppSpaceMember { "preampGain", std::nullopt }).value()) == juce::JSON::toString (juce::Array<juce::var> { 20, 0 }).toStdString());
        CHECK (message (handle (GetAppSpaceMember { "nosuch", std::nullopt })) == "nosuch is not a member of the App Space");
        CHECK (handle (GetAppSpaceMember { "secret", std::nullopt }).error().holds<ada::MemberDoesNotHaveReadAccess>());

        // Whitespace around the value is accepted. The last field asks for a save to flash after
        // the write, which the save count confirms below.
        const auto set = handle (SetAppSpaceMember { "preampGain", " 1\n", std::vector<std::uint32_t> { 1 }, true });
        REQUIRE (set);
        // Success without a result is an empty std::any, which is not the same as an error.
        CHECK_FALSE (set->has_value());
        CHECK (model->appSpace()[9] == 1);
        CHECK (model->flashSaves() == 1);
        REQUIRE (handle (SetAppSpaceMember { "preampGain", "[ 21, 22 ] ", std::nullopt, false }));
        CHECK (model->appSpace()[8] == 21);
        CHECK (model->appSpace()[9] == 22);

        // Cleared so that the two checks for an empty log further down cover each refused command
        // in between.
        control().clearCommandLog();
        // The last: an overlong ']' (C1 9D) that would end the list early for the parser, not for the scan of its end.
        for (const char* text : { "null", "{oops", "", "1 garbage", "1 2", "[1] [2]", "1], [2", "\"a\" b", "1x", "01", "- 1", "[21\xC1\x9D, 22]" })
            CHECK (message (handle (SetAppSpaceMember { "preampGain", text, std::vector<std::uint32_t> { 0 }, false })) == "value is not valid JSON");
        CHECK (message (handle (SetAppSpaceMember { "nosuch", "1", std::nullopt, false })) == "nosuch is not a member of the App Space");
        CHECK (message (handle (SetAppSpaceMember { "preampGain", "99", std::vector<std::uint32_t> { 0 }, false })) == "Value outside of valid range");
        CHECK (handle (SetAppSpaceMember { "inputType", "1", std::vector<std::uint32_t> { 0 }, false }).error().holds<ada::MemberDoesNotHaveWriteAccess>());
        CHECK (commands (appSpaceCategory, 1).empty());
        CHECK (commands (appSpaceCategory, 2).empty());

        const auto names = std::any_cast<std::vector<std::string>> (handle (GetAppSpaceMemberNames {}).value());
        CHECK (names.size() == space->getSchema().members.size());
        CHECK (std::find (names.begin(), names.end(), "presetData") != names.end());
    }

    SECTION ("anything else is not handled")
    {
        // An empty value, a number and a string that spells a command's name: the type decides, so
        // the last is no command either.
        for (const auto& command : { std::any(), std::any (42), std::any (std::string ("GetBufferSize")) })
        {
            const auto result = handle (command);
            REQUIRE_FALSE (result);
            CHECK (result.error().holds<ada::NotImplemented>());
            CHECK (message (result) == "command not handled");
        }
    }
}
