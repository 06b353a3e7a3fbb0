/*
 * Tests flag access through an app space and firmware segment updates by a strategy, both against
 * fakes. The flag case runs over an in-memory transport whose write log shows the exact bytes
 * sent. The update cases mount a device over a fake platform, run the update on the device's
 * worker, then compare the result, the platform's reset count and what a listener recorded. Events
 * may arrive on a thread other than the test's, so the recorder locks, and the tests wait or flush
 * the worker before they look.
 */
#include "DeviceTestSupport.h"

#include "ada/SingleProcessorDeviceStrategy.h"
#include "ada/StrategyHelpers.h"
#include "tavik/AppSpace.h"

#include <catch2/catch.hpp>

#include <cstdio>

using testing::eventually;

namespace
{
/** An app space in memory; records every write as "offset:bytes". */
struct MemoryTransport : tavik::AppSpace::Device
{
    // Eight zeroed bytes. The metadata places members only at offsets 0 and 1, so whole-member
    // reads and writes stay inside the block.
    juce::MemoryBlock memory { 8, true };
    std::vector<std::string> writes;

    // Two neighbouring one-byte members: one writable, one read-only, so that a refused write can
    // be told apart from an accepted one.
    juce::var metadata() override
    {
        return juce::JSON::parse (R"({
            "enums": {},
            "structs": { "APP_SPACE": { "members": {
                "enableMSD": { "type": "uint8", "offset": 0, "size": 1, "notify-device": 3 },
                "lockedFlags": { "type": "uint8", "offset": 1, "size": 1, "access-policy": "read-only" }
            } } }
        })");
    }

    // Logs the slice before applying it, so a later read sees the new bytes. The single byte 0x0d
    // at offset 0 is logged as "0:0d".
    ada::Result<void> write (const tavik::appspace::Slice& slice) override
    {
        std::string text = std::to_string (slice.offset) + ":";
        for (std::size_t i = 0; i < slice.bytes.getSize(); ++i)
        {
            // Room for two hex digits and the terminating null.
            char hex[3];
            // The cast to an unsigned byte comes first because char may be signed: 0x85 would
            // otherwise widen to ffffff85 and be cut to "ff".
            std::snprintf (hex, sizeof (hex), "%02x", static_cast<unsigned> (static_cast<std::uint8_t> (slice.bytes[i])));
            text += hex;
        }
        writes.push_back (text);
        memory.copyFrom (slice.bytes.getData(), static_cast<int> (slice.offset), slice.bytes.getSize());
        return {};
    }

    // Returns a copy of the range, labelled with its start offset. The range must lie within the
    // block, since the pointer is advanced by range.begin directly.
    ada::Result<tavik::appspace::Slice> read (const tavik::appspace::ByteRange& range) override
    {
        return tavik::appspace::Slice { range.begin, juce::MemoryBlock (static_cast<const char*> (memory.getData()) + range.begin, static_cast<size_t> (range.size())) };
    }

    // Accepts every notification without logging it, so the write log holds memory writes only.
    ada::Result<void> notifyDevice (std::uint32_t) override
    {
        return {};
    }
};

std::string errorText (const ada::Error& error)
{
    return error.what();
}

// Flattens each segment event into one string, so that the kind of event, the segment, the error
// text and the order can be compared together.
class SegmentRecorder : public ada::DeviceListener
{
public:
    void firmwareSegmentUpdated (ada::FirmwareSegment segment) override
    {
        record ("updated " + segment.name);
    }

    void firmwareSegmentUpdateFailed (ada::FirmwareSegment segment, ada::Error error) override
    {
        record ("failed " + segment.name + ": " + error.what());
    }

    // Returns a copy taken under the lock, so the caller can inspect it while further events are
    // being recorded.
    std::vector<std::string> getEvents() const
    {
        const std::lock_guard lock (mutex);
        return events;
    }

private:
    void record (std::string event)
    {
        const std::lock_guard lock (mutex);
        events.push_back (std::move (event));
    }

    mutable std::mutex mutex;
    std::vector<std::string> events;
};
} // namespace

TEST_CASE ("A bitfield reads and writes single flags of a one-byte member", "[strategy]")
{
    auto transport = std::make_unique<MemoryTransport>();
    // The raw pointer is taken before ownership moves to the app space. It is how the test reaches
    // the bytes and the log afterwards.
    auto* memory = transport.get();
    // 0x05 has bits 0 and 2 set, so the checks below expect bit 0 on and bit 1 off.
    memory->memory[0] = 0x05;
    memory->memory[1] = 0x01;
    tavik::AppSpace appSpace (std::move (transport));

    ada::AppSpaceBitfield bits (appSpace, "enableMSD");

    CHECK (bits.getValue().value() == 5);
    CHECK (bits.getBit (0).value());
    CHECK_FALSE (bits.getBit (1).value());

    // Setting bit 3 turns 0x05 into 0x0d. The bits already set must survive, and the change goes
    // out as one single-byte write.
    REQUIRE (bits.setBit (3, true).has_value());
    CHECK (memory->writes == std::vector<std::string> { "0:0d" });
    CHECK (bits.getValue().value() == 0x0d);

    // Clearing bit 0 starts from the value just written: 0x0d becomes 0x0c, with bits 2 and 3
    // kept.
    REQUIRE (bits.setBit (0, false).has_value());
    CHECK (memory->writes.back() == "0:0c");

    // A one-byte member has bits 0 to 7, so these are the nearest positions outside it on either
    // side. The write count after the loop shows that the refusals sent nothing.
    for (const auto bit : { 8, -1 })
    {
        CHECK (errorText (bits.setBit (bit, true).error()) == "Invalid bitfield offset");
        CHECK (errorText (bits.getBit (bit).error()) == "Invalid bitfield offset");
    }
    CHECK (memory->writes.size() == 2);

    // The app space's own refusals come through unchanged.
    CHECK (ada::AppSpaceBitfield (appSpace, "noSuchMember").getBit (0).error().holds<ada::MemberDoesNotExist>());
    CHECK (ada::AppSpaceBitfield (appSpace, "lockedFlags").setBit (1, true).error().holds<ada::MemberDoesNotHaveWriteAccess>());
    CHECK (memory->writes.size() == 2);
}

namespace
{
/** A strategy whose factory reset succeeds or fails as told, and says when it runs. */
struct ResettingStrategy : ada::SingleProcessorDeviceStrategy
{
    using SingleProcessorDeviceStrategy::SingleProcessorDeviceStrategy;

    // Logs before deciding the outcome, so a reset that fails still shows that it was attempted.
    ada::Result<void> restoreFactoryDefaults() override
    {
        log.push_back ("factory reset");
        if (resetFails)
            return ada::makeError (ada::Exception ("restoreFactoryDefaults"));
        return {};
    }

    // Shared with the step callback in the test below, which makes the steps and the reset itself
    // one ordered sequence.
    std::vector<std::string> log;
    bool resetFails = false;
};
} // namespace

// Catch2 runs the body again from the top for each table row, so every row gets a new platform,
// device, recorder and strategy, and counts start from nothing.
TEST_CASE ("Updating a firmware segment", "[strategy]")
{
    auto platform = std::make_shared<testing::FakePalDevice>();
    platform->segmentNames = { "App_Env", "App_Settings", "App_Upgrade" };

    testing::StrategyScript script;
    std::atomic<int> made { 0 };
    auto owner = ada::TavikDevice::create (platform, std::make_unique<testing::TestFactory> (script, made));
    owner->mount();

    SegmentRecorder recorder;
    ada::Device handle (owner);
    handle.addListener (&recorder);

    tavik::PalDeviceProxy proxy (platform);
    // Built by hand, apart from any strategy the factory makes for the device. Passing the owner
    // is what carries its events to the listener on the handle.
    ResettingStrategy strategy (proxy, owner.get());

    const ada::FirmwareImage image { std::byte { 1 }, std::byte { 2 }, std::byte { 3 } };

    // A factory reset asked for with the image comes after the write, each of its steps told
    // before the next reaches the device; a device whose settings could not be reset is not
    // restarted into the new image.
    const auto [segment, factoryReset, writeFails, resetFails, resets, event, log] = GENERATE (table<std::string, bool, bool, bool, int, std::string, std::vector<std::string>> ({
        { "App_Upgrade", false, false, false, 1, "updated App_Upgrade", {} },
        { "App_Upgrade", false, true, false, 0, "failed App_Upgrade: failed to update segment", {} },
        { "App_Upgrade", true, false, false, 1, "updated App_Upgrade", { "step begun", "factory reset", "step settings erased" } },
        { "App_Upgrade", true, false, true, 0, "failed App_Upgrade: restoreFactoryDefaults", { "step begun", "factory reset" } },
        { "App_Upgrade", true, true, false, 0, "failed App_Upgrade: failed to update segment", {} },
        { "App_Settings", false, false, false, 0, "updated App_Settings", {} },
        { "App_Settings", false, true, false, 0, "failed App_Settings: failed to update segment", {} },
    }));

    CAPTURE (segment, factoryReset, writeFails, resetFails);
    platform->failWrites = writeFails;
    strategy.resetFails = resetFails;

    ada::FirmwareSegment named { segment, factoryReset };
    // Writes to the same log as the reset. A complete run gives "step begun", "factory reset",
    // "step settings erased"; when the reset fails, the last entry must be absent.
    named.factoryResetSteps = std::make_shared<const ada::FactoryResetSteps> ([&strategy] (ada::FactoryResetStep step) {
        strategy.log.push_back (step == ada::FactoryResetStep::begun ? "step begun" : "step settings erased");
    });

    const auto result = testing::onWorker (*owner, [&] { return strategy.updateFirmwareSegment (named, image); });

    // The table sets resetFails only in a row that asks for a factory reset, so either flag alone
    // is enough to expect failure.
    CHECK (result.has_value() == (! writeFails && ! resetFails));
    // Among these rows only App_Upgrade updates that succeed restart the device; App_Settings is
    // written without a restart.
    CHECK (platform->resetCount == resets);
    CHECK (strategy.log == log);
    // The event can arrive after the update has returned, so wait for it. REQUIRE also guards the
    // index on the next check.
    REQUIRE (eventually ([&] { return recorder.getEvents().size() == 1; }));
    CHECK (recorder.getEvents()[0] == event);

    // Includes the row whose factory reset fails: the image has been written by then, although the
    // update reports failure.
    if (! writeFails)
        CHECK (platform->writtenSegments[platform->findSegment (segment)] == std::vector<std::uint8_t> { 1, 2, 3 });

    // The recorder is destroyed before the owner, so it must be unregistered while it still
    // exists.
    handle.removeListener (&recorder);
}

TEST_CASE ("A reset that fails after a new image ends the update with its failure and no event", "[strategy]")
{
    auto platform = std::make_shared<testing::FakePalDevice>();
    platform->segmentNames = { "App_Upgrade" };
    platform->failReset = true;

    testing::StrategyScript script;
    std::atomic<int> made { 0 };
    auto owner = ada::TavikDevice::create (platform, std::make_unique<testing::TestFactory> (script, made));
    owner->mount();

    SegmentRecorder recorder;
    ada::Device handle (owner);
    handle.addListener (&recorder);

    tavik::PalDeviceProxy proxy (platform);
    ada::SingleProcessorDeviceStrategy strategy (proxy, owner.get());

    // The write succeeds here and the restart is refused, so the error must be the platform's own,
    // passed on as the result.
    const auto result = testing::onWorker (*owner, [&] { return strategy.updateFirmwareSegment ({ "App_Upgrade" }, { std::byte { 9 } }); });

    REQUIRE_FALSE (result.has_value());
    CHECK (errorText (result.error()) == "reset refused");
    // An empty task queued behind earlier work: once it has run, an event queued by the update
    // would have been recorded, which gives the emptiness check its meaning.
    testing::onWorker (*owner, [] {});
    CHECK (recorder.getEvents().empty());

    handle.removeListener (&recorder);
}
