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

namespace asio_driver
{
namespace
{
constexpr int waitSlotCount = 4;
constexpr auto eventThreadReadyLimit = std::chrono::seconds (1);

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

    frames.restart (bufferSize);
    samplePosition = 0;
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
            if (frames.isUsable (event))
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

void AsioDice::transferBuffer (const AsioStreamEvent& event)
{
    if (traceTimeBase == 0)
        traceTimeBase = event.timeStamp;
    timeStamp.exchange (event.timeStamp);

    // Around each buffer switch the frame mutex is let go, so the host works without it; each
    // switch of the event is stamped one buffer later than the one before.
    struct Switches final : FrameTransfer::Stream
    {
        explicit Switches (AsioDice& driver)
            : owner (driver)
        {
        }

        bool isStreaming() const noexcept override { return owner.isStreaming(); }

        void halfBufferDone (std::int16_t half) override
        {
            if (owner.frameMutex != nullptr)
                ReleaseMutex (owner.frameMutex);
            owner.signalBufferSwitch (half, offsetNs);
            owner.samplePosition.fetch_add (owner.bufferSize);
            offsetNs += owner.nsPerBuffer.load (std::memory_order_relaxed);
            if (owner.frameMutex != nullptr)
                WaitForSingleObject (owner.frameMutex, INFINITE);
        }

        AsioDice& owner;
        std::int64_t offsetNs = 0;
    } switches (*this);

    if (frameMutex != nullptr)
        WaitForSingleObject (frameMutex, INFINITE);
    frames.move (event, switches, *tracer);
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
