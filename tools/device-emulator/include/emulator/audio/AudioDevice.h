#pragma once

// The kernel driver's audio interface of one emulated device: answers every I/O control
// record the ASIO drivers send, with switches for the faults tests need and a log of the
// requests it received.
#include <platform/AsioKernel.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace emulator::audio
{
struct AudioConfig
{
    std::uint32_t version = AsioInterfaceVersion;
    std::uint32_t sampleRate = 48000;
    std::vector<std::uint32_t> sampleRates { 44100, 48000, 88200, 96000, 176400, 192000 };
    std::uint32_t inputLatency = 64;
    std::uint32_t outputLatency = 96;
    // Counts as reported; names beyond the count (or beyond 256) are not sent. A count may be
    // set above the number of names to model a faulty kernel.
    std::uint32_t numInputs = 2;
    std::uint32_t numOutputs = 2;
    std::vector<std::string> inputNames { "Analog In 1", "Analog In 2" };
    std::vector<std::string> outputNames { "Analog Out 1", "Analog Out 2" };
    std::int32_t minBufferSize = 32;
    std::int32_t maxBufferSize = 2048;
    std::int32_t preferredBufferSize = 256;
    std::int32_t bufferGranularity = -1; // powers of two
    std::uint64_t streamHandle = 0x5EA4000000000001ull;
};

// One request as the emulator received it.
struct AudioRequest
{
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
    std::uint32_t outputCapacity = 0;
};

struct AudioReply
{
    std::uint32_t error = 0; // Windows error code of the request, 0 on success
    std::vector<std::uint8_t> output;
};

class AudioDevice
{
public:
    explicit AudioDevice (AudioConfig config = {});

    // Answers one request. Unknown codes fail with ERROR_INVALID_FUNCTION (1).
    AudioReply handle (std::uint32_t code, const std::uint8_t* input, std::size_t inputSize, std::uint32_t outputCapacity);

    // Fault switches, by function.
    // The request fails with this Windows error (0 clears).
    void failRequest (AsioIoctl function, std::uint32_t windowsError);
    // The reply carries this status word instead of the normal one.
    void setStatus (AsioIoctl function, std::int32_t status);
    // The reply leaves the record as it came (the preset status stays).
    void leaveUnanswered (AsioIoctl function, bool unanswered = true);
    void clearFaults();

    AudioConfig config() const;
    void setConfig (const AudioConfig& config);

    std::vector<AudioRequest> requests() const;
    std::vector<AudioRequest> requestsOf (AsioIoctl function) const;
    void clearRequests();

    // Stream state as the requests left it.
    bool streamOpen() const;
    bool started() const;
    std::int32_t preparedBufferSize() const;
    std::uint64_t notificationEvent() const;

private:
    AudioReply answer (AsioIoctl function, const std::uint8_t* input, std::size_t inputSize, std::uint32_t outputCapacity);

    mutable std::mutex mutex;
    AudioConfig settings;
    std::map<std::uint32_t, std::uint32_t> failures;
    std::map<std::uint32_t, std::int32_t> statuses;
    std::map<std::uint32_t, bool> unanswered;
    std::vector<AudioRequest> log;
    bool isOpen = false, isStarted = false, buffersCreated = false;
    std::int32_t prepared = 0;
    std::uint64_t eventHandle = 0;
    std::uint32_t openFlags = 0;
};
} // namespace emulator::audio
