#include "emulator/audio/AudioDevice.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace emulator::audio
{
namespace
{
constexpr std::uint32_t errorInvalidFunction = 1;
constexpr std::uint32_t errorInsufficientBuffer = 122;
constexpr std::uint32_t errorInvalidParameter = 87;

template <typename Record>
bool readRecord (const std::uint8_t* input, std::size_t size, Record& record)
{
    if (input == nullptr || size < sizeof (Record))
        return false;
    std::memcpy (&record, input, sizeof (Record));
    return true;
}

template <typename Record>
AudioReply replyWith (const Record& record, std::uint32_t capacity)
{
    AudioReply reply;
    if (capacity < sizeof (Record))
    {
        reply.error = errorInsufficientBuffer;
        return reply;
    }
    reply.output.resize (sizeof (Record));
    std::memcpy (reply.output.data(), &record, sizeof (Record));
    return reply;
}

bool isPowerOfTwo (std::int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

void copyName (char (&slot)[channelNameSize], const std::string& name)
{
    // A name may fill its slot completely, without a terminator.
    std::memcpy (slot, name.data(), std::min<std::size_t> (name.size(), channelNameSize));
}
} // namespace

AudioDevice::AudioDevice (AudioConfig config) : settings (std::move (config)) {}

void AudioDevice::failRequest (AsioIoctl function, std::uint32_t windowsError)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (windowsError == 0)
        failures.erase (static_cast<std::uint32_t> (function));
    else
        failures[static_cast<std::uint32_t> (function)] = windowsError;
}

void AudioDevice::setStatus (AsioIoctl function, std::int32_t status)
{
    std::lock_guard<std::mutex> lock (mutex);
    statuses[static_cast<std::uint32_t> (function)] = status;
}

void AudioDevice::leaveUnanswered (AsioIoctl function, bool value)
{
    std::lock_guard<std::mutex> lock (mutex);
    unanswered[static_cast<std::uint32_t> (function)] = value;
}

void AudioDevice::clearFaults()
{
    std::lock_guard<std::mutex> lock (mutex);
    failures.clear();
    statuses.clear();
    unanswered.clear();
}

AudioConfig AudioDevice::config() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return settings;
}

void AudioDevice::setConfig (const AudioConfig& config)
{
    std::lock_guard<std::mutex> lock (mutex);
    settings = config;
}

std::vector<AudioRequest> AudioDevice::requests() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return log;
}

std::vector<AudioRequest> AudioDevice::requestsOf (AsioIoctl function) const
{
    std::lock_guard<std::mutex> lock (mutex);
    std::vector<AudioRequest> found;
    for (const auto& request : log)
        if (request.code == ioctlCode (function))
            found.push_back (request);
    return found;
}

void AudioDevice::clearRequests()
{
    std::lock_guard<std::mutex> lock (mutex);
    log.clear();
}

bool AudioDevice::streamOpen() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return isOpen;
}

bool AudioDevice::started() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return isStarted;
}

std::int32_t AudioDevice::preparedBufferSize() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return prepared;
}

std::uint64_t AudioDevice::notificationEvent() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return eventHandle;
}

AudioReply AudioDevice::handle (std::uint32_t code, const std::uint8_t* input, std::size_t inputSize, std::uint32_t outputCapacity)
{
    std::lock_guard<std::mutex> lock (mutex);
    log.push_back ({ code, std::vector<std::uint8_t> (input, input + (input != nullptr ? inputSize : 0)), outputCapacity });

    if ((code & 3u) != 0 || (code >> 2) < 0x88200u || (code >> 2) > 0x88213u)
        return { errorInvalidFunction, {} };
    const auto function = static_cast<AsioIoctl> ((code >> 2) & ~0x88000u);
    if (const auto failure = failures.find (static_cast<std::uint32_t> (function)); failure != failures.end())
        return { failure->second, {} };
    return answer (function, input, inputSize, outputCapacity);
}

AudioReply AudioDevice::answer (AsioIoctl function, const std::uint8_t* input, std::size_t inputSize, std::uint32_t capacity)
{
    const auto key = static_cast<std::uint32_t> (function);
    const bool leaveAlone = unanswered.count (key) != 0 && unanswered[key];
    auto statusFor = [this, key] (std::int32_t normal)
    {
        const auto forced = statuses.find (key);
        return forced != statuses.end() ? forced->second : normal;
    };

    switch (function)
    {
        case AsioIoctl::GetVersion:
            return replyWith (AsioVersionInfo { 0, settings.version }, capacity);

        case AsioIoctl::GetInfo:
        {
            auto info = std::make_unique<AsioDriverInfo>();
            std::memset (info.get(), 0, sizeof (AsioDriverInfo));
            info->sampleRate = settings.sampleRate;
            info->outputLatency = settings.outputLatency;
            info->inputLatency = settings.inputLatency;
            info->numOutputs = settings.numOutputs;
            info->numInputs = static_cast<std::int32_t> (settings.numInputs);
            for (std::size_t n = 0; n < settings.outputNames.size() && n < maxNamedChannels && n < settings.numOutputs; ++n)
                copyName (info->outputNames[n], settings.outputNames[n]);
            for (std::size_t n = 0; n < settings.inputNames.size() && n < maxNamedChannels && n < settings.numInputs; ++n)
                copyName (info->inputNames[n], settings.inputNames[n]);
            return replyWith (*info, capacity);
        }

        case AsioIoctl::OpenStream:
        {
            AsioOpenStreamRequest request {};
            if (! readRecord (input, inputSize, request))
                return { errorInvalidParameter, {} };
            if (! leaveAlone)
            {
                request.status = statusFor (0);
                if (request.status == 0)
                {
                    request.streamHandle = settings.streamHandle;
                    isOpen = true;
                    openFlags = request.openFlags;
                }
            }
            return replyWith (request, capacity);
        }

        case AsioIoctl::GetBufferSize:
        {
            AsioBufferSizeRequest request {};
            if (! readRecord (input, inputSize, request))
                return { errorInvalidParameter, {} };
            if (! leaveAlone)
            {
                request.status = statusFor (0);
                if (request.status == 0)
                {
                    request.minSize = settings.minBufferSize;
                    request.maxSize = settings.maxBufferSize;
                    request.preferredSize = settings.preferredBufferSize;
                    request.granularity = settings.bufferGranularity;
                }
            }
            return replyWith (request, capacity);
        }

        case AsioIoctl::SetNotificationEvent:
        {
            AsioNotificationRequest request {};
            if (! readRecord (input, inputSize, request))
                return { errorInvalidParameter, {} };
            eventHandle = request.eventHandle;
            return {};
        }

        case AsioIoctl::CreateBuffers:
        case AsioIoctl::DisposeBuffers:
        case AsioIoctl::Start:
        case AsioIoctl::Stop:
        case AsioIoctl::PrepareBuffers:
        case AsioIoctl::CanSampleRate:
        case AsioIoctl::SetSampleRate:
        case AsioIoctl::WaitEvent:
        {
            AsioStreamRequest request {};
            if (! readRecord (input, inputSize, request))
                return { errorInvalidParameter, {} };
            if (function == AsioIoctl::WaitEvent)
            {
                // Stream events come from the clock, which is not modelled yet: report the
                // stream as finished so no waiter hangs.
                AsioStreamEvent event {};
                event.type = static_cast<std::uint32_t> (AsioStreamEventType::Finished);
                return replyWith (event, capacity);
            }
            if (leaveAlone)
                return replyWith (request, capacity);

            std::int32_t status = 0;
            const bool rateKnown = std::find (settings.sampleRates.begin(), settings.sampleRates.end(),
                                              static_cast<std::uint32_t> (request.value)) != settings.sampleRates.end();
            switch (function)
            {
                case AsioIoctl::PrepareBuffers:
                {
                    const bool fits = request.value >= settings.minBufferSize && request.value <= settings.maxBufferSize
                                      && (settings.bufferGranularity != -1 || isPowerOfTwo (request.value));
                    status = statusFor (fits ? 0 : -997);
                    if (status == 0)
                        prepared = request.value;
                    break;
                }
                case AsioIoctl::CreateBuffers:
                    status = statusFor (prepared > 0 ? 0 : -997);
                    buffersCreated = status == 0;
                    break;
                case AsioIoctl::DisposeBuffers:
                    status = statusFor (0);
                    buffersCreated = false;
                    prepared = 0;
                    isStarted = false;
                    break;
                case AsioIoctl::Start:
                    status = statusFor (buffersCreated ? 0 : -997);
                    isStarted = isStarted || status == 0;
                    break;
                case AsioIoctl::Stop:
                    status = statusFor (0);
                    isStarted = false;
                    break;
                case AsioIoctl::CanSampleRate:
                    status = statusFor (rateKnown ? 0 : -995);
                    break;
                case AsioIoctl::SetSampleRate:
                    status = statusFor (rateKnown ? 0 : -995);
                    if (status == 0)
                        settings.sampleRate = static_cast<std::uint32_t> (request.value);
                    break;
                default:
                    break;
            }
            request.status = status;
            return replyWith (request, capacity);
        }
    }
    return { errorInvalidFunction, {} };
}
} // namespace emulator::audio
