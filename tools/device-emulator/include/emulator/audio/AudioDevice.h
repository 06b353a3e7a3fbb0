#pragma once

// The kernel driver's audio interface of one emulated device: answers every I/O control
// record the ASIO drivers send, with switches for the faults tests need and a log of the
// requests it received.
#include "emulator/InterfaceServer.h"

#include <platform/AsioKernel.h>
#include <platform/SharedSection.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
        std::int32_t bufferGranularity = -1;                // powers of two
        std::uint64_t streamHandle = 0x5EA4000000000001ull; // of the first stream; later ones count up
        // The clock runs from the first Start to the last Stop, one period (the buffer size the
        // first started stream prepared) at a time. Without it, tests deliver events themselves.
        bool clock = true;
        // On: a real-time clock wakes a little before each deadline and spins the rest, as a
        // sound card's interrupt comes on time while a timer wakes tens of µs late. The spin
        // costs the emulator's CPU, never a driver's. Off by default: in a virtual machine it
        // halves the typical deviation of the periods but not the rare long stalls, which come
        // from the host, and it costs the clock a fifth more CPU.
        bool clockSpin = false;
        // On: a stream's renewed waits may be posted where the clock picks them up at the start
        // of each period (the driver's event thread then wakes no one to renew one), as a kernel
        // finds queued requests without a wake-up. Off: every wait is sent and handled at once.
        bool postedWaits = true;
        // Frames in each of the two frame-area rings; not a multiple of the usual sizes, so the
        // output regions wrap; grown to twice the buffer size where that is more.
        std::int32_t ringFrames = 6000;
        // Events carry the input as a region of its own (queued) or following the output (linear).
        bool linearInput = false;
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
        std::vector<int> descriptors; // sent with the reply, then closed by whoever sends it
    };

    // What the clock took from the output ring in one period: count frames of the given number of
    // channels, one after the other, and the stream frame the first of them belongs to.
    using OutputTap = std::function<void (std::uint64_t firstFrame, const std::int32_t* frames, int count, int channels)>;

    class AudioDevice
    {
    public:
        explicit AudioDevice (AudioConfig config = {});

        ~AudioDevice();

        // Answers one request. Unknown codes fail with ERROR_INVALID_FUNCTION (1).
        AudioReply handle (std::uint32_t code, const std::uint8_t* input, std::size_t inputSize, std::uint32_t outputCapacity);

        // A WaitEvent request: kept until an event completes it, its stream stops (Finished), or
        // it ends (cancelled, connection closed: dropWait).
        void addWait (const RequestPtr& request);
        void dropWait (const RequestPtr& request);
        // The last client has gone: its streams end (and the clock with them), as if stopped.
        void endStreams();

        // The sample the clock writes into input channel c for stream frame f.
        static std::int32_t inputPattern (std::uint64_t frame, int channel)
        {
            return static_cast<std::int32_t> ((static_cast<std::uint32_t> (channel + 1) << 24) | (frame & 0xFFFFFFu));
        }

        // Completes one pending wait of every stream that has one with this event (the frame-area
        // addresses are filled in); returns how many were completed.
        int deliver (AsioStreamEvent event);
        int injectEvent (AsioStreamEventType type, std::uint32_t errorCode = 0);
        // Signals the notification event the driver registered; false when there is none.
        bool signalReset();

        int pendingWaits() const;
        bool waitForPendingWaits (int count, std::chrono::milliseconds limit) const;

        // The frame areas as the emulator maps them (null before the first CreateBuffers), and
        // the bytes from one frame to the next in each.
        std::uint8_t* outputArea() const;
        std::uint8_t* inputArea() const;
        std::int32_t outputStride() const;
        std::int32_t inputStride() const;
        std::int32_t ringFrames() const; // frames in each area

        void setOutputTap (OutputTap tap);

        // The server whose posted requests (a stream's renewed waits) the clock picks up at the
        // start of each period, as a kernel finds queued requests without a wake-up; null
        // detaches it, waiting for a pick-up under way. While a stream is owed events the
        // clients are told to ring instead, so that a late wait gets its event at once.
        void pickUpPostsFrom (InterfaceServer* server);
        // Events of the clock that never reached a stream: it had no wait outstanding for so
        // long that the rings came round to their frames.
        std::uint64_t missedEvents() const;
        // Events of the clock that waited for the stream's next wait (it had none outstanding
        // when the period ended), and then went out at once.
        std::uint64_t lateEvents() const;
        // Periods the clock skipped because it fell behind by more than the rings hold.
        std::uint64_t droppedPeriods() const;
        std::uint64_t clockPeriods() const;
        // CPU time of the clock's thread in its last run (from the first Start to the last Stop),
        // and the periods it ticked then.
        std::chrono::nanoseconds clockCpuTime() const;
        std::uint64_t clockRunPeriods() const;

        // Fault switches, by function.
        // The request fails with this Windows error (0 clears).
        void failRequest (AsioIoctl function, std::uint32_t windowsError);
        // The reply carries this status word instead of the normal one.
        void setStatus (AsioIoctl function, std::int32_t status);
        // The reply leaves the record as it came (the preset status stays).
        void leaveUnanswered (AsioIoctl function, bool unanswered = true);
        // No reply at all: the requests stay pending until cancelled or their connection ends,
        // as with a kernel that hangs.
        void holdRequests (AsioIoctl function, bool hold = true);
        std::size_t heldRequests() const;
        // Keeps the request when its function is held (logged like any other); false otherwise.
        bool keepIfHeld (const RequestPtr& request);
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
        struct Stream
        {
            bool started = false;
            std::deque<RequestPtr> waits;
            std::deque<AsioStreamEvent> owed; // clock events that found no wait, oldest first
        };

        AudioReply answer (AsioIoctl function, const std::uint8_t* input, std::size_t inputSize, std::uint32_t outputCapacity);
        bool ensureSection(); // with the mutex held
        void startClock();    // with the mutex held
        void stopClock();     // without the mutex
        void finishWaits (Stream& stream, std::vector<RequestPtr>& finished);
        void clockLoop();
        void pickUpPosts();                   // without the mutex
        void announcePickUp (bool pickingUp); // without the mutex
        void tick (std::uint64_t timeStamp, std::vector<std::pair<RequestPtr, AsioStreamEvent>>& completions);
        std::size_t owedLimit() const; // with the mutex held
        void fillBases (AsioStreamEvent& event) const;
        static void completeWith (const RequestPtr& request, const AsioStreamEvent& event);

        mutable std::mutex mutex;
        AudioConfig settings;
        std::map<std::uint32_t, std::uint32_t> failures;
        std::map<std::uint32_t, std::int32_t> statuses;
        std::map<std::uint32_t, bool> unanswered;
        std::map<std::uint32_t, bool> holding;
        std::vector<RequestPtr> held;
        std::vector<AudioRequest> log;
        bool isOpen = false, isStarted = false, buffersCreated = false;
        std::int32_t prepared = 0;
        std::uint64_t eventHandle = 0;
        std::uint32_t openFlags = 0;

        std::uint64_t nextStreamHandle = 0;
        std::map<std::uint64_t, Stream> streams;
        mutable std::condition_variable waitsChanged;
        std::unique_ptr<platform::SharedSection> outputSection, inputSection;
        std::int32_t ring = 0, outStride = 0, inStride = 0;
        int notifyPipe = -1; // write end of the registered notification event's signal pipe

        std::thread clockThread;
        bool clockStopping = false;
        int clockTimer = -1; // the clock's absolute deadlines; stopClock fires it at once
        std::int32_t periodFrames = 0;
        std::int32_t outPosition = 0, inPosition = 0;
        std::optional<std::pair<std::int32_t, std::int32_t>> lastOutput; // ring position, frames
        std::uint64_t streamFrame = 0, periods = 0, missed = 0, late = 0, dropped = 0;
        std::uint64_t lastRunPeriods = 0;
        std::chrono::nanoseconds lastRunCpu { 0 };
        OutputTap outputTap;
        std::vector<std::int32_t> tapFrames;

        std::mutex postsMutex; // held while the clock uses postsServer
        InterfaceServer* postsServer = nullptr;
    };
} // namespace emulator::audio
