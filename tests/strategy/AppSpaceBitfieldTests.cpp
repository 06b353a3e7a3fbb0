/*
 * Tests single-bit access to one-byte app space members through an in-memory device. A bit change
 * travels from AppSpaceBitfield through tavik::AppSpace to MemoryTransport, which changes the
 * test's own byte vector and raises its write counter. The tests can therefore tell a refused
 * call, which leaves the counter alone, from one that reached the device.
 */
#include "ada/AppSpaceBitfield.h"

#include <tavik/AppSpace.h>

#include <catch2/catch.hpp>

namespace
{
/** An app space held in memory, counting the writes that reach it. */
struct MemoryTransport : tavik::AppSpace::Device
{
    MemoryTransport (std::vector<std::uint8_t>& bytes, int& writes)
        : bytes (bytes)
        , writes (writes)
    {
    }

    juce::var metadata() override
    {
        // The offsets index the byte vector directly, so the vector needs two bytes. "locked"
        // differs from "switches" by its access policy, which is what makes a write to it fail.
        return juce::JSON::parse (R"({ "structs": { "APP_SPACE": { "members": {
            "switches": { "type": "uint8", "offset": 0, "size": 1 },
            "locked": { "type": "uint8", "offset": 1, "size": 1, "access-policy": "read-only" } } } } })");
    }

    ada::Result<void> write (const tavik::appspace::Slice& slice) override
    {
        ++writes;
        std::memcpy (bytes.data() + slice.offset, slice.bytes.getData(), slice.bytes.getSize());
        return {};
    }

    ada::Result<tavik::appspace::Slice> read (const tavik::appspace::ByteRange& range) override
    {
        return tavik::appspace::Slice { range.begin, juce::MemoryBlock (bytes.data() + range.begin, range.end - range.begin) };
    }

    ada::Result<void> notifyDevice (std::uint32_t) override
    {
        return {};
    }

    // References, because the transport is handed over to the AppSpace while the test still
    // inspects both. The test declares them before the AppSpace so that they outlive it.
    std::vector<std::uint8_t>& bytes;
    int& writes;
};
} // namespace

TEST_CASE ("A bitfield sets and reads single bits of a one-byte member")
{
    std::vector<std::uint8_t> device { 0x05, 0x00 };
    int writes = 0;
    tavik::AppSpace appSpace (std::make_unique<MemoryTransport> (device, writes));
    ada::AppSpaceBitfield bits (appSpace, "switches");

    struct Case
    {
        int bit;
        bool on;
        std::uint8_t after;
    };

    // Catch runs the whole test case again for each row, so the device starts at 0x05 (bits 0 and
    // 2) and the counter at 0 every time. Setting bit 3 adds 0x08 and gives 0x0D; clearing bit 0
    // leaves 0x04.
    const auto c = GENERATE (values<Case> ({
        { 3, true, 0x0D },
        { 0, false, 0x04 },
        { 2, true, 0x05 }, // already set: the byte is written unchanged
        { 7, true, 0x85 },
    }));

    REQUIRE (bits.setBit (c.bit, c.on));
    CHECK (device[0] == c.after);
    CHECK (bits.getValue() == c.after);
    CHECK (bits.getBit (c.bit) == c.on);
    CHECK (writes == 1);
}

TEST_CASE ("A bitfield refuses bits outside the byte and passes the app space's errors on")
{
    std::vector<std::uint8_t> device { 0x05, 0x00 };
    int writes = 0;
    tavik::AppSpace appSpace (std::make_unique<MemoryTransport> (device, writes));
    ada::AppSpaceBitfield bits (appSpace, "switches");

    // Bits 0 to 7 are valid, so these are the nearest values on either side.
    for (int bit : { -1, 8 })
    {
        CHECK (std::string (bits.setBit (bit, true).error().what()) == "Invalid bitfield offset");
        CHECK (std::string (bits.getBit (bit).error().what()) == "Invalid bitfield offset");
    }
    CHECK (writes == 0);
    CHECK (device[0] == 0x05);

    ada::AppSpaceBitfield missing (appSpace, "nothing");
    CHECK (missing.getBit (0).error().holds<ada::MemberDoesNotExist>());
    CHECK (missing.setBit (0, true).error().holds<ada::MemberDoesNotExist>());

    ada::AppSpaceBitfield locked (appSpace, "locked");
    CHECK (locked.setBit (0, true).error().holds<ada::MemberDoesNotHaveWriteAccess>());
    CHECK (writes == 0);
}
