#pragma once

// The driver's trace messages: numbered, with numeric arguments, written through each driver
// object's provider ({DEADBEEF-DEAD-BEEF-0004-FEEDFACEBEEF}, named after the host).
#include <platform/Trace.h>

#include <cstdint>

namespace asio_driver::trace
{
constexpr const char* controlGuid = "{DEADBEEF-DEAD-BEEF-0004-FEEDFACEBEEF}";

// Enable flags.
constexpr std::uint64_t errors = 0x01;
constexpr std::uint64_t flow = 0x40;
constexpr std::uint64_t timing = 0x80;

enum MessageId : std::uint32_t
{
    objectCreated = 1, // -
    frameMutexFailed,  // system error
    notificationNotWithdrawn,
    requestEventFailed,    // system error
    requestFailed,         // control code, system error
    initCalled,            // -
    initFailed,            // InitStep, code
    channelsClamped,       // reported inputs, reported outputs
    streamOpened,          // stream handle, sample rate, inputs, outputs
    rateChangeWithBuffers, // running, buffer size
    createBuffersCalled,   // channels, frames
    createBuffersRefused,  // kernel status
    hostAnswer,            // selector, argument, answer
    panelNotRegistered,    // registry error
    resetNotificationFailed,
    workerStartRefused,
    workerSelfJoin,
    sampleRateCalled,      // rate in Hz
    startStopCalled,       // 1 start / 0 stop, result
    waitNotPending,        // slot, system error
    waitFailed,            // slot, system error
    eventThreadEnded,      // wait result
    multimediaClassFailed, // SchedulingStep, system error
    streamEvent,           // type, error code
    eventSkipped,          // out counts, strides, in count, in stride (packed 16-bit)
    inputRegionDropped,    // count
    inputUnderrun,         // -
    bufferSwitch,          // half, interval us, offset ns, late
    sampleRateMismatch,    // kept rate, current rate
    startRefused,          // kernel status
    insideCallbackRefused, // 1 start, 2 disposeBuffers
    resetNotified,         // -
    rateChangeDeferred,    // new rate
    eventThreadLate,       // - (its waits were not out within a second of start)
    requestTimedOut,       // control code, system error (ERROR_TIMEOUT)
    hostReleasedInCallback // - (the event thread ends and deletes the driver object)
};

// The step of init() that failed: the first argument of initFailed.
enum InitStep : std::uint32_t
{
    initOpen = 1,
    initVersion,
    initInfo,
    initStream
};

// The step of the event thread's scheduling set-up that failed: the first argument of
// multimediaClassFailed.
enum SchedulingStep : std::uint32_t
{
    schedulingClass = 1,
    schedulingPriority,
    schedulingRevert,
    schedulingThreadPriority
};
} // namespace asio_driver::trace
