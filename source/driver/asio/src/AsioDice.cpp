/*
 * Implements the driver object an ASIO host talks to and turns its calls into requests to the
 * kernel device. The host calls init, which opens the device, reads its channel tables and opens a
 * stream; createBuffers then makes two halves per channel, and disposeBuffers takes them down
 * again. Requests go through deviceIoControl, and those with a status field start it at
 * kernelStatusNotAnswered, so silence is not mistaken for success. The host's callback table is
 * set and cleared under callbacksMutex. A rate change while buffers exist leaves its new channel
 * tables in deferredInfo until the buffers are gone.
 */
#include "AsioDice.h"

#include "AsioControlPanel.h"
#include "BuildConfig.h"
#include "DeviceList.h"
#include "Trace.h"

#include <platform/Counter.h>
#include <platform/DeviceIo.h>
#include <platform/Events.h>
#include <platform/LastError.h>
#include <platform/Module.h>
#include <platform/Mutex.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>

namespace asio_driver
{
namespace
{

constexpr int maxBufferFrames = 32767; // half-buffer positions are 16-bit

// setSampleRate accepts these alone, whereas canSampleRate leaves the answer to the kernel.
constexpr std::uint32_t supportedRates[] = { 44100, 48000, 88200, 96000, 176400, 192000 };

// The host's floating-point rate cut to whole hertz; false for a value no device can run.
bool cutRate (ASIOSampleRate rate, std::int32_t& cut)
{
    // The upper bound is 2 to the power 31, the first value a signed 32-bit integer cannot hold;
    // converting it, a NaN or an infinity would be undefined. A rate of 44100.7 passes and is cut
    // to 44100.
    if (! std::isfinite (rate) || rate < 0.0 || rate >= 2147483648.0)
        return false;
    cut = static_cast<std::int32_t> (rate);
    return true;
}

std::string hostExecutableName()
{
    char path[256] {};
    GetModuleFileNameA (nullptr, path, sizeof (path));
    std::string name (path);
    // With no separator, find_last_of returns npos, and adding 1 wraps to 0, which keeps the whole
    // name. A path ending in \Studio.exe gives "Studio".
    name = name.substr (name.find_last_of ("/\\") + 1);
    // A dot in first place is no extension, so such a name is kept instead of becoming empty.
    if (const auto dot = name.rfind ('.'); dot != std::string::npos && dot > 0)
        name.resize (dot);
    return name;
}

// ASIO passes 64-bit counts as two 32-bit halves: 4294967301 becomes hi 1 and lo 5.
void splitHalves (std::uint64_t value, std::uint32_t& hi, std::uint32_t& lo)
{
    hi = static_cast<std::uint32_t> (value >> 32);
    lo = static_cast<std::uint32_t> (value);
}

} // namespace

// ---- construction ---------------------------------------------------------------------

INonDelegatingUnknown* createAsioDice (IUnknown* outer, HRESULT*)
{
    // Nothing may be thrown into the host: a failed construction is a failed allocation.
    try
    {
        // The cast picks the CUnknown base, the one that carries the non-delegating interface this
        // function returns.
        return static_cast<CUnknown*> (new AsioDice (outer));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

// Opens no device; that is left to init, so an object can be created while the hardware is absent.
AsioDice::AsioDice (IUnknown* outer)
    : CUnknown ("ASIODICE", outer)
{
    LARGE_INTEGER value {};
    QueryPerformanceFrequency (&value);
    counterFrequency = value.QuadPart;
    QueryPerformanceCounter (&value);
    lastSwitchCounter = value.QuadPart;

    hostName = hostExecutableName();
    // Uses hostName, which must be set before this, so that traces from different hosts can be
    // told apart.
    tracer = std::make_unique<platform::trace::Provider> ("KestraneAsio:" + hostName, trace::controlGuid);

    // A named mutex is one object for all processes that open the same name. Failure is traced but
    // does not stop the construction.
    frameMutex = CreateMutexA (nullptr, FALSE, frameMutexName);
    if (frameMutex == nullptr)
        traceError (trace::frameMutexFailed, { GetLastError() });
    traceFlow (trace::objectCreated);
}

// Tears down in the order of use: streaming and its thread first, then the kernel's hold on the
// reset event, then the reset thread, and the handles last, when nothing here waits on them.
AsioDice::~AsioDice()
{
    if (started)
    {
        stop();
        if (buffersExist())
            disposeBuffers();
        started = 0;
    }
    // On the event thread itself this would be a thread waiting for its own end, so the join is
    // skipped inside a callback.
    if (! insideOurCallback())
    {
        // One that a stop made inside a callback left to end on its own.
        std::lock_guard<std::mutex> lock (startStopMutex);
        endEventThread();
    }

    if (deviceHandle != INVALID_HANDLE_VALUE)
    {
        // The 0 stands where an event handle would go: it withdraws the registered event, which
        // has to happen while the device is still open and before resetEvent is closed.
        AsioNotificationRequest request { streamHandle, 0 };
        if (! deviceIoControl (AsioIoctl::SetNotificationEvent, &request, sizeof (request), nullptr, 0))
            traceError (trace::notificationNotWithdrawn, { streamHandle });
    }

    // The reset-request thread wakes for the shut-down, not for a reset: the host hears nothing.
    shuttingDown = true;
    // The flag has to be set before this, since the woken thread tells a shut-down from a reset by
    // it.
    resetWorker.stop();

    closeDevice();
    if (frameMutex != nullptr)
        CloseHandle (frameMutex);
    if (ioEvent != nullptr)
        CloseHandle (ioEvent);
    if (resetEvent != nullptr)
        CloseHandle (resetEvent);
}

HRESULT AsioDice::NonDelegatingQueryInterface (REFIID riid, void** object)
{
    // ASIO hosts ask for the driver's class id as if it were an interface id. The cast matters
    // because the object has several bases, and the host needs the one with the IASIO methods.
    if (riid == build.classId)
        return getInterface (static_cast<IASIO*> (this), object);
    return CUnknown::NonDelegatingQueryInterface (riid, object);
}

// ---- kernel requests ------------------------------------------------------------------

bool AsioDice::deviceIoControl (AsioIoctl function, const void* input, DWORD inputSize, void* output, DWORD outputSize)
{
    // A failed request thus leaves zeros instead of old data. When one structure serves as both
    // input and output, clearing it would wipe the request and its preset status.
    if (output != nullptr && output != input)
        std::memset (output, 0, outputSize);
    if (deviceHandle == INVALID_HANDLE_VALUE)
        return false;

    // Held until the function returns, so the event belongs to this request for as long as it
    // runs.
    const auto lease = requests.lease (ioEvent);
    if (lease.event() == nullptr)
    {
        traceError (trace::requestEventFailed, { GetLastError() });
        return false;
    }
    const DWORD code = ioctlCode (function);
    if (performRequest (deviceHandle, code, input, inputSize, output, outputSize, lease.event()))
        return true;
    // Saved before tracing, which may change the thread's last error, and put back afterwards
    // because init reads it for its message.
    const DWORD error = GetLastError();
    traceError (error == ERROR_TIMEOUT ? trace::requestTimedOut : trace::requestFailed, { code, error });
    SetLastError (error);
    return false;
}

// Returns the kernel's own status, which uses ASIO error codes, or ASE_NotPresent when the request
// itself did not get through.
ASIOError AsioDice::sendStreamRequest (AsioIoctl function, std::int32_t value)
{
    AsioStreamRequest request { streamHandle, kernelStatusNotAnswered, value };
    if (! deviceIoControl (function, &request, sizeof (request), &request, sizeof (request)))
        return ASE_NotPresent;
    return request.status;
}

// ---- init -----------------------------------------------------------------------------

bool AsioDice::openDevice (DWORD& error)
{
    // Stands when no device is listed at all, which ends the first attempt without a retry.
    error = ERROR_PATH_NOT_FOUND;
    for (int attempt = 1; attempt <= openAttempts; ++attempt)
    {
        // Enumerated anew on each attempt, as the device may have come or gone in between.
        CDeviceList list (build.interfaceClass);
        list.enumerate();
        if (list.getCount() > 0)
        {
            // Share mode 0 makes the handle exclusive, so a second open fails while it exists. The
            // overlapped flag lets requests be waited for through an event.
            deviceHandle = CreateFileA (list.getDevicePath (0), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            if (deviceHandle != INVALID_HANDLE_VALUE)
                return true;
            error = GetLastError();
        }
        // Waiting can help only with a busy device, such as one whose previous handle is just
        // being closed; other errors end the loop, and there is no pause after the last attempt.
        if (error != ERROR_BUSY || attempt == openAttempts)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

void AsioDice::closeDevice()
{
    // The handle is reset as well, so closing twice does nothing and deviceIoControl refuses
    // requests afterwards.
    if (deviceHandle != INVALID_HANDLE_VALUE)
    {
        CloseHandle (deviceHandle);
        deviceHandle = INVALID_HANDLE_VALUE;
    }
}

// Keeps the message for getErrorMessage, closes the device so that a failed init leaves nothing
// open, and returns ASIOFalse for init to pass on. A format without a place for the code simply
// ignores it.
ASIOBool AsioDice::failInit (trace::InitStep step, const char* format, unsigned code)
{
    std::snprintf (errorText, sizeof (errorText), format, build.driverName, code);
    traceError (trace::initFailed, { step, code });
    closeDevice();
    return ASIOFalse;
}

void AsioDice::applyDriverInfo (const AsioDriverInfo& info)
{
    sampleRate = info.sampleRate;
    outputLatency = info.outputLatency;
    inputLatency = info.inputLatency;
    rebuildChannels (info);
    // Has to come last: disposeBuffers passes *deferredInfo itself as info, and this frees it.
    deferredInfo.reset();
}

void AsioDice::rebuildChannels (const AsioDriverInfo& info)
{
    // Only 256 channels per direction have names; a larger count is a kernel fault.
    const auto outputs = std::min<std::uint32_t> (info.numOutputs, maxNamedChannels);
    // The input count is signed, so it needs a lower bound as well: -1 becomes 0 and 300 becomes
    // 256, while the unsigned output count needs the upper bound alone.
    const auto inputs = std::clamp<std::int32_t> (info.numInputs, 0, maxNamedChannels);
    if (outputs != info.numOutputs || inputs != info.numInputs)
        traceError (trace::channelsClamped, { static_cast<std::uint32_t> (info.numInputs), info.numOutputs });
    numOutputs = outputs;
    numInputs = inputs;

    auto build = [] (std::vector<ASIOChannelInfo>& table, std::uint32_t count, bool isInput, const char (*names)[channelNameSize]) {
        // Replaces the whole table, so earlier active marks are lost; that is why the tables must
        // not be rebuilt while buffers exist.
        table.assign (count, ASIOChannelInfo {});
        for (std::uint32_t n = 0; n < count; ++n)
        {
            auto& channel = table[n];
            channel.channel = static_cast<std::int32_t> (n);
            channel.isInput = isInput ? ASIOTrue : ASIOFalse;
            channel.isActive = ASIOFalse;
            channel.channelGroup = 0;
            channel.type = ASIOSTInt32LSB;
            // A name filling its whole slot has no terminator: keep 31 characters.
            std::memcpy (channel.name, names[n], sizeof (channel.name) - 1);
            channel.name[sizeof (channel.name) - 1] = 0;
        }
    };
    build (inputChannels, static_cast<std::uint32_t> (inputs), true, info.inputNames);
    build (outputChannels, outputs, false, info.outputNames);
}

// Does nothing while started. Otherwise it begins again from a closed device, and each failing
// step leaves through failInit.
ASIOBool AsioDice::init (void*)
{
    traceFlow (trace::initCalled);
    if (started)
        return ASIOTrue;

    // The device is opened exclusively, so a handle from an earlier init would block the new one.
    closeDevice();
    retireResetThread();

    DWORD error = 0;
    if (! openDevice (error))
        return failInit (trace::initOpen, "Cannot open %s. (Error code: 0x%x)\n", error);

    // Auto-reset, and kept across repeated inits. It must exist before the first request, which
    // borrows it.
    if (ioEvent == nullptr)
        ioEvent = CreateEventA (nullptr, FALSE, FALSE, nullptr);

    AsioVersionInfo version {};
    // The version has to match exactly, and is checked before the larger structures shared with
    // the kernel are exchanged.
    if (! deviceIoControl (AsioIoctl::GetVersion, nullptr, 0, &version, sizeof (version)) || version.version != AsioInterfaceVersion)
        return failInit (trace::initVersion, "Cannot open %s. Version mismatch.\n", 0);

    // Allocated on the heap because the structure carries the name tables of both directions. With
    // nothrow, a lack of memory becomes a failed init and not an exception in the host.
    std::unique_ptr<AsioDriverInfo> info (new (std::nothrow) AsioDriverInfo {});
    if (info == nullptr || ! deviceIoControl (AsioIoctl::GetInfo, nullptr, 0, info.get(), sizeof (AsioDriverInfo)))
        return failInit (trace::initInfo, "Cannot obtain %s information. (Error code: 0x%x)\n", GetLastError());
    applyDriverInfo (*info);

    // An unanswered open keeps the preset and so counts as failed.
    AsioOpenStreamRequest open {};
    open.status = kernelStatusNotAnswered;
    // The flag comes from a call to future, so a host has to make that call before init for it to
    // count.
    open.openFlags = privateStreamFlag ? 1u : 0u;
    if (! deviceIoControl (AsioIoctl::OpenStream, &open, sizeof (open), &open, sizeof (open)))
        return failInit (trace::initStream, "Cannot initialize %s. (Error code: 0x%x)\n", GetLastError());
    if (open.status != 0)
        return failInit (trace::initStream, "Cannot initialize %s. (Error code: 0x%x)\n", static_cast<unsigned> (open.status));

    // Later stream requests carry this handle, so it is stored before the reset event is
    // registered.
    streamHandle = open.streamHandle;
    registerResetEvent();
    traceFlow (trace::streamOpened, { streamHandle, sampleRate, static_cast<std::uint64_t> (numInputs), numOutputs });
    return ASIOTrue;
}

// ---- queries --------------------------------------------------------------------------

void AsioDice::getDriverName (char* name)
{
    if (name != nullptr)
        std::strcpy (name, build.driverName);
}

std::int32_t AsioDice::getDriverVersion()
{
    return static_cast<std::int32_t> (driverVersion);
}

void AsioDice::getErrorMessage (char* string)
{
    // Holds what failInit last wrote; a later successful init does not clear it.
    if (string != nullptr)
        std::strcpy (string, errorText);
}

ASIOError AsioDice::getChannels (std::int32_t* inputs, std::int32_t* outputs)
{
    // A device with channels in just one direction is still present; only none at all counts as
    // absent.
    if (numInputs == 0 && numOutputs == 0)
        return ASE_NotPresent;
    if (inputs != nullptr)
        *inputs = numInputs;
    if (outputs != nullptr)
        *outputs = static_cast<std::int32_t> (numOutputs);
    return ASE_OK;
}

// Asks the kernel anew each time. When that fails, the host still receives the last known values,
// together with ASE_NotPresent.
ASIOError AsioDice::getLatencies (std::int32_t* input, std::int32_t* output)
{
    std::unique_ptr<AsioDriverInfo> info (new (std::nothrow) AsioDriverInfo {});
    const bool ok = info != nullptr && deviceIoControl (AsioIoctl::GetInfo, nullptr, 0, info.get(), sizeof (AsioDriverInfo));
    if (ok)
    {
        outputLatency = info->outputLatency;
        inputLatency = info->inputLatency;
    }
    if (input != nullptr)
        *input = static_cast<std::int32_t> (inputLatency);
    if (output != nullptr)
        *output = static_cast<std::int32_t> (outputLatency);
    return ok ? ASE_OK : ASE_NotPresent;
}

ASIOError AsioDice::getBufferSize (std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize, std::int32_t* granularity)
{
    AsioBufferSizeRequest request {};
    request.streamHandle = streamHandle;
    request.status = kernelStatusNotAnswered;
    if (! deviceIoControl (AsioIoctl::GetBufferSize, &request, sizeof (request), &request, sizeof (request)))
        return ASE_NotPresent;
    // The sizes mean nothing unless the kernel answered.
    if (request.status != 0)
        return request.status;
    if (minSize != nullptr)
        *minSize = request.minSize;
    if (maxSize != nullptr)
        *maxSize = request.maxSize;
    if (preferredSize != nullptr)
        *preferredSize = request.preferredSize;
    if (granularity != nullptr)
        *granularity = request.granularity;
    return ASE_OK;
}

// Asks about the rate in whole hertz, so 48000.5 is answered as 48000.
ASIOError AsioDice::canSampleRate (ASIOSampleRate rate)
{
    std::int32_t cut = 0;
    if (! cutRate (rate, cut))
        return ASE_NoClock;
    return sendStreamRequest (AsioIoctl::CanSampleRate, cut);
}

ASIOError AsioDice::getSampleRate (ASIOSampleRate* rate)
{
    if (rate == nullptr)
        return ASE_InvalidParameter;
    *rate = sampleRate;
    return ASE_OK;
}

// Sends the new rate to the kernel and reads the driver information again, since latencies and
// channel counts may depend on the rate. Without buffers the information applies at once; with
// buffers only the rate and latencies do.
ASIOError AsioDice::setSampleRate (ASIOSampleRate rate)
{
    std::int32_t cut = 0;
    if (! cutRate (rate, cut) || std::find (std::begin (supportedRates), std::end (supportedRates), static_cast<std::uint32_t> (cut)) == std::end (supportedRates))
        return ASE_NoClock;

    // Such a change is traced but not refused.
    if (isStreaming() || buffersExist())
        tracer->write (platform::trace::LevelWarning, trace::flow, trace::rateChangeWithBuffers, { isStreaming() ? 1u : 0u, bufferSize });

    ASIOError result = sendStreamRequest (AsioIoctl::SetSampleRate, cut);
    if (result == ASE_OK)
    {
        // Stored as soon as the kernel has taken the rate, so it stands even if reading the
        // information afterwards fails.
        sampleRate = static_cast<std::uint32_t> (cut);
        std::unique_ptr<AsioDriverInfo> info (new (std::nothrow) AsioDriverInfo {});
        if (info == nullptr || ! deviceIoControl (AsioIoctl::GetInfo, nullptr, 0, info.get(), sizeof (AsioDriverInfo)))
        {
            result = ASE_NotPresent;
        }
        else if (buffersExist())
        {
            // The stream moves frames by these tables: they change once the host has made
            // its buffers again, which it is asked to do.
            sampleRate = info->sampleRate;
            outputLatency = info->outputLatency;
            inputLatency = info->inputLatency;
            // Applied by disposeBuffers; another rate change before that replaces it, so the
            // newest information wins.
            deferredInfo = std::move (info);
            tracer->write (platform::trace::LevelWarning, trace::flow, trace::rateChangeDeferred, { sampleRate.load() });
            if (callbacks != nullptr && callbacks->sampleRateDidChange != nullptr)
                callbacks->sampleRateDidChange (rate);
            sendHostMessage (kAsioResetRequest, 0, nullptr, nullptr);
        }
        else
        {
            applyDriverInfo (*info);
            if (callbacks != nullptr && callbacks->sampleRateDidChange != nullptr)
                callbacks->sampleRateDidChange (rate);
        }
    }
    // Runs on each path past the rate check, as the derived times follow from whatever rate and
    // latencies hold now.
    updateTimings();
    return result;
}

ASIOError AsioDice::getClockSources (ASIOClockSource* clocks, std::int32_t* count)
{
    // On entry count is the room in the host's array, on return the number filled in; one entry is
    // written however much room there is.
    if (clocks == nullptr || count == nullptr || *count == 0)
        return ASE_InvalidParameter;
    clocks[0] = ASIOClockSource {};
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    std::strcpy (clocks[0].name, "USB");
    *count = 1;
    return ASE_OK;
}

ASIOError AsioDice::setClockSource (std::int32_t reference)
{
    // Index 0 is the only source getClockSources offers, so selecting it switches nothing and
    // merely leaves the changed flag behind.
    if (reference != 0)
        return ASE_InvalidParameter;
    pendingTimeFlags |= kClockSourceChanged;
    return ASE_OK;
}

ASIOError AsioDice::getSamplePosition (ASIOSamples* position, ASIOTimeStamp* stamp)
{
    if (position == nullptr || stamp == nullptr)
        return ASE_InvalidParameter;
    // Each 64-bit value is loaded once and then split, so its two halves belong together.
    splitHalves (samplePosition.load(), position->hi, position->lo);
    splitHalves (timeStamp.load(), stamp->hi, stamp->lo);
    return ASE_OK;
}

ASIOError AsioDice::getChannelInfo (ASIOChannelInfo* info)
{
    if (info == nullptr)
        return ASE_InvalidParameter;
    // The host fills in channel and isInput to choose the entry, and the whole structure is then
    // overwritten with it.
    const auto& table = info->isInput ? inputChannels : outputChannels;
    if (info->channel < 0 || static_cast<std::size_t> (info->channel) >= table.size())
        return ASE_InvalidParameter;
    *info = table[static_cast<std::size_t> (info->channel)];
    return ASE_OK;
}

// ---- buffers --------------------------------------------------------------------------

void AsioDice::freeBuffers()
{
    // The pointer tables are emptied before the sample memory they point into. The event thread
    // must not be moving frames by now, which is why disposeBuffers stops it first.
    for (int half = 0; half < 2; ++half)
    {
        frames.inputHalves[half].clear();
        frames.outputHalves[half].clear();
    }
    inputBuffers.clear();
    inputBuffers.shrink_to_fit();
    outputBuffers.clear();
    outputBuffers.shrink_to_fit();
    bufferSize = 0;
}

// Works in stages: check the arguments, announce the size to the kernel, allocate, hand out
// pointers, have the kernel create its side, then ask the host what it supports. A failure at any
// stage undoes the earlier ones.
ASIOError AsioDice::createBuffers (ASIOBufferInfo* infos, std::int32_t count, std::int32_t size, ASIOCallbacks* hostCallbacks)
{
    traceFlow (trace::createBuffersCalled, { static_cast<std::uint32_t> (count), static_cast<std::uint32_t> (size) });
    // A negative count turns into a huge unsigned number here, -1 into 4294967295, and is refused
    // by this test.
    if (static_cast<std::uint32_t> (count) > inputChannels.size() + outputChannels.size())
        return ASE_InvalidMode;
    if (buffersExist())
        return ASE_InvalidParameter;
    if (infos == nullptr || count <= 0 || size <= 0 || hostCallbacks == nullptr)
        return ASE_InvalidParameter;
    if (size > maxBufferFrames)
        return ASE_InvalidMode;
    // Every channel the host names must exist in its direction, before anything is sent.
    for (std::int32_t i = 0; i < count; ++i)
    {
        const auto& table = infos[i].isInput ? inputChannels : outputChannels;
        if (infos[i].channelNum < 0 || static_cast<std::size_t> (infos[i].channelNum) >= table.size())
            return ASE_InvalidParameter;
    }

    bufferSize = 0;
    // Comes before any allocation, so a refused size leaves nothing to undo.
    if (const auto status = sendStreamRequest (AsioIoctl::PrepareBuffers, size); status != ASE_OK)
        return status;

    try
    {
        // Makes buffers for every channel of the direction, not just those the host named, so that
        // a position in the tables equals the channel number. Both halves start as silence.
        auto allocate = [size] (std::vector<BufferRecord>& records, std::size_t channels, bool isInput) {
            records.resize (channels);
            for (std::size_t n = 0; n < channels; ++n)
            {
                auto& record = records[n];
                record.halves[0].assign (static_cast<std::size_t> (size), 0);
                record.halves[1].assign (static_cast<std::size_t> (size), 0);
                record.info.isInput = isInput ? ASIOTrue : ASIOFalse;
                record.info.channelNum = static_cast<std::int32_t> (n);
                // These pointers hold because neither the records nor their halves are resized
                // again until freeBuffers.
                record.info.buffers[0] = record.halves[0].data();
                record.info.buffers[1] = record.halves[1].data();
            }
        };
        allocate (inputBuffers, inputChannels.size(), true);
        allocate (outputBuffers, outputChannels.size(), false);
        for (int half = 0; half < 2; ++half)
        {
            for (auto& record : inputBuffers)
                frames.inputHalves[half].push_back (record.halves[half].data());
            for (auto& record : outputBuffers)
                frames.outputHalves[half].push_back (record.halves[half].data());
        }
    }
    catch (const std::bad_alloc&)
    {
        freeBuffers();
        // Takes back the PrepareBuffers that the kernel has already accepted.
        sendStreamRequest (AsioIoctl::DisposeBuffers, 0);
        return ASE_NoMemory;
    }
    bufferSize = static_cast<std::uint32_t> (size);

    // Only the named channels are given to the host and marked active; a channel named twice gets
    // the same two pointers both times.
    for (std::int32_t i = 0; i < count; ++i)
    {
        auto& info = infos[i];
        const auto n = static_cast<std::size_t> (info.channelNum);
        auto& record = info.isInput ? inputBuffers[n] : outputBuffers[n];
        info.buffers[0] = record.info.buffers[0];
        info.buffers[1] = record.info.buffers[1];
        (info.isInput ? inputChannels[n] : outputChannels[n]).isActive = ASIOTrue;
    }

    if (const auto status = sendStreamRequest (AsioIoctl::CreateBuffers, 0); status != ASE_OK)
    {
        if (status == ASE_NotPresent || status == ASE_InvalidMode || status == ASE_NoMemory)
            traceError (trace::createBuffersRefused, { static_cast<std::uint32_t> (status) });
        // Undo everything, so the host can try again with other settings.
        for (auto& channel : inputChannels)
            channel.isActive = ASIOFalse;
        for (auto& channel : outputChannels)
            channel.isActive = ASIOFalse;
        // The memory is about to be freed, so the host must not be left with pointers into it.
        for (std::int32_t i = 0; i < count; ++i)
            infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
        freeBuffers();
        sendStreamRequest (AsioIoctl::DisposeBuffers, 0);
        return status;
    }

    {
        // Set only once the kernel has agreed. The lock ends with this block because
        // sendHostMessage, called next, takes the same mutex.
        std::lock_guard<std::mutex> lock (callbacksMutex);
        callbacks = hostCallbacks;
    }

    // A nonzero answer selects the callback form that carries time information; its constant
    // fields are filled in here once.
    if (sendHostMessage (kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0)
    {
        timeInfoMode = 1;
        asioTime = ASIOTime {};
        asioTime.timeInfo.speed = 1.0;
        asioTime.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        asioTime.timeInfo.sampleRate = sampleRate.load();
    }

    // Calls the host directly and without callbacksMutex. A host with no asioMessage counts as
    // answering 0, which means unsupported.
    auto ask = [this, hostCallbacks] (std::int32_t selector, std::int32_t value) -> std::int32_t {
        const auto answer = hostCallbacks->asioMessage != nullptr ? hostCallbacks->asioMessage (selector, value, nullptr, nullptr) : 0;
        traceFlow (trace::hostAnswer, { static_cast<std::uint32_t> (selector), static_cast<std::uint32_t> (value), static_cast<std::uint32_t> (answer) });
        return answer;
    };
    ask (kAsioEngineVersion, 0);
    ask (kAsioSelectorSupported, kAsioResetRequest);
    // Of these questions, resync, buffer size and latencies have their answers kept; the rest are
    // asked for the trace.
    hostSupportsResync = ask (kAsioSelectorSupported, kAsioResyncRequest) != 0 ? 1 : 0;
    hostSupportsBufferSizeChange = ask (kAsioSelectorSupported, kAsioBufferSizeChange) != 0 ? 1 : 0;
    hostSupportsLatenciesChanged = ask (kAsioSelectorSupported, kAsioLatenciesChanged) != 0 ? 1 : 0;
    ask (kAsioSelectorSupported, kAsioOverload);

    // The buffer times depend on bufferSize, which has just changed.
    updateTimings();
    return ASE_OK;
}

ASIOError AsioDice::disposeBuffers()
{
    if (! buffersExist())
        return ASE_InvalidMode;
    // Inside a callback of ours the buffers are in use and the callbacks mutex is held.
    if (insideOurCallback())
    {
        traceError (trace::insideCallbackRefused, { 2 });
        return ASE_InvalidMode;
    }
    {
        // Waits for a host message in progress, and with the pointer cleared sendHostMessage
        // starts no further one.
        std::lock_guard<std::mutex> lock (callbacksMutex);
        callbacks = nullptr;
    }
    stop(); // joins the event thread, one left by a stop inside a callback too
    // Follows the stop and precedes the freeing, so the kernel is told while the memory still
    // exists.
    sendStreamRequest (AsioIoctl::DisposeBuffers, 0);
    freeBuffers();
    timeInfoMode = 0;
    // With the buffers gone, no frame is moved by the old tables, and information from a rate
    // change can take effect.
    if (deferredInfo != nullptr)
        applyDriverInfo (*deferredInfo);
    return ASE_OK;
}

// ---- control panel, future ------------------------------------------------------------

ASIOError AsioDice::controlPanel()
{
    // A panel missing from the registry is traced, but the host is told the call succeeded.
    if (const auto status = launchControlPanel(); status != 0)
        traceError (trace::panelNotRegistered, { static_cast<std::uint32_t> (status) });
    return ASE_OK;
}

ASIOError AsioDice::future (std::int32_t selector, void*)
{
    switch (selector)
    {
        case kAsioCanTimeInfo:
            // ASE_SUCCESS, and not ASE_OK, is what ASIO expects from future for a supported
            // selector.
            return ASE_SUCCESS;
        case kPrivateStreamFlagSelector:
            privateStreamFlag = 1;
            return ASE_SUCCESS;
        // Selectors known but not supported are told apart from unknown ones, which get
        // ASE_InvalidParameter.
        case kAsioEnableTimeCodeRead:
        case kAsioDisableTimeCodeRead:
        case kAsioSetInputMonitor:
        case kAsioCanInputMonitor:
        case kAsioCanTimeCode:
        case kAsioSetIoFormat:
        case kAsioGetIoFormat:
        case kAsioCanDoIoFormat:
        case kAsioCanReportOverload:
        case kAsioGetInternalBufferSamples:
            return ASE_NotPresent;
        default:
            return ASE_InvalidParameter;
    }
}

ASIOError AsioDice::outputReady()
{
    // Tells the host that this driver makes no use of the signal, so it need not send it.
    return ASE_NotPresent;
}

// Returns the host's answer, or 0 when the call could not be made. The mutex stays locked during
// the call, so disposeBuffers cannot clear the table midway; callers must therefore not hold it
// already.
std::int32_t AsioDice::sendHostMessage (std::int32_t selector, std::int32_t value, void* message, double* option)
{
    const bool held = holdForHostCall();
    std::int32_t answer = 0;
    {
        std::lock_guard<std::mutex> lock (callbacksMutex);
        if (held && callbacks != nullptr && callbacks->asioMessage != nullptr)
        {
            answer = callbacks->asioMessage (selector, value, message, option);
            traceFlow (trace::hostAnswer, { static_cast<std::uint32_t> (selector), static_cast<std::uint32_t> (value), static_cast<std::uint32_t> (answer) });
        }
    }
    // Runs after the lock is released and receives the outcome of the hold, including a refused
    // one.
    releaseAfterHostCall (held);
    return answer;
}

void AsioDice::updateTimings()
{
    // Guards the divisions below while no rate is known.
    if (sampleRate == 0)
        return;
    const double rate = sampleRate.load();
    // Whole units per frame, rounded down: at 48000 Hz a frame is 20833 ns or 20 us. A buffer of
    // 512 frames then lasts 20833 * 512 = 10666496 ns, stored as 10666 us, and a latency of 1000
    // frames counts as 20000 us.
    const auto nsPerFrame = static_cast<std::int32_t> (std::floor ((1.0 / rate) / 1e-9));
    const auto usPerFrame = static_cast<std::int32_t> (std::floor ((1.0 / rate) / 1e-6));
    // Fits 32 bits even for the longest buffer at 44100 Hz: 22675 * 32767 = 742991725.
    nsPerBuffer = nsPerFrame * static_cast<std::int32_t> (bufferSize);
    usPerBuffer = nsPerBuffer / 1000;
    inputLatencyUs = static_cast<std::int32_t> (inputLatency) * usPerFrame;
    outputLatencyUs = static_cast<std::int32_t> (outputLatency) * usPerFrame;
}

} // namespace asio_driver
