#pragma once

#include <Pal/Device.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace testing
{
/** A Pal::Device whose raw command exchange is served by a function and recorded; every
    other operation does nothing. With `failEverything` every operation throws, as the
    platform library does for a device that has gone. */
class CommandRecorder : public Pal::Device
{
public:
    struct Command
    {
        unsigned short category = 0;
        unsigned short opcode = 0;
        // A copy of the bytes sent, so it stays valid after the caller's buffer has gone.
        std::vector<std::uint8_t> request;
        // Zero when the caller passed no length pointer, even if it passed a buffer.
        std::size_t replyCapacity = 0;
        bool hasReplyBuffer = false;
    };

    /** Fills the reply (at most its capacity) and returns the length sent back. */
    using Handler = std::function<std::size_t (const Command&, std::uint8_t* reply)>;

    // May stay empty: commands are then recorded and answered with length 0 and zeroed bytes.
    Handler handler;
    std::vector<Command> commands;
    // Can be switched in the middle of a test, so that a start gets through and a later block
    // fails.
    bool failEverything = false;

    void setDelegate (Pal::DeviceDelegate*) override
    {
        check();
    }
    bool supportsCategory (unsigned short) override
    {
        // The comma operator runs the check first, so a failing device throws before a value is
        // produced. The other getters use the same form.
        return check(), true;
    }
    int reset() override
    {
        return check(), 0;
    }
    unsigned getSystemInfoWord8() override
    {
        return check(), 0;
    }
    unsigned getProductId() override
    {
        return check(), 0x8217;
    }
    unsigned getSystemInfoWord48() override
    {
        return check(), 0;
    }
    bool isSampleRateSupported (unsigned) override
    {
        return check(), true;
    }
    void setSampleRate (unsigned) override
    {
        check();
    }
    int getSampleRate() override
    {
        return check(), 48000;
    }
    void setClockSource (unsigned) override
    {
        check();
    }
    unsigned getClockSource() override
    {
        return check(), 0;
    }
    bool isClockLocked() override
    {
        return check(), true;
    }
    bool isRoutingSupported() override
    {
        return check(), false;
    }
    unsigned getRouteCount (unsigned) override
    {
        return check(), 0;
    }
    void setRoutes (unsigned, unsigned, const uint32_t*, unsigned) override
    {
        check();
    }
    void getRoutes (unsigned, unsigned, uint32_t*, unsigned) override
    {
        check();
    }
    bool isMixerSupported() override
    {
        return check(), false;
    }
    unsigned getMixerInfoByte0() override
    {
        return check(), 0;
    }
    unsigned getMixerColumnCount() override
    {
        return check(), 0;
    }
    unsigned getMixerInfoByte2() override
    {
        return check(), 0;
    }
    bool getMixerInfoFlag() override
    {
        return check(), false;
    }
    unsigned getMixerGainScale() override
    {
        return check(), 0;
    }
    void setMixerGains (unsigned, unsigned, const float*, unsigned) override
    {
        check();
    }
    void getMixerGains (unsigned, unsigned, float*, unsigned) override
    {
        check();
    }
    bool isPeakSupported() override
    {
        return check(), false;
    }
    unsigned getPeakCount() override
    {
        return check(), 0;
    }
    unsigned getPeakResolution() override
    {
        return check(), 0;
    }
    void readPeaks (unsigned, uint32_t*, unsigned, bool) override
    {
        check();
    }
    bool isNvmSupported() override
    {
        return check(), false;
    }
    unsigned getNvmSize() override
    {
        return check(), 0;
    }
    unsigned getSegmentCount() override
    {
        return check(), 0;
    }
    unsigned findSegment (const std::string&) override
    {
        // The same answer for whatever name is asked, in keeping with the segment count of 0.
        return check(), 0xFFFFFFFFu;
    }
    std::string getSegmentName (unsigned) override
    {
        return check(), std::string();
    }
    unsigned getSegmentSize (unsigned) override
    {
        return check(), 0;
    }
    void eraseSegment (unsigned) override
    {
        check();
    }
    void writeSegment (unsigned, const uint8_t*, unsigned, bool) override
    {
        check();
    }
    unsigned readSegment (std::vector<uint8_t>&, unsigned, unsigned) override
    {
        return check(), 0;
    }
    uint32_t getSegmentCrc (unsigned, unsigned) override
    {
        return check(), 0;
    }
    std::string getSerialNumber() override
    {
        return check(), "TEST0001";
    }
    unsigned getMinBufferSize() override
    {
        return check(), 32;
    }
    unsigned getMaxBufferSize() override
    {
        return check(), 1024;
    }
    unsigned getBufferSize() override
    {
        return check(), 256;
    }
    void setBufferSize (unsigned) override
    {
        check();
    }

    int sendCommand (unsigned short category, unsigned short opcode, const void* data, std::size_t dataSize, void* response, std::size_t* responseSize) override
    {
        // Comes before the recording, so a command refused by failEverything leaves no trace in
        // the list.
        check();

        Command command;
        command.category = category;
        command.opcode = opcode;
        // With a size of 0 the data pointer is not read, so it may be null and the request stays
        // empty.
        if (dataSize > 0)
            command.request.assign (static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + dataSize);
        command.replyCapacity = responseSize != nullptr ? *responseSize : 0;
        command.hasReplyBuffer = response != nullptr;

        // The platform library refuses a reply length without a buffer before sending.
        if (responseSize != nullptr && response == nullptr)
            throw std::invalid_argument ("response buffer missing");

        // Recorded before the handler runs, so a handler that throws still leaves its command in
        // the list.
        commands.push_back (command);

        // Replies come back through a zero-filled buffer of exactly the asked length.
        std::vector<std::uint8_t> reply (command.replyCapacity, 0);
        // With a capacity of 0 the reply pointer may be null, and the handler must not write
        // through it.
        const auto length = handler ? handler (command, reply.data()) : 0;

        // The whole capacity is copied, not just the returned length. With a capacity of 16 and a
        // handler that writes 4 bytes and returns 4, the caller gets those 4 bytes and 12 zeros,
        // and its length becomes 4.
        if (response != nullptr && ! reply.empty())
            std::memcpy (response, reply.data(), reply.size());
        if (responseSize != nullptr)
            *responseSize = length;

        return 0;
    }

private:
    void check() const
    {
        // An exception, not an error code, is how callers learn of the failure; sendCommand itself
        // returns 0 whenever it returns.
        if (failEverything)
            throw std::runtime_error ("device has gone");
    }
};
} // namespace testing
