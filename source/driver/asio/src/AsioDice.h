#pragma once

// The driver object an ASIO host creates and drives through IASIO.
#include "AsioRequests.h"
#include "AsioWorker.h"
#include "ComObject.h"
#include "FrameTransfer.h"
#include "Trace.h"

#include <platform/Asio.h>
#include <platform/AsioKernel.h>
#include <platform/Handles.h>
#include <platform/Trace.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace asio_driver
{
// future() selector that makes the next stream a private one.
constexpr std::int32_t kPrivateStreamFlagSelector = 0x33112004;

// The driver's file version 4.119.13.15, packed 3/9/4/16 bits.
constexpr std::uint32_t driverVersion = (4u << 29) | (119u << 20) | (13u << 16) | 15u;
static_assert (driverVersion == 0x877D000Fu);

constexpr const char* frameMutexName = "343714AA-B0D8-4A51-AFBD-3BB26C8343E1";

// Init tries this often, 50 ms apart, while the device is held by another client.
constexpr int openAttempts = 61;

// One of the four wait requests the event thread keeps outstanding.
struct AsioWaitSlot
{
    OVERLAPPED overlapped {};
    AsioStreamEvent event {};
    DWORD bytesReturned = 0;
    bool pending = false;
    int index = 0;
    std::uint64_t sequence = 0; // order in which the requests were sent
};

class AsioDice final : public IASIO
    , public CUnknown
{
public:
    explicit AsioDice (IUnknown* outer);
    ~AsioDice() override;

    // IUnknown, forwarded to the controlling unknown.
    HRESULT QueryInterface (REFIID riid, void** object) override { return getOwner()->QueryInterface (riid, object); }
    ULONG AddRef() override { return getOwner()->AddRef(); }
    ULONG Release() override { return getOwner()->Release(); }

    HRESULT NonDelegatingQueryInterface (REFIID riid, void** object) override;

    // IASIO
    ASIOBool init (void* sysHandle) override;
    void getDriverName (char* name) override;
    std::int32_t getDriverVersion() override;
    void getErrorMessage (char* string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels (std::int32_t* numInputChannels, std::int32_t* numOutputChannels) override;
    ASIOError getLatencies (std::int32_t* inputLatency, std::int32_t* outputLatency) override;
    ASIOError getBufferSize (std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize, std::int32_t* granularity) override;
    ASIOError canSampleRate (ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate (ASIOSampleRate* sampleRate) override;
    ASIOError setSampleRate (ASIOSampleRate sampleRate) override;
    ASIOError getClockSources (ASIOClockSource* clocks, std::int32_t* numSources) override;
    ASIOError setClockSource (std::int32_t reference) override;
    ASIOError getSamplePosition (ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) override;
    ASIOError getChannelInfo (ASIOChannelInfo* info) override;
    ASIOError createBuffers (ASIOBufferInfo* bufferInfos, std::int32_t numChannels, std::int32_t bufferSize, ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future (std::int32_t selector, void* opt) override;
    ASIOError outputReady() override;

    // Performs one request on the device and waits for it; false when the device is not open
    // or the request failed.
    bool deviceIoControl (AsioIoctl function, const void* input, DWORD inputSize, void* output, DWORD outputSize);

    std::int32_t sendHostMessage (std::int32_t selector, std::int32_t value, void* message, double* option);

    void updateTimings();

    // Streaming, on the event thread.
    bool handleStreamEvent (AsioWaitSlot& slot);
    void transferBuffer (const AsioStreamEvent& event);
    void signalBufferSwitch (std::int32_t half, std::int64_t offsetNs);

    // The two states every operation asks about, each asked one way. Buffers exist from a
    // successful createBuffers to disposeBuffers (the host's threads change them); the stream
    // runs from a Start the kernel accepted to stop (any thread may ask).
    bool buffersExist() const noexcept { return ! inputBuffers.empty() || ! outputBuffers.empty(); }
    bool isStreaming() const noexcept { return running.load (std::memory_order_relaxed) != 0; }

private:
    struct BufferRecord
    {
        ASIOBufferInfo info {};
        std::vector<std::int32_t> halves[2];
    };

    bool openDevice (DWORD& error);
    void closeDevice();
    ASIOBool failInit (trace::InitStep step, const char* format, unsigned code);
    void traceError (std::uint32_t id, std::initializer_list<std::uint64_t> arguments = {})
    {
        tracer->write (platform::trace::LevelError, trace::errors, id, arguments);
    }
    void traceFlow (std::uint32_t id, std::initializer_list<std::uint64_t> arguments = {})
    {
        tracer->write (platform::trace::LevelInformation, trace::flow, id, arguments);
    }
    bool readDriverInfo();
    void rebuildChannels (const AsioDriverInfo& info);
    ASIOError sendStreamRequest (AsioIoctl function, std::int32_t value);
    void freeBuffers();
    void registerResetEvent();
    void retireResetThread();
    void resetRequestThread (HANDLE wakeEvent);
    void eventThread (HANDLE stopEvent);
    bool sendWait (AsioWaitSlot& slot);
    void endEventThread();
    // Inside a call into the host made by one of our threads (buffer switches and stream
    // messages come from the event thread; the reset request from the reset-request thread).
    bool insideOurCallback() const noexcept
    {
        return (eventWorker.isCurrentThread() && eventLoopRunning) || (resetWorker.isCurrentThread() && resetThreadInHost);
    }
    // Around each call into the host on the event thread: a reference to this object, so
    // that a host that releases the driver there does not destroy it under the event thread.
    // holdForHostCall is false when the object is already being destroyed (the call is
    // skipped); releaseAfterHostCall stops the stream when the host has let go of the object,
    // which the event thread then ends once it has left its loop.
    bool holdForHostCall() noexcept;
    void releaseAfterHostCall (bool held);
    void applyDriverInfo (const AsioDriverInfo& info);

    std::unique_ptr<platform::trace::Provider> tracer; // first in, last out: everything below may trace
    HANDLE resetEvent = nullptr;
    HANDLE deviceHandle = INVALID_HANDLE_VALUE;
    HANDLE ioEvent = nullptr;
    AsioRequestPool requests; // ioEvent serves one request at a time; others take a spare
    std::uint64_t streamHandle = 0;
    std::uint8_t privateStreamFlag = 0;
    std::uint8_t started = 0;
    std::atomic<std::uint32_t> running { 0 };
    std::mutex callbacksMutex;
    HANDLE frameMutex = nullptr;
    std::mutex startStopMutex;
    ASIOCallbacks* callbacks = nullptr;
    ASIOTime asioTime {};
    std::atomic<std::uint64_t> timeStamp { 0 };
    std::atomic<std::uint64_t> samplePosition { 0 };
    std::atomic<std::uint32_t> pendingTimeFlags { 0 }; // reported with the next time-info switch
    std::atomic<std::int32_t> nsPerBuffer { 0 }, usPerBuffer { 0 };
    std::uint8_t timeInfoMode = 0;
    std::uint8_t hostSupportsResync = 0, hostSupportsBufferSizeChange = 0, hostSupportsLatenciesChanged = 0;
    AsioWorker eventWorker, resetWorker;
    std::mutex readyMutex; // the event thread has sent its waits
    std::condition_variable readyCondition;
    bool eventThreadReady = false;
    std::atomic<bool> retiringResetThread { false };
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> resetThreadInHost { false };
    std::atomic<bool> eventLoopRunning { false }; // the event thread is in its loop
    bool hostLetGo = false;                       // event thread only
    std::unique_ptr<AsioDriverInfo> deferredInfo; // tables to rebuild once the buffers are gone
    std::uint64_t traceTimeBase = 0;
    std::uint64_t waitSequence = 0; // event thread only
    std::uint32_t bufferSize = 0;
    std::vector<BufferRecord> inputBuffers, outputBuffers;
    FrameTransfer frames; // the host's half-buffers and the stream's place in them
    std::vector<ASIOChannelInfo> inputChannels, outputChannels;
    std::atomic<std::uint32_t> sampleRate { 0 };
    std::uint32_t outputLatency = 0, inputLatency = 0;
    std::uint32_t numOutputs = 0;
    std::int32_t numInputs = 0;
    char errorText[128] {};
    std::int64_t lastSwitchCounter = 0, counterFrequency = 0;
    std::string hostName;
    std::atomic<std::int32_t> inputLatencyUs { 0 }, outputLatencyUs { 0 };
};

// The factory table's creator.
INonDelegatingUnknown* createAsioDice (IUnknown* outer, HRESULT* result);
} // namespace asio_driver
