/*
 * Checks how PalDeviceProxy handles exceptions from the device it wraps. FailingDevice throws from
 * every operation, and a few operations first write to their output arguments. The first test
 * drives a table of 40 calls through one proxy and compares each outcome, turned into text, with a
 * neutral value. The second covers the four remaining operations, whose exceptions must reach the
 * caller. An operation that moves from one behaviour to the other has to move between the two
 * tests as well.
 */
#include "tavik/PalDeviceProxy.h"

#include <catch2/catch.hpp>

#include <functional>
#include <stdexcept>
#include <string>

namespace
{
// Every operation throws: a device that has gone.
struct FailingDevice : Pal::Device
{
    // Being noreturn, this lets the overrides with a return type end without a return statement
    // and draw no missing-return warning.
    [[noreturn]] static void fail()
    {
        throw std::runtime_error ("device gone");
    }

    void setDelegate (Pal::DeviceDelegate*) override
    {
        fail();
    }
    bool supportsCategory (unsigned short) override
    {
        fail();
    }
    int reset() override
    {
        fail();
    }
    unsigned getSystemInfoWord8() override
    {
        fail();
    }
    unsigned getProductId() override
    {
        fail();
    }
    unsigned getSystemInfoWord48() override
    {
        fail();
    }
    bool isSampleRateSupported (unsigned) override
    {
        fail();
    }
    void setSampleRate (unsigned) override
    {
        fail();
    }
    int getSampleRate() override
    {
        fail();
    }
    void setClockSource (unsigned) override
    {
        fail();
    }
    unsigned getClockSource() override
    {
        fail();
    }
    bool isClockLocked() override
    {
        fail();
    }
    bool isRoutingSupported() override
    {
        fail();
    }
    unsigned getRouteCount (unsigned) override
    {
        fail();
    }
    void setRoutes (unsigned, unsigned, const uint32_t*, unsigned) override
    {
        fail();
    }
    void getRoutes (unsigned, unsigned, uint32_t* routes, unsigned) override
    {
        // The leftover 77 shows whether the proxy cleans up after a partial read: the expected
        // "0034" requires this element to be zero again.
        routes[0] = 77; // part-way, then fails
        fail();
    }
    bool isMixerSupported() override
    {
        fail();
    }
    unsigned getMixerInfoByte0() override
    {
        fail();
    }
    unsigned getMixerColumnCount() override
    {
        fail();
    }
    unsigned getMixerInfoByte2() override
    {
        fail();
    }
    bool getMixerInfoFlag() override
    {
        fail();
    }
    unsigned getMixerGainScale() override
    {
        fail();
    }
    void setMixerGains (unsigned, unsigned, const float*, unsigned) override
    {
        fail();
    }
    // Leaves the output untouched, as readPeaks does, so the zeros the table expects must be
    // written by the proxy and cannot come from the device.
    void getMixerGains (unsigned, unsigned, float*, unsigned) override
    {
        fail();
    }
    bool isPeakSupported() override
    {
        fail();
    }
    unsigned getPeakCount() override
    {
        fail();
    }
    unsigned getPeakResolution() override
    {
        fail();
    }
    void readPeaks (unsigned, uint32_t*, unsigned, bool) override
    {
        fail();
    }
    bool isNvmSupported() override
    {
        fail();
    }
    unsigned getNvmSize() override
    {
        fail();
    }
    unsigned getSegmentCount() override
    {
        fail();
    }
    unsigned findSegment (const std::string&) override
    {
        fail();
    }
    std::string getSegmentName (unsigned) override
    {
        fail();
    }
    unsigned getSegmentSize (unsigned) override
    {
        fail();
    }
    void eraseSegment (unsigned) override
    {
        fail();
    }
    void writeSegment (unsigned, const uint8_t*, unsigned, bool) override
    {
        fail();
    }
    unsigned readSegment (std::vector<uint8_t>& data, unsigned, unsigned) override
    {
        // Leaves three bytes in the caller's vector before failing. Unlike the partial results of
        // getRoutes and sendCommand, these are expected to survive.
        data.assign (3, 9);
        fail();
    }
    uint32_t getSegmentCrc (unsigned, unsigned) override
    {
        fail();
    }
    int sendCommand (unsigned short, unsigned short, const void*, std::size_t, void* response, std::size_t* responseSize) override
    {
        // Changes both the buffer and the size before failing, so the test can tell whether a
        // partial response leaks through to the caller.
        static_cast<char*> (response)[0] = 'X'; // part-way, then fails
        *responseSize = 1;
        fail();
    }
    std::string getSerialNumber() override
    {
        fail();
    }
    unsigned getMinBufferSize() override
    {
        fail();
    }
    unsigned getMaxBufferSize() override
    {
        fail();
    }
    unsigned getBufferSize() override
    {
        fail();
    }
    void setBufferSize (unsigned) override
    {
        fail();
    }
};

// One row of the table: the name is printed when a check fails, and the text that call returns
// must equal expected exactly.
struct Case
{
    const char* operation;
    // Calls the proxy; returns the neutral result as text ("" for none).
    std::function<std::string (tavik::PalDeviceProxy&)> call;
    std::string expected;
};

// Brings bool, integer and size results into one comparable form. A bool prints as "0" or "1", so
// a neutral false and a neutral zero look the same in the table.
template <typename T>
std::string text (T value)
{
    return std::to_string (value);
}
} // namespace

TEST_CASE ("The device proxy turns a failure of each catching operation into its neutral value")
{
    // Most results fall back to zero, false or an empty string. findSegment is different: it gives
    // 4294967295, the largest 32-bit unsigned value, since 0 could be taken for a real segment
    // index. The string results are wrapped in brackets, so an empty name shows as "[]".
    // Operations without a result return "" and only have to avoid throwing.
    const Case cases[] = {
        { "supportsCategory", [] (auto& p) { return text (p.supportsCategory (4)); }, "0" },
        { "getSystemInfoWord8", [] (auto& p) { return text (p.getSystemInfoWord8()); }, "0" },
        { "getProductId", [] (auto& p) { return text (p.getProductId()); }, "0" },
        { "getSystemInfoWord48", [] (auto& p) { return text (p.getSystemInfoWord48()); }, "0" },
        { "isSampleRateSupported", [] (auto& p) { return text (p.isSampleRateSupported (48000)); }, "0" },
        { "setSampleRate", [] (auto& p) { p.setSampleRate (48000); return std::string(); }, "" },
        { "getSampleRate", [] (auto& p) { return text (p.getSampleRate()); }, "0" },
        { "setClockSource", [] (auto& p) { p.setClockSource (1); return std::string(); }, "" },
        { "getClockSource", [] (auto& p) { return text (p.getClockSource()); }, "0" },
        { "isClockLocked", [] (auto& p) { return text (p.isClockLocked()); }, "0" },
        { "isRoutingSupported", [] (auto& p) { return text (p.isRoutingSupported()); }, "0" },
        { "getRouteCount", [] (auto& p) { return text (p.getRouteCount (0)); }, "0" },
        { "setRoutes", [] (auto& p) { const uint32_t r[2] {}; p.setRoutes (0, 0, r, 2); return std::string(); }, "" },
        { "getRoutes",
          [] (auto& p) {
              // The array is longer than the count of 2 passed below. "0034" means that exactly
              // the first two elements are zeroed, including the one the device had set to 77,
              // while 3 and 4 past the count stay as they were.
              uint32_t r[4] = { 1, 2, 3, 4 };
              p.getRoutes (0, 3, r, 2);
              return text (r[0]) + text (r[1]) + text (r[2]) + text (r[3]);
          },
          "0034" },
        { "isMixerSupported", [] (auto& p) { return text (p.isMixerSupported()); }, "0" },
        { "getMixerInfoByte0", [] (auto& p) { return text (p.getMixerInfoByte0()); }, "0" },
        { "getMixerColumnCount", [] (auto& p) { return text (p.getMixerColumnCount()); }, "0" },
        { "getMixerInfoByte2", [] (auto& p) { return text (p.getMixerInfoByte2()); }, "0" },
        { "getMixerInfoFlag", [] (auto& p) { return text (p.getMixerInfoFlag()); }, "0" },
        { "getMixerGainScale", [] (auto& p) { return text (p.getMixerGainScale()); }, "0" },
        { "setMixerGains", [] (auto& p) { const float g[1] {}; p.setMixerGains (0, 0, g, 1); return std::string(); }, "" },
        { "getMixerGains",
          [] (auto& p) {
              // Multiplying by ten keeps one decimal in the integer text: the untouched 3.5
              // becomes 35, and the two zeroed gains before it give "00", hence "0035".
              float g[3] = { 1.5f, 2.5f, 3.5f };
              p.getMixerGains (0, 0, g, 2);
              return text (int (g[0] * 10)) + text (int (g[1] * 10)) + text (int (g[2] * 10));
          },
          "0035" },
        { "isPeakSupported", [] (auto& p) { return text (p.isPeakSupported()); }, "0" },
        { "getPeakCount", [] (auto& p) { return text (p.getPeakCount()); }, "0" },
        { "getPeakResolution", [] (auto& p) { return text (p.getPeakResolution()); }, "0" },
        { "readPeaks",
          [] (auto& p) {
              // The count is the third argument, 2, so r[0] and r[1] become zero and the 7 stays.
              // The zeroing starts at r[0] although the first argument is 10.
              uint32_t r[3] = { 5, 6, 7 };
              p.readPeaks (10, r, 2, true);
              return text (r[0]) + text (r[1]) + text (r[2]);
          },
          "007" },
        { "isNvmSupported", [] (auto& p) { return text (p.isNvmSupported()); }, "0" },
        { "getNvmSize", [] (auto& p) { return text (p.getNvmSize()); }, "0" },
        { "getSegmentCount", [] (auto& p) { return text (p.getSegmentCount()); }, "0" },
        { "findSegment", [] (auto& p) { return text (p.findSegment ("App_Env")); }, "4294967295" },
        { "getSegmentName", [] (auto& p) { return "[" + p.getSegmentName (0) + "]"; }, "[]" },
        { "getSegmentSize", [] (auto& p) { return text (p.getSegmentSize (0)); }, "0" },
        { "readSegment",
          [] (auto& p) {
              std::vector<uint8_t> data;
              // Called in a statement of its own, so the size below is read after the device has
              // filled the vector. The result "0/3" pairs a returned count of zero with three
              // bytes still in data.
              const auto n = p.readSegment (data, 0, 0);
              return text (n) + "/" + text (data.size()); // keeps what the device had put there
          },
          "0/3" },
        { "getSegmentCrc", [] (auto& p) { return text (p.getSegmentCrc (0, 10)); }, "0" },
        { "sendCommand",
          [] (auto& p) {
              // The expected "1abcd4" reads as a nonzero status, then the four original
              // characters, then the original size. Neither the device's 'X' nor its size of 1 may
              // reach the caller. Only the fact that the status is nonzero is checked, not which
              // code it is.
              char response[4] = { 'a', 'b', 'c', 'd' };
              std::size_t size = 4;
              const int status = p.sendCommand (0x800, 0, "x", 1, response, &size);
              return text (status != 0) + std::string (response, 4) + text (size);
          },
          "1abcd4" },
        { "getSerialNumber", [] (auto& p) { return "[" + p.getSerialNumber() + "]"; }, "[]" },
        { "getMinBufferSize", [] (auto& p) { return text (p.getMinBufferSize()); }, "0" },
        { "getMaxBufferSize", [] (auto& p) { return text (p.getMaxBufferSize()); }, "0" },
        { "getBufferSize", [] (auto& p) { return text (p.getBufferSize()); }, "0" },
        { "setBufferSize", [] (auto& p) { p.setBufferSize (64); return std::string(); }, "" },
    };
    // The 44 operations of FailingDevice less the four tested below leave 40. Adding or dropping a
    // row breaks the build until this number is changed too.
    STATIC_REQUIRE (std::size (cases) == 40);

    // All rows share this proxy, so a failure in one call must also leave it usable for the next.
    tavik::PalDeviceProxy proxy (std::make_shared<FailingDevice>());
    for (const auto& c : cases)
    {
        // Names the row in the report, since every row fails on the same source lines. The message
        // lasts for one pass of the loop.
        INFO (c.operation);
        std::string result;
        // An escaping exception ends the whole test here, whereas a wrong value in the check below
        // is reported and the loop goes on to the next row.
        REQUIRE_NOTHROW (result = c.call (proxy));
        CHECK (result == c.expected);
    }
}

// For these four the caller must see the exception itself, with the device's message unchanged. A
// proxy that swallowed it would make a failed erase or write look like a success.
TEST_CASE ("The device proxy lets the failures of setDelegate, reset, erase and write through")
{
    tavik::PalDeviceProxy proxy (std::make_shared<FailingDevice>());
    const uint8_t data[4] {};
    // A null delegate must be passed on as well: the message can only come from the device, so the
    // proxy may not skip the call.
    CHECK_THROWS_WITH (proxy.setDelegate (nullptr), "device gone");
    CHECK_THROWS_WITH (proxy.reset(), "device gone");
    CHECK_THROWS_WITH (proxy.eraseSegment (0), "device gone");
    CHECK_THROWS_WITH (proxy.writeSegment (0, data, 4, true), "device gone");
}
