// Streaming: start and stop, the event thread, the transfer between the kernel's frame areas
// and the host's half-buffers, buffer switches and the reset-request thread.
#include "AsioDice.h"

#include "Trace.h"

#include <platform/Counter.h>
#include <platform/DeviceIo.h>
#include <platform/Events.h>
#include <platform/LastError.h>
#include <platform/Mutex.h>
#include <platform/Threads.h>

#include <chrono>
#include <cstring>
#include <limits>

namespace asio_driver
{
namespace
{
constexpr int waitSlotCount = 4;
constexpr auto eventThreadReadyLimit = std::chrono::seconds (1);
constexpr AsioInputRegion primingRegion { 8, 0, 0 };

std::int32_t saturatingAdd (std::int32_t a, std::int32_t b) noexcept
{
    const auto sum = static_cast<std::int64_t> (a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t> (sum);
}

void splitHalves (std::uint64_t value, std::uint32_t& hi, std::uint32_t& lo) noexcept
{
    hi = static_cast<std::uint32_t> (value >> 32);
    lo = static_cast<std::uint32_t> (value);
}

std::uint64_t pack16 (std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) noexcept
{
    auto bits = [] (std::int16_t v) { return static_cast<std::uint64_t> (static_cast<std::uint16_t> (v)); };
    return bits (a) << 48 | bits (b) << 32 | bits (c) << 16 | bits (d);
}
} // namespace

// ---- start and stop -------------------------------------------------------------------

ASIOError AsioDice::start()
{
    std::lock_guard<std::mutex> lock (startStopMutex);
    if (! buffersExist())
        return ASE_InvalidMode;
    // From inside one of our callbacks the running thread cannot be replaced.
    if (insideOurCallback())
    {
        traceError (trace::insideCallbackRefused, { 1 });
        return ASE_InvalidMode;
    }
    endEventThread(); // one that a stop made inside a callback left to end on its own

    framesLeft = static_cast<std::int16_t> (bufferSize);
    samplePosition = 0;
    currentHalf = 1;
    {
        std::lock_guard<std::mutex> lock (readyMutex);
        eventThreadReady = false;
    }
    if (! eventWorker.start ([this] (HANDLE stopEvent) { eventThread (stopEvent); }, nullptr))
        traceError (trace::workerStartRefused);
    else
    {
        // Started before the waits are out, the stream would owe its first periods.
        std::unique_lock<std::mutex> lock (readyMutex);
        if (! readyCondition.wait_for (lock, eventThreadReadyLimit, [this] { return eventThreadReady; }))
            traceError (trace::eventThreadLate);
    }
    started = 1;

    const auto status = sendStreamRequest (AsioIoctl::Start, 0);
    if (status == ASE_OK)
    {
        running = 1;
    }
    else
    {
        // A refused stream has no use for its thread, and a later start needs the worker.
        traceError (trace::startRefused, { static_cast<std::uint32_t> (status) });
        eventWorker.stop();
    }
    traceFlow (trace::startStopCalled, { 1, static_cast<std::uint32_t> (status) });
    return status;
}

ASIOError AsioDice::stop()
{
    // Inside one of our callbacks the event thread cannot be joined: it is this thread, or
    // it waits for the callbacks mutex this thread holds.
    const bool inside = insideOurCallback();
    std::unique_lock<std::mutex> lock (startStopMutex, std::defer_lock);
    if (inside)
    {
        // Whoever holds the mutex is stopping or starting the stream and waits for the
        // event thread: this thread must not wait in turn.
        if (! lock.try_lock())
        {
            running = 0;
            return ASE_OK;
        }
    }
    else
    {
        lock.lock();
    }

    ASIOError result = ASE_OK;
    if (isStreaming())
        result = sendStreamRequest (AsioIoctl::Stop, 0);
    running = 0; // the transfer stops at the next frame
    // From inside a callback the thread is only told to end; the next start, stop,
    // disposeBuffers or the destructor joins it.
    if (inside)
        eventWorker.requestStop();
    else
        endEventThread();
    traceFlow (trace::startStopCalled, { 0, static_cast<std::uint32_t> (result) });
    return result;
}

void AsioDice::endEventThread()
{
    if (eventWorker.hasThread() && ! eventWorker.isCurrentThread())
        eventWorker.stop();
}

// ---- the event thread -----------------------------------------------------------------

bool AsioDice::sendWait (AsioWaitSlot& slot)
{
    AsioStreamRequest request { streamHandle, 0, 0 };
    slot.pending = false;
    slot.sequence = ++waitSequence;
    if (DeviceIoControl (deviceHandle, ioctlCode (AsioIoctl::WaitEvent), &request, sizeof (request), &slot.event, sizeof (slot.event), &slot.bytesReturned, &slot.overlapped))
    {
        slot.pending = true; // completed at once: its event is set all the same
        return true;
    }
    const auto error = GetLastError();
    if (error == ERROR_IO_PENDING)
    {
        slot.pending = true;
        return true;
    }
    traceError (trace::waitNotPending, { static_cast<std::uint64_t> (slot.index), error });
    SetLastError (error);
    return false;
}

void AsioDice::eventThread (HANDLE stopEvent)
{
    // Real-time first, so that the waits go out (and are completed) at the stream's priority.
    DWORD taskIndex = 0;
    HANDLE task = AvSetMmThreadCharacteristicsA ("Pro Audio", &taskIndex);
    if (task == nullptr)
        traceError (trace::multimediaClassFailed, { trace::schedulingClass, GetLastError() });
    else if (! AvSetMmThreadPriority (task, AVRT_PRIORITY_HIGH))
        traceError (trace::multimediaClassFailed, { trace::schedulingPriority, GetLastError() });
    if (! SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
        tracer->write (platform::trace::LevelVerbose, trace::flow, trace::multimediaClassFailed, { trace::schedulingThreadPriority, GetLastError() });
    timeBeginPeriod (10);

    AsioWaitSlot slots[waitSlotCount];
    HANDLE handles[waitSlotCount + 1];
    for (int i = 0; i < waitSlotCount; ++i)
    {
        slots[i].index = i;
        slots[i].overlapped.hEvent = CreateEventA (nullptr, FALSE, FALSE, nullptr);
        handles[i] = slots[i].overlapped.hEvent;
        sendWait (slots[i]); // traced when it does not go pending
    }
    handles[waitSlotCount] = stopEvent;

    inputRegionQueue.clear();
    inputRegionQueue.push (primingRegion);

    eventLoopRunning = true;
    hostLetGo = false;

    // The waits are out: start may ask the kernel to start the stream.
    {
        std::lock_guard<std::mutex> lock (readyMutex);
        eventThreadReady = true;
    }
    readyCondition.notify_all();

    for (;;)
    {
        const DWORD result = WaitForMultipleObjects (waitSlotCount + 1, handles, FALSE, INFINITE);
        if (WaitForSingleObject (stopEvent, 0) == WAIT_OBJECT_0)
            break;
        if (result == WAIT_ABANDONED_0 || result == WAIT_FAILED)
        {
            traceError (trace::eventThreadEnded, { result });
            break;
        }
        if (result >= WAIT_OBJECT_0 + waitSlotCount || ! slots[result - WAIT_OBJECT_0].pending)
            continue; // handled already, together with an earlier one

        // The kernel completes waits in the order they were sent, but the wait reports the
        // lowest slot first: after a stall several are complete, and the older ones must be
        // moved first or the frames would be played out of order.
        auto& woken = slots[result - WAIT_OBJECT_0];
        for (;;)
        {
            AsioWaitSlot* oldest = nullptr;
            for (auto& slot : slots)
                if (slot.pending && (oldest == nullptr || slot.sequence < oldest->sequence))
                    oldest = &slot;
            if (oldest == nullptr || oldest == &woken)
                break;
            DWORD ignored = 0;
            if (! GetOverlappedResult (deviceHandle, &oldest->overlapped, &ignored, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE)
                break;
            handleStreamEvent (*oldest);
        }
        handleStreamEvent (woken);
    }

    // No request may outlive the records the kernel writes into: cancel what is still
    // outstanding and wait until each has completed.
    for (auto& slot : slots)
        if (slot.pending)
            CancelIoEx (deviceHandle, &slot.overlapped);
    for (auto& slot : slots)
    {
        if (slot.pending)
        {
            DWORD ignored = 0;
            GetOverlappedResult (deviceHandle, &slot.overlapped, &ignored, TRUE);
            slot.pending = false;
        }
    }

    if (task != nullptr && ! AvRevertMmThreadCharacteristics (task))
        traceError (trace::multimediaClassFailed, { trace::schedulingRevert, GetLastError() });
    timeEndPeriod (10);
    for (auto& slot : slots)
        if (slot.overlapped.hEvent != nullptr)
            CloseHandle (slot.overlapped.hEvent);

    eventLoopRunning = false;
    if (hostLetGo)
    {
        // The host let go of the driver inside a call: the reference this thread kept is the
        // last, and the object ends here, now that nothing on this thread needs it.
        traceFlow (trace::hostReleasedInCallback);
        NonDelegatingRelease();
    }
}

bool AsioDice::holdForHostCall() noexcept
{
    if (! eventWorker.isCurrentThread())
        return true;
    return ! hostLetGo && tryAddRef(); // a host that let go hears nothing more
}

void AsioDice::releaseAfterHostCall (bool held)
{
    if (! held || ! eventWorker.isCurrentThread() || releaseUnlessLast())
        return;
    hostLetGo = true;
    stop(); // from inside: the kernel stops, the transfer ends, the thread leaves its loop
}

bool AsioDice::handleStreamEvent (AsioWaitSlot& slot)
{
    slot.pending = false;
    DWORD bytes = 0;
    if (! GetOverlappedResult (deviceHandle, &slot.overlapped, &bytes, FALSE))
    {
        // A failed or cancelled wait is not renewed: a device that has gone would fail
        // every renewal at once.
        traceError (trace::waitFailed, { static_cast<std::uint64_t> (slot.index), GetLastError() });
        return false;
    }
    slot.bytesReturned = bytes;

    const auto& event = slot.event;
    tracer->write (platform::trace::LevelVerbose, trace::timing, trace::streamEvent, { event.type, event.errorCode });
    switch (static_cast<AsioStreamEventType> (event.type))
    {
        case AsioStreamEventType::BufferDone:
            if (eventIsUsable (event))
                transferBuffer (event);
            else
                traceError (trace::eventSkipped, { pack16 (event.out1.count, event.out2.count, event.out1.stride, event.out2.stride), pack16 (event.in.count, event.in.stride, 0, 0) });
            break;
        case AsioStreamEventType::ResetRequest:
            sendHostMessage (kAsioResetRequest, 0, nullptr, nullptr);
            break;
        case AsioStreamEventType::ResyncRequest:
            if (! hostSupportsResync || sendHostMessage (kAsioResyncRequest, 0, nullptr, nullptr) == 0)
                sendHostMessage (kAsioResetRequest, 0, nullptr, nullptr);
            break;
        case AsioStreamEventType::LatenciesChanged:
            if (! hostSupportsLatenciesChanged || sendHostMessage (kAsioLatenciesChanged, 0, nullptr, nullptr) == 0)
                sendHostMessage (kAsioResetRequest, 0, nullptr, nullptr);
            break;
        case AsioStreamEventType::Finished:
            return true; // the stream has ended: this wait is not renewed
        case AsioStreamEventType::Error:
            traceError (trace::streamEvent, { event.type, event.errorCode });
            sendHostMessage (kAsioResetRequest, 0, nullptr, nullptr);
            break;
        default:
            traceError (trace::streamEvent, { event.type, event.errorCode });
            break;
    }

    // Renew in place: the same record, event and slot.
    slot.overlapped.Internal = 0;
    slot.overlapped.InternalHigh = 0;
    slot.overlapped.Offset = 0;
    slot.overlapped.OffsetHigh = 0;
    slot.bytesReturned = 0;
    slot.event = AsioStreamEvent {};
    return sendWait (slot);
}

// The kernel's counts and strides are taken as they come only when they describe whole
// frames of our channels; anything else would read or write outside the frames.
bool AsioDice::eventIsUsable (const AsioStreamEvent& event) const
{
    if (event.out1.count < 0 || event.out2.count < 0 || event.in.count < 0)
        return false;
    const auto outputBytes = static_cast<std::int64_t> (outputBuffers.size()) * 4;
    const auto inputBytes = static_cast<std::int64_t> (inputBuffers.size()) * 4;
    if (event.out1.count > 0 && event.out1.stride < outputBytes)
        return false;
    if (event.out2.count > 0 && event.out2.stride < outputBytes)
        return false;
    const int frames = event.out1.count + event.out2.count;
    if ((event.in.count > 0 || frames > 0) && event.in.stride < inputBytes)
        return false;
    if (frames > 0 && ((outputBytes > 0 && event.outBase == 0) || (inputBytes > 0 && event.inBase == 0)))
        return false;
    return true;
}

void AsioDice::transferBuffer (const AsioStreamEvent& event)
{
    if (traceTimeBase == 0)
        traceTimeBase = event.timeStamp;

    auto* const outBase = reinterpret_cast<std::uint8_t*> (static_cast<std::uintptr_t> (event.outBase));
    auto* const inBase = reinterpret_cast<const std::uint8_t*> (static_cast<std::uintptr_t> (event.inBase));

    // A first region without frames leaves everything to the second.
    int region = event.out1.count > 0 ? 1 : 2;
    std::uint64_t outOffset = region == 1 ? event.out1.offset : event.out2.offset;
    std::uint8_t* output = outBase + outOffset;

    const bool linearInput = event.in.count == 0;
    std::uint64_t inOffset = event.in.offset;
    const std::uint8_t* input = inBase + inOffset;
    if (! linearInput)
    {
        if (! inputRegionQueue.push ({ event.in.count, event.in.stride, event.in.offset }))
            traceError (trace::inputRegionDropped, { static_cast<std::uint64_t> (event.in.count) });
        input = inBase + inputRegionQueue.front()->offset;
    }

    timeStamp.exchange (event.timeStamp);

    if (frameMutex != nullptr)
        WaitForSingleObject (frameMutex, INFINITE);

    std::int64_t offsetNs = 0;
    const int frames = event.out1.count + event.out2.count;
    for (int i = 0; i < frames && isStreaming(); ++i)
    {
        const auto pos = static_cast<std::size_t> (bufferSize - static_cast<std::uint32_t> (framesLeft));
        const int half = currentHalf;

        auto* outFrame = reinterpret_cast<std::int32_t*> (output);
        const auto& hostOutputs = outputHalves[half];
        for (std::size_t channel = 0; channel < hostOutputs.size(); ++channel)
            outFrame[channel] = saturatingAdd (outFrame[channel], hostOutputs[channel][pos]);

        if (region == 1 && i == event.out1.count - 1)
        {
            region = 2;
            outOffset = event.out2.offset;
        }
        else
        {
            outOffset += static_cast<std::uint64_t> (static_cast<std::int64_t> (region == 1 ? event.out1.stride : event.out2.stride));
        }
        output = outBase + outOffset;

        const auto* inFrame = reinterpret_cast<const std::int32_t*> (input);
        const auto& hostInputs = inputHalves[half];
        for (std::size_t channel = 0; channel < hostInputs.size(); ++channel)
            hostInputs[channel][pos] = inFrame[channel];

        if (linearInput)
        {
            inOffset += static_cast<std::uint64_t> (static_cast<std::int64_t> (event.in.stride));
            input = inBase + inOffset;
        }
        else if (auto* first = inputRegionQueue.front(); first == nullptr)
        {
            // The kernel is late with input: repeat until its next region arrives.
            tracer->write (platform::trace::LevelWarning, trace::flow, trace::inputUnderrun);
            inputRegionQueue.push (primingRegion);
        }
        else if (first->count > 1)
        {
            first->offset += static_cast<std::uint64_t> (static_cast<std::int64_t> (first->stride));
            --first->count;
            input = inBase + first->offset;
        }
        else
        {
            inputRegionQueue.pop();
            if (auto* next = inputRegionQueue.front())
                input = inBase + next->offset;
        }

        if (--framesLeft == 0)
        {
            if (frameMutex != nullptr)
                ReleaseMutex (frameMutex);
            signalBufferSwitch (currentHalf, offsetNs);
            currentHalf = static_cast<std::int16_t> (1 - currentHalf);
            samplePosition.fetch_add (bufferSize);
            offsetNs += nsPerBuffer.load (std::memory_order_relaxed);
            framesLeft = static_cast<std::int16_t> (bufferSize);
            if (frameMutex != nullptr)
                WaitForSingleObject (frameMutex, INFINITE);
        }
    }

    if (frameMutex != nullptr)
        ReleaseMutex (frameMutex);
}

void AsioDice::signalBufferSwitch (std::int32_t half, std::int64_t offsetNs)
{
    LARGE_INTEGER now {};
    QueryPerformanceCounter (&now);
    const auto intervalUs = counterFrequency > 0 ? (now.QuadPart - lastSwitchCounter) * 1000000 / counterFrequency : 0;
    lastSwitchCounter = now.QuadPart;

    const bool held = holdForHostCall();
    {
        std::lock_guard<std::mutex> lock (callbacksMutex);
        if (held && callbacks != nullptr)
        {
            if (timeInfoMode && callbacks->bufferSwitchTimeInfo != nullptr)
            {
                auto& info = asioTime.timeInfo;
                info.flags |= pendingTimeFlags.exchange (0);
                if (const auto rate = sampleRate.load(); info.sampleRate != rate)
                {
                    tracer->write (platform::trace::LevelWarning, trace::flow, trace::sampleRateMismatch, { static_cast<std::uint64_t> (info.sampleRate), rate });
                    info.flags |= kSampleRateChanged;
                    info.sampleRate = rate;
                }
                splitHalves (timeStamp.load() + static_cast<std::uint64_t> (offsetNs), info.systemTime.hi, info.systemTime.lo);
                splitHalves (samplePosition.load(), info.samplePosition.hi, info.samplePosition.lo);
                callbacks->bufferSwitchTimeInfo (&asioTime, half, ASIOTrue);
                info.flags &= ~static_cast<std::uint32_t> (kSampleRateChanged | kClockSourceChanged);
            }
            else if (callbacks->bufferSwitch != nullptr)
            {
                callbacks->bufferSwitch (half, ASIOTrue);
            }
        }
    }
    releaseAfterHostCall (held);

    if (tracer->isEnabled (platform::trace::LevelVerbose, trace::timing))
    {
        const bool late = intervalUs >= outputLatencyUs.load (std::memory_order_relaxed);
        tracer->write (platform::trace::LevelVerbose, trace::timing, trace::bufferSwitch, { static_cast<std::uint64_t> (half), static_cast<std::uint64_t> (intervalUs), static_cast<std::uint64_t> (offsetNs), late ? 1u : 0u });
    }
}

// ---- the reset request ----------------------------------------------------------------

void AsioDice::registerResetEvent()
{
    if (resetEvent != nullptr)
        CloseHandle (resetEvent);
    resetEvent = CreateEventA (nullptr, FALSE, FALSE, nullptr);
    AsioNotificationRequest request { streamHandle, static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (resetEvent)) };
    if (resetEvent == nullptr || ! deviceIoControl (AsioIoctl::SetNotificationEvent, &request, sizeof (request), nullptr, 0))
    {
        traceError (trace::resetNotificationFailed);
        return;
    }
    HANDLE wake = resetEvent;
    if (! resetWorker.start ([this, wake] (HANDLE) { resetRequestThread (wake); }, wake))
        traceError (trace::workerStartRefused);
}

// A second init ends the first one's reset-request thread without telling the host.
void AsioDice::retireResetThread()
{
    if (! resetWorker.hasThread())
        return;
    retiringResetThread = true;
    resetWorker.stop();
    retiringResetThread = false;
}

void AsioDice::resetRequestThread (HANDLE wakeEvent)
{
    WaitForSingleObject (wakeEvent, INFINITE);
    // The same event wakes the thread for a second init and for the shut-down.
    if (retiringResetThread || shuttingDown)
        return;
    traceFlow (trace::resetNotified);

    // The host may release us from inside its reset handling: keep the object alive until
    // this thread has finished with it.
    AddRef();
    {
        std::lock_guard<std::mutex> lock (callbacksMutex);
        if (callbacks != nullptr && callbacks->asioMessage != nullptr)
        {
            resetThreadInHost = true;
            callbacks->asioMessage (kAsioResetRequest, 0, nullptr, nullptr);
            resetThreadInHost = false;
        }
    }
    stop();
    Release();
}
} // namespace asio_driver
