/*
 * Tests the app space cache on a transport held in memory, then the wrapper that turns the same
 * exchanges into device commands, and last the commands for buffer size and mixer gains. The
 * fixture shares the transport's state with the test, which can change device memory behind the
 * cache, make exchanges fail and read the log. A set goes through write, message, cache and
 * listeners and stops at a failure. Members set through the parameter buffer leave the cache alone
 * until a notification leads to a re-read.
 */
#include "CommandRecorder.h"

#include "tavik/AppSpace.h"
#include "tavik/PalDeviceProxy.h"

#include <catch2/catch.hpp>

#include <cstring>

namespace
{
using namespace tavik;
using appspace::Indices;

juce::var testMetadata()
{
    return juce::JSON::parse (juce::File (KESTRANE_APPSPACE_TEST_METADATA));
}

/** An app space in memory that records every exchange ("w:offset:size", "n:message", "r:begin:end")
    and can be told to fail them. */
struct MemoryTransport : AppSpace::Device
{
    // Kept apart from the transport because the app space takes ownership of that, while the test
    // still has to steer and inspect the state.
    struct State
    {
        // The 4096 bytes start as zeros, so a test sees a nonzero value just where something was
        // written.
        juce::MemoryBlock memory { 4096, true };
        std::vector<std::string> log;
        // The log gives offsets and sizes; this keeps the bytes as well, in the order they were
        // written.
        std::vector<appspace::Slice> written;
        // Looked at on each exchange, so a test can switch failures on and off while the space
        // lives.
        bool failReads = false, failWrites = false, failNotifies = false;
    };

    explicit MemoryTransport (std::shared_ptr<State> s, juce::var document)
        : state (std::move (s))
        , document (std::move (document))
    {
    }

    juce::var metadata() override
    {
        return document;
    }

    ada::Result<void> write (const appspace::Slice& slice) override
    {
        // Logged before the failure check, so a failed attempt shows in the log too. The memory
        // further down changes on success alone.
        state->log.push_back ("w:" + std::to_string (slice.offset) + ":" + std::to_string (slice.bytes.getSize()));
        state->written.push_back (slice);
        if (state->failWrites)
            return ada::makeError (ada::Exception ("write failed"));
        state->memory.copyFrom (slice.bytes.getData(), (int) slice.offset, slice.bytes.getSize());
        return {};
    }

    ada::Result<appspace::Slice> read (const appspace::ByteRange& range) override
    {
        state->log.push_back ("r:" + std::to_string (range.begin) + ":" + std::to_string (range.end));
        if (state->failReads)
            return ada::makeError (ada::Exception ("read failed"));
        // Copies the bytes out, so later changes to the memory don't reach the slice. The range
        // has to lie within the 4096 bytes.
        return appspace::Slice { range.begin, juce::MemoryBlock (static_cast<const char*> (state->memory.getData()) + range.begin, (size_t) range.size()) };
    }

    ada::Result<void> notifyDevice (std::uint32_t message) override
    {
        // Message 0 stands for no message: it succeeds and leaves no trace in the log.
        if (message == 0)
            return {};
        state->log.push_back ("n:" + std::to_string (message));
        if (state->failNotifies)
            return ada::makeError (ada::Exception ("notify failed"));
        return {};
    }

    std::shared_ptr<State> state;
    juce::var document;
};

// Decodes the old and new value as each call arrives. It takes no lock, as these tests call the
// space from a single thread.
struct RecordingListener : AppSpace::Listener
{
    struct Call
    {
        std::string member;
        Indices indices;
        juce::var previous, current;
    };

    void onValueChange (const appspace::Member& member, const ValueChange& change, const Indices& indices) override
    {
        calls.push_back ({ member.name, indices, appspace::decode (change.previous, change.type), appspace::decode (change.current, change.type) });
    }

    std::vector<Call> calls;
};

struct Fixture
{
    // The memory is set before the space is built, because construction reads it. A failing first
    // read is switched off again right afterwards. The listener joins and the log is cleared last,
    // so a test starts without traces of the construction.
    explicit Fixture (juce::var document = testMetadata(), bool failFirstRead = false)
    {
        state->memory[8] = 12; // preampGain[0]
        state->failReads = failFirstRead;
        space = std::make_unique<AppSpace> (std::make_unique<MemoryTransport> (state, document));
        state->failReads = false;
        space->addListener (&listener);
        state->log.clear();
    }

    std::shared_ptr<MemoryTransport::State> state = std::make_shared<MemoryTransport::State>();
    std::unique_ptr<AppSpace> space;
    RecordingListener listener;
};

std::string messageOf (const ada::Error& error)
{
    return error.what();
}
} // namespace

TEST_CASE ("App space: set writes, notifies, caches and tells listeners once per change")
{
    Fixture f;
    REQUIRE (f.space->getLength() == 4096);
    CHECK (f.space->get<int> ("preampGain", { 0 }).value() == 12);

    REQUIRE (f.space->set<int> ("preampGain", 40, { 1 }));
    // Element 1 lies at byte 9, one byte after the member's start, and the member's message is 5.
    CHECK (f.state->log == std::vector<std::string> { "w:9:1", "n:5" });
    CHECK (f.space->get<int> ("preampGain", { 1 }).value() == 40);
    REQUIRE (f.listener.calls.size() == 1);
    CHECK (f.listener.calls[0].member == "preampGain");
    CHECK (f.listener.calls[0].indices == Indices { 1 });
    CHECK ((int) f.listener.calls[0].previous == 0);
    CHECK ((int) f.listener.calls[0].current == 40);

    // The same value again still goes to the device, but nobody hears of a change.
    REQUIRE (f.space->set<int> ("preampGain", 40, { 1 }));
    // Each set adds a write and a message, so two sets make four entries.
    CHECK (f.state->log.size() == 4);
    CHECK (f.listener.calls.size() == 1);

    // A member without a device message is written without one.
    f.state->log.clear();
    REQUIRE (f.space->set<std::uint8_t> ("silentMember", 7));
    // One entry, the write; a member without a message adds no second one.
    CHECK (f.state->log == std::vector<std::string> { "w:56:1" });
}

TEST_CASE ("App space: errors of get and set send nothing")
{
    Fixture f;

    struct Case
    {
        const char* name;
        juce::var value;
        Indices indices;
        const char* message;
    };

    // Each row fails a different check: the name, the access, the value at either end, and the
    // index, since the member has two elements.
    const Case cases[] = {
        { "nosuch", 1, {}, "Member nosuch does not exist" },
        { "inputType", 1, { 0 }, "Member inputType does not have write access." },
        { "preampGain", 71, { 0 }, "Value outside of valid range" },
        { "preampGain", -1, { 0 }, "Value outside of valid range" },
        { "preampGain", 1, { 5 }, "Could not get member slice" },
    };

    for (const auto& c : cases)
    {
        INFO (c.name << " " << c.message);
        const auto result = f.space->setValue (c.name, c.value, c.indices);
        REQUIRE_FALSE (result);
        CHECK (messageOf (result.error()) == c.message);
    }

    // Checked once after the loop, so it shows that none of the refused sets got as far as the
    // transport.
    CHECK (f.state->log.empty());
    CHECK (f.listener.calls.empty());

    CHECK (messageOf (f.space->get<int> ("secret").error()) == "Member secret does not have read access.");
    CHECK (messageOf (f.space->get<int> ("nosuch").error()) == "Member nosuch does not exist");
    // An index past the member reads as nothing, not as an error.
    CHECK (f.space->get<int> ("preampGain", { 5 }).value() == 0);
}

TEST_CASE ("App space: typed conversions")
{
    Fixture f;

    SECTION ("optional int stores 0 for none, 2 for 1 and 1 for anything else")
    {
        // Stored 0 means no value, 1 means 0 and 2 means 1.
        const std::pair<std::optional<int>, int> table[] = { { std::nullopt, 0 }, { 1, 2 }, { 0, 1 }, { 5, 1 } };
        for (const auto& [value, stored] : table)
        {
            // Reading back as a plain int shows the stored number without the conversion.
            REQUIRE (f.space->set ("autoGainTarget", value));
            CHECK (f.space->get<int> ("autoGainTarget").value() == stored);
        }

        // The way back is not a full inverse: 5 is stored as 1 and would read as 0, and a stored 3
        // has no meaning and reads as no value.
        const std::pair<int, std::optional<int>> readings[] = { { 0, std::nullopt }, { 1, 0 }, { 2, 1 }, { 3, std::nullopt } };
        for (const auto& [stored, value] : readings)
        {
            REQUIRE (f.space->set<int> ("autoGainTarget", stored));
            CHECK (f.space->get<std::optional<int>> ("autoGainTarget").value() == value);
        }
    }

    SECTION ("gain limits read as a level")
    {
        f.state->memory[30] = (char) -6;
        // The memory was changed behind the cache, so get would still give the old level without
        // this notification.
        f.space->onDeviceNotification (0x01000000);
        CHECK (f.space->get<utils::Level> ("gainLimits")->getGain() == Approx (std::pow (10.0, -6.0 / 20.0)));
        // The lowest byte value means silence. As plain decibels it would give about 0.0000004 and
        // not exactly 0.
        f.state->memory[30] = (char) -128;
        f.space->onDeviceNotification (0x01000000);
        CHECK (f.space->get<utils::Level> ("gainLimits")->getGain() == 0.0f);
    }

    SECTION ("coefficient pairs go row by row as 16-bit words of x × 8192")
    {
        REQUIRE (f.space->setCoefficientPairs ("coefficients", { { 1.0f, -0.5f }, { 0.25f, 2.0f } }));
        CHECK (f.space->get<int> ("coefficients", { 0, 0 }).value() == 8192);
        // -0.5 times 8192 is -4096, which as an unsigned 16-bit word reads as 65536 - 4096 =
        // 61440. The first index picks the value within a pair, the second the pair.
        CHECK (f.space->get<int> ("coefficients", { 1, 0 }).value() == 0x10000 - 4096);
        CHECK (f.space->get<int> ("coefficients", { 0, 1 }).value() == 2048);
        CHECK (f.space->get<int> ("coefficients", { 1, 1 }).value() == 16384);
        // Four elements, each with its own write and message.
        CHECK (f.state->log.size() == 8);
        CHECK (messageOf (f.space->setCoefficientPairs ("nosuch", { { 1.0f, 1.0f } }).error()) == "Member nosuch does not exist");
    }

    SECTION ("coefficient stages take five integers each, missing ones as 0")
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("filterCoefficients", juce::Array<juce::var> { 1, 2, 3, 4, 5, 6, 7 });
        // The var takes over the released object and counts its references. Seven numbers fill the
        // first stage of five and put two into the second.
        const auto stages = appspace::readCoefficientStages (juce::var (object.release()), 2);
        CHECK (stages[0] == std::array<std::int32_t, 5> { 1, 2, 3, 4, 5 });
        CHECK (stages[1] == std::array<std::int32_t, 5> { 6, 7, 0, 0, 0 });
    }
}

TEST_CASE ("App space: a notification re-reads only the members it names, one call per changed element")
{
    Fixture f;

    // Nothing matches: nothing is read.
    f.space->onDeviceNotification (0x00010000);
    CHECK (f.state->log.empty());

    // The member starts at byte 16 with three 16-bit gains to a row, so {0, 1} is word 1 and {1,
    // 2} is word 5. Writing them as native words relies on a little-endian machine.
    auto* gains = reinterpret_cast<std::int16_t*> (static_cast<char*> (f.state->memory.getData()) + 16);
    gains[1] = -3;           // {0, 1}
    gains[5] = 1000;         // {1, 2}
    f.state->memory[10] = 1; // phantom power: a member of another word

    f.space->onDeviceNotification (0x00800000);
    // One read covers the whole member, bytes 16 up to but not including 28, although two of its
    // six elements changed.
    CHECK (f.state->log == std::vector<std::string> { "r:16:28" });
    REQUIRE (f.listener.calls.size() == 2);
    CHECK (f.listener.calls[0].indices == Indices { 0, 1 });
    CHECK ((int) f.listener.calls[0].current == -3);
    CHECK (f.listener.calls[1].indices == Indices { 1, 2 });
    CHECK ((int) f.listener.calls[1].current == 1000);
    // Byte 10 has changed on the device, but its member was not named, so the cache still holds
    // the old value.
    CHECK_FALSE (f.space->get<bool> ("enablePhantomPower", { 0 }).value());

    // A word of several bits reads each member it names once.
    f.state->log.clear();
    f.space->onDeviceNotification (0x00200000 | 0x00400000);
    CHECK (f.state->log.size() == 4); // preampGain, enablePhantomPower, inputType, mute
    CHECK (f.space->get<bool> ("enablePhantomPower", { 0 }).value());
}

TEST_CASE ("App space: writes through the parameter buffer")
{
    Fixture f;

    REQUIRE (f.space->set<juce::Array<juce::var>> ("mute", { true, false }));
    // Index then value then the target's message, element by element; the cache waits for the device.
    CHECK (f.state->log == std::vector<std::string> { "w:0:4", "w:4:4", "n:7", "w:0:4", "w:4:4", "n:7" });
    CHECK (f.listener.calls.empty());
    CHECK_FALSE (f.space->get<bool> ("mute", { 0 }).value());

    f.state->log.clear();
    // The sizes are compared before the first exchange, so a list that is too long does not write
    // its leading elements.
    CHECK (messageOf (f.space->set<juce::Array<juce::var>> ("mute", { true, false, true }).error()) == "Array sizes don't match");
    CHECK (f.state->log.empty());

    // One element names its flat position.
    f.space->setViaParameterBuffer ("mute", true, 1);
    CHECK (f.state->log == std::vector<std::string> { "w:0:4", "w:4:4", "n:7" });
    // The first word holds the flat position, the second the value, where true is stored as 1.
    // Both happen to be 1 here.
    CHECK (juce::ByteOrder::littleEndianInt (f.state->memory.getData()) == 1);
    CHECK (juce::ByteOrder::littleEndianInt (static_cast<char*> (f.state->memory.getData()) + 4) == 1);

    // Without the buffer's members nothing is sent.
    auto document = juce::JSON::parse (juce::JSON::toString (testMetadata()));
    // JUCE objects are shared by reference, so this edits the document in place and has to happen
    // before the fixture is built from it.
    document["structs"]["APP_SPACE"]["members"].getDynamicObject()->removeProperty ("parameterValue");
    Fixture without (document);
    CHECK (messageOf (without.space->set<bool> ("mute", true, { 0 }).error()) == "Parameter buffer is not available");
    CHECK (without.state->log.empty());
}

TEST_CASE ("App space: a whole-array write through the parameter buffer names every element by its full index")
{
    auto document = juce::JSON::parse (juce::JSON::toString (testMetadata()));
    // Moves this member to the parameter buffer in this test's document alone, to get a
    // two-dimensional target.
    document["structs"]["APP_SPACE"]["members"]["mixerGains"].getDynamicObject()->setProperty ("set-via-parameter-buffer", true);
    Fixture f (document); // "mixerGains" has the shape [2, 3]

    // The values come as one flat list, row after row.
    REQUIRE (f.space->set<juce::Array<juce::var>> ("mixerGains", { 10, 11, 12, 20, 21, 22 }));

    std::vector<int> positions, values;
    // Writes at offset 0 carry the element's position and the others, at offset 4, its value; this
    // splits the recorded slices into the two.
    for (const auto& slice : f.state->written)
        (slice.offset == 0 ? positions : values).push_back ((int) juce::ByteOrder::littleEndianInt (slice.bytes.getData()));
    // The position counts through both dimensions as row * 3 + column, so {1, 0} is 3 and {1, 2}
    // is 5. Counting within a row would give 0, 1, 2 twice.
    CHECK (positions == std::vector<int> { 0, 1, 2, 3, 4, 5 });
    CHECK (values == std::vector<int> { 10, 11, 12, 20, 21, 22 });
}

TEST_CASE ("App space: save to flash, with the asynchronous message standing in for the deferred one")
{
    Fixture f;
    REQUIRE (f.space->saveToFlash());
    REQUIRE (f.space->saveToFlashDeferred());
    // This metadata has no deferred message, so the second call falls back to the asynchronous
    // one, number 3.
    CHECK (f.state->log == std::vector<std::string> { "n:2", "n:3" });

    auto document = juce::JSON::parse (juce::JSON::toString (testMetadata()));
    auto* enumerators = document["enums"]["eDEV_TAVIK_USER_MESSAGE_TYPE"]["enumerators"].getDynamicObject();
    enumerators->setProperty ("eMSG_FLASH_CTRL_DEFERRED", 4);
    Fixture deferred (document);
    REQUIRE (deferred.space->saveToFlashDeferred());
    // Both messages exist here, and the deferred one is preferred.
    CHECK (deferred.state->log == std::vector<std::string> { "n:4" });

    // The pointer still leads into the document that the previous fixture was built from, so that
    // fixture's checks are finished before anything is removed.
    enumerators->removeProperty ("eMSG_FLASH_CTRL_DEFERRED");
    enumerators->removeProperty ("eMSG_FLASH_CTRL_ASYNC");
    enumerators->removeProperty ("eMSG_FLASH_CTRL");
    Fixture none (document);
    // With no message to send, saving reports an error instead of passing as done.
    CHECK (none.space->saveToFlash().error().holds<ada::SaveToFlashError>());
    CHECK (none.space->saveToFlashDeferred().error().holds<ada::SaveToFlashError>());
}

TEST_CASE ("App space: transport failures never pass for device values")
{
    SECTION ("a failed first read leaves members unread until a notification brings them")
    {
        Fixture f (testMetadata(), true);
        CHECK_FALSE (f.space->isComplete());
        CHECK (f.space->get<int> ("preampGain", { 0 }).error().holds<ada::UninitialisedValue>());

        // The failed first read is not repeated by itself; a notification naming the member is
        // what fills it in.
        f.space->onDeviceNotification (0x00200000);
        CHECK (f.space->get<int> ("preampGain", { 0 }).value() == 12);
        // Received for the first time: every element is news, zeros included.
        CHECK (f.listener.calls.size() == 6);
    }

    SECTION ("after a failed first read, a write that would keep unread bytes is refused")
    {
        // A writable struct: a value naming one field leaves the other as cached.
        auto document = juce::JSON::parse (juce::JSON::toString (testMetadata()));
        // Without its access policy the member can be written, which this section needs for a
        // struct of two one-byte fields: the maximum at byte 30 and the minimum at byte 31.
        document["structs"]["APP_SPACE"]["members"]["gainLimits"].getDynamicObject()->removeProperty ("access-policy");
        const auto oneField = juce::JSON::parse (R"({ "digitalGainMaxdB": 9 })");
        const auto bothFields = juce::JSON::parse (R"({ "digitalGainMaxdB": 9, "digitalGainMindB": -6 })");

        // The true makes the first read fail, so none of the members' bytes has been received when
        // the writes begin.
        Fixture f (document, true);
        f.state->memory[31] = (char) -3; // the device's minimum, never received

        // Naming the maximum alone means byte 31 would have to come from the cache. It was not
        // received, and sending it anyway would replace the device's -3 with a made-up value.
        const auto refused = f.space->setValue ("gainLimits", oneField, {});
        CHECK (f.state->log.empty());
        CHECK (f.state->memory[31] == (char) -3);
        REQUIRE_FALSE (refused);
        CHECK (refused.error().holds<ada::UninitialisedValue>());
        CHECK (f.space->getValue ("gainLimits", {}).error().holds<ada::UninitialisedValue>());

        // A value that covers every byte needs nothing of the cache.
        REQUIRE (f.space->setValue ("gainLimits", bothFields, {}));
        // A single element covers its own byte completely, so it may be written although its
        // neighbour is still unread.
        REQUIRE (f.space->set<int> ("preampGain", 30, { 1 }));
        CHECK (f.state->memory[31] == (char) -6);

        // Once received, naming one field keeps the other.
        REQUIRE (f.space->setValue ("gainLimits", juce::JSON::parse (R"({ "digitalGainMindB": -2 })"), {}));
        // The value named just the minimum, so the 9 comes from the cache, where the earlier write
        // of both fields had put it.
        CHECK ((int) f.space->getValue ("gainLimits", {}).value()["digitalGainMaxdB"] == 9);
    }

    SECTION ("a failed re-read changes nothing and raises nothing")
    {
        Fixture f;
        // The device now holds 33 and the cache 12; since the read fails, get has to go on
        // answering 12.
        f.state->memory[8] = 33;
        f.state->failReads = true;
        f.space->onDeviceNotification (0x00200000);
        CHECK (f.listener.calls.empty());
        CHECK (f.space->get<int> ("preampGain", { 0 }).value() == 12);
    }

    SECTION ("a failed write or notify leaves the cache as it was")
    {
        Fixture f;
        f.state->failWrites = true;
        CHECK (messageOf (f.space->set<int> ("preampGain", 20, { 0 }).error()) == "write failed");
        // The failures are tried one at a time. In the second case the write goes through and
        // memory holds 20, but the cache must not take it before the message has succeeded too.
        f.state->failWrites = false;
        f.state->failNotifies = true;
        CHECK (messageOf (f.space->set<int> ("preampGain", 20, { 0 }).error()) == "notify failed");
        CHECK (messageOf (f.space->saveToFlash().error()) == "notify failed");
        CHECK (f.space->get<int> ("preampGain", { 0 }).value() == 12);
        CHECK (f.listener.calls.empty());
    }
}

TEST_CASE ("App space: removing a listener removes every registration")
{
    Fixture f;
    RecordingListener other;
    f.space->addListener (&other);
    // The fixture has already added this listener, so it is now registered twice, and the single
    // removal below has to undo both.
    f.space->addListener (&f.listener);
    f.space->removeListener (&f.listener);
    REQUIRE (f.space->set<int> ("preampGain", 1, { 0 }));
    CHECK (f.listener.calls.empty());
    CHECK (other.calls.size() == 1);
}

TEST_CASE ("App space: a schema without members")
{
    Fixture f (juce::JSON::parse ("{}"));
    CHECK (f.space->getLength() == 0);
    // With no members there is nothing left unread, so the space counts as complete.
    CHECK (f.space->isComplete());
    CHECK (f.space->get<int> ("preampGain").error().holds<ada::MemberDoesNotExist>());
}

TEST_CASE ("Platform device wrapper: the exchanges of category 0x800")
{
    testing::CommandRecorder recorder;
    PalDeviceWrapper wrapper (&recorder, {});

    SECTION ("a write longer than one exchange goes in several, none over 1024 bytes")
    {
        // With 1016 bytes of data in a full request, 2500 bytes go as 1016, 1016 and 468, at
        // offsets 100, 1116 and 2132.
        juce::MemoryBlock bytes (2500);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) i;
        REQUIRE (wrapper.write ({ 100, bytes }));

        REQUIRE (recorder.commands.size() == 3);
        std::vector<std::uint8_t> received;
        std::uint32_t expectedOffset = 100;
        for (const auto& command : recorder.commands)
        {
            CHECK (command.category == 0x800);
            CHECK (command.opcode == 1);
            CHECK (command.request.size() <= 1024);
            // A write expects no data back, so no reply buffer is passed.
            CHECK_FALSE (command.hasReplyBuffer);
            const auto offset = juce::ByteOrder::littleEndianInt (command.request.data());
            const auto length = juce::ByteOrder::littleEndianInt (command.request.data() + 4);
            CHECK (offset == expectedOffset);
            CHECK (length == command.request.size() - 8);
            // The data without its 8-byte header is joined again, so the comparison at the end
            // would show a gap, an overlap or a swapped piece.
            received.insert (received.end(), command.request.begin() + 8, command.request.end());
            expectedOffset += length;
        }
        CHECK (received.size() == 2500);
        CHECK (std::memcmp (received.data(), bytes.getData(), 2500) == 0);
    }

    SECTION ("read asks for begin and length; a short or failed reply is an error")
    {
        // Captured by reference, so changing it later shortens the replies of the handler already
        // installed.
        std::size_t answered = 8;
        recorder.handler = [&] (const testing::CommandRecorder::Command&, std::uint8_t* reply) {
            std::memset (reply, 0xAB, answered);
            return answered;
        };
        const auto slice = wrapper.read ({ 16, 24 });
        REQUIRE (slice);
        CHECK (slice->offset == 16);
        CHECK (slice->bytes.getSize() == 8);
        CHECK ((std::uint8_t) slice->bytes[7] == 0xAB);
        // The request carries begin and length, not begin and end: 16 and 24 - 16 = 8.
        CHECK (recorder.commands.back().request == std::vector<std::uint8_t> { 16, 0, 0, 0, 8, 0, 0, 0 });

        // Half of the requested bytes must give an error and not a shorter slice.
        answered = 4;
        CHECK_FALSE (wrapper.read ({ 16, 24 }));

        // The recorder lives on the stack, so the shared pointer gets a deleter that does nothing.
        PalDeviceProxy proxy (std::shared_ptr<Pal::Device> (&recorder, [] (Pal::Device*) {}));
        PalDeviceWrapper throughProxy (&proxy, {});
        recorder.failEverything = true;
        // A failing device has to show up as an error result in all three kinds of exchange.
        CHECK_FALSE (throughProxy.read ({ 0, 4 }));
        CHECK_FALSE (throughProxy.write ({ 0, juce::MemoryBlock (4) }));
        CHECK_FALSE (throughProxy.notifyDevice (3));
    }

    SECTION ("message 0 is never sent")
    {
        REQUIRE (wrapper.notifyDevice (0));
        CHECK (recorder.commands.empty());
        REQUIRE (wrapper.notifyDevice (0x1234));
        // The message goes out as four bytes, lowest first.
        CHECK (recorder.commands.back().request == std::vector<std::uint8_t> { 0x34, 0x12, 0, 0 });
    }
}

#include "tavik/Commands.h"

namespace
{
/** Records the mixer and buffer-size calls the commands make. */
struct MixerRecorder : testing::CommandRecorder
{
    // Keeps the first gain alone, which is enough as the commands send one gain at a time.
    void setMixerGains (unsigned column, unsigned row, const float* gains, unsigned count) override
    {
        calls.push_back ({ "set", column, row, gains[0], count });
    }
    // Answers 0.5 for the first gain. The 0 in the record is a filler, since a read has no gain to
    // note.
    void getMixerGains (unsigned column, unsigned row, float* gains, unsigned count) override
    {
        calls.push_back ({ "get", column, row, 0.0f, count });
        gains[0] = 0.5f;
    }
    // Accepts any size, so a refusal in the test below comes from the command handler and not from
    // the device.
    void setBufferSize (unsigned size) override
    {
        bufferSizes.push_back (size);
    }

    struct Call
    {
        std::string what;
        unsigned column, row;
        float gain;
        unsigned count;
    };
    std::vector<Call> calls;
    std::vector<unsigned> bufferSizes;
};
} // namespace

TEST_CASE ("Control commands: buffer size within the device's limits, mixer gains by column and row")
{
    using namespace tavik::commands;
    MixerRecorder device; // limits 32 and 1024, size 256
    Fixture f;

    CHECK (std::any_cast<std::uint32_t> (commandHandler::handle (device, *f.space, std::any (GetBufferSize {})).value()) == 256);

    // A null message means the size is accepted. Both limits themselves are allowed, and one step
    // beyond either is refused.
    const std::pair<std::uint32_t, const char*> sizes[] = {
        { 32, nullptr }, { 1024, nullptr }, { 31, "requested buffer size is smaller than device can support" }, { 1025, "requested buffer size is larger than device can support" }
    };
    for (const auto& [size, message] : sizes)
    {
        const auto result = commandHandler::handle (device, *f.space, std::any (SetBufferSize { size }));
        CHECK (result.has_value() == (message == nullptr));
        if (message != nullptr)
            CHECK (std::string (result.error().what()) == message);
    }
    // The refused sizes 31 and 1025 are missing, so they were turned down before the device was
    // called.
    CHECK (device.bufferSizes == std::vector<unsigned> { 32, 1024 });

    // The command names the mix first and then the input, while the device takes the input as
    // column and the mix as row. Different numbers are used so that a swap would show.
    const auto level = std::any_cast<utils::Level> (commandHandler::handle (device, *f.space, std::any (GetMixerLevel { 3, 5 })).value());
    CHECK (level.getGain() == 0.5f);
    REQUIRE (commandHandler::handle (device, *f.space, std::any (SetMixerLevel { 3, 5, utils::Level (0.25f) })));
    REQUIRE (device.calls.size() == 2);
    for (const auto& call : device.calls)
    {
        CHECK (call.column == 5); // the input
        CHECK (call.row == 3);    // the mix
        CHECK (call.count == 1);
    }
    CHECK (device.calls[1].gain == 0.25f);
}

namespace
{
/** A record of a higher layer, converted the way the strategies convert theirs. */
struct GainPair
{
    int first = 0;
    int second = 0;
};
} // namespace

template <>
struct tavik::ValueConversion<GainPair>
{
    // Expects an array with at least two elements, taken in order.
    static GainPair fromVar (const juce::var& value)
    {
        return { (int) value[0], (int) value[1] };
    }
    // Gives an array as long as the member, so a set without indices covers it whole.
    static juce::var toVar (const GainPair& pair)
    {
        return juce::Array<juce::var> { pair.first, pair.second };
    }
};

TEST_CASE ("App space: a record type converts through its own specialisation")
{
    Fixture f;
    REQUIRE (f.space->set ("preampGain", GainPair { 7, 9 }));
    // Both elements travel in one write of two bytes from offset 8, followed by a single message.
    CHECK (f.state->log == std::vector<std::string> { "w:8:2", "n:5" });
    const auto pair = f.space->get<GainPair> ("preampGain").value();
    CHECK (pair.first == 7);
    CHECK (pair.second == 9);
    // One call per write, for the whole member.
    REQUIRE (f.listener.calls.size() == 1);
    // No indices means that the change concerns the member as a whole.
    CHECK (f.listener.calls[0].indices.empty());
}
