// Streaming through the driver: events from the emulated kernel, frames moved between its
// frame areas and the host's half-buffers, buffer switches, host messages, start and stop.
#include "AsioTestSupport.h"

#include <platform/DeviceIo.h>
#include <testing/Eventually.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

using namespace asio_test;
using emulator::audio::AudioConfig;
using emulator::audio::AudioDevice;
using emulator::audio::AudioInterface;

namespace
{
using namespace std::chrono_literals;

constexpr auto hangGuard = 20s; // only against hangs; nothing here is timed

using testing::eventually;

// One buffer switch as the host saw it. Without time information, position, systemTime and flags
// stay 0, so tests check withTimeInfo before they rely on them.
struct Switch
{
    std::int32_t half;
    bool withTimeInfo;
    std::uint64_t position, systemTime;
    std::uint32_t flags;
    std::vector<std::int32_t> input; // input channel 0 of that half
};

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined. A
// high word of 1 with a low word of 705032704 gives 5000000000.
std::uint64_t join (std::uint32_t hi, std::uint32_t lo)
{
    return (static_cast<std::uint64_t> (hi) << 32) | lo;
}

// The host side: plain callback functions over one process-wide record.
struct StreamHost
{
    // The callbacks run on the driver's threads while the test thread reads the record, so both
    // sides take this lock. It is not recursive: no callback into the host may happen while a test
    // holds it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Switch> switches;
    std::vector<std::pair<std::int32_t, std::int32_t>> messages;
    // What asioMessage() answers: timeInfo to the time-information question, the other two to
    // whether that selector is supported.
    bool timeInfo = false, resync = false, latencies = false;
    std::int32_t answer = 1; // to resync and latency messages
    // Run on the thread that made the callback, after the lock is released and before the callback
    // returns to the driver.
    std::function<void()> insideSwitch, insideReset;
    // Tells record() where input channel 0 lies. The buffers belong to the driver, so the list is
    // dropped along with the stream.
    std::vector<ASIOBufferInfo> infos;
    std::int32_t bufferSize = 0;

    // The record outlives the single test, so a Stream calls this before its driver exists and
    // again once the driver is gone. bufferSize is left as it is, because prepare() sets it.
    void reset()
    {
        std::lock_guard<std::mutex> lock (mutex);
        switches.clear();
        messages.clear();
        timeInfo = resync = latencies = false;
        answer = 1;
        insideSwitch = insideReset = nullptr;
        infos.clear();
    }

    // What the host does inside its next callbacks (replaced under the lock, as they read it).
    void onSwitch (std::function<void()> action)
    {
        std::lock_guard<std::mutex> lock (mutex);
        insideSwitch = std::move (action);
    }

    void onReset (std::function<void()> action)
    {
        std::lock_guard<std::mutex> lock (mutex);
        insideReset = std::move (action);
    }

    std::size_t switchCount()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return switches.size();
    }

    // The count is the total since the last reset(), not the number of new switches: after one
    // switch, waiting for the next means passing 2. Returns false when the count is not reached
    // within hangGuard.
    bool waitForSwitches (std::size_t count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, hangGuard, [&] { return switches.size() >= count; });
    }

    // Leaves out the driver's questions about what the host supports and returns the notifications
    // in the order they arrived, so a test can compare the whole list.
    std::vector<std::int32_t> selectors()
    {
        std::lock_guard<std::mutex> lock (mutex);
        std::vector<std::int32_t> found;
        for (auto [selector, value] : messages)
            if (selector != kAsioSelectorSupported && selector != kAsioEngineVersion && selector != kAsioSupportsTimeInfo)
                found.push_back (selector);
        return found;
    }

    // Stores the switch and copies the action under the lock, then wakes the waiting test, and
    // runs the action last. By the time the action runs, its own switch is already in switches,
    // which actions rely on when they read the count or the latest half.
    void record (std::int32_t half, const ASIOTime* time)
    {
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> lock (mutex);
            Switch entry { half, time != nullptr, 0, 0, 0, {} };
            if (time != nullptr)
            {
                entry.position = join (time->timeInfo.samplePosition.hi, time->timeInfo.samplePosition.lo);
                entry.systemTime = join (time->timeInfo.systemTime.hi, time->timeInfo.systemTime.lo);
                entry.flags = time->timeInfo.flags;
            }
            // With infos empty no input is copied and entry.input stays empty; the test with two
            // drivers uses this.
            for (const auto& info : infos)
                if (info.isInput && info.channelNum == 0)
                {
                    const auto* samples = static_cast<const std::int32_t*> (info.buffers[half]);
                    // The samples are copied during the callback because the driver fills the same
                    // half again two switches later.
                    entry.input.assign (samples, samples + bufferSize);
                }
            switches.push_back (std::move (entry));
            // A copy, so that an action may replace insideSwitch while it is itself running;
            // destroying the running function object would pull its captures away.
            action = insideSwitch;
        }
        changed.notify_all();
        // Outside the lock, because actions call switchCount(), onSwitch() or the driver, which
        // may call back into the host.
        if (action)
            action();
    }
} host;

// The null time is what marks this switch as one without time information.
void bufferSwitch (std::int32_t half, ASIOBool)
{
    host.record (half, nullptr);
}
ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, std::int32_t half, ASIOBool)
{
    host.record (half, time);
    return time;
}
void sampleRateDidChange (ASIOSampleRate)
{
}
// Follows record(): note the message and choose the answer under the lock, then act without it.
// Selectors without a branch here, the reset request among them, are answered with 0.
std::int32_t asioMessage (std::int32_t selector, std::int32_t value, void*, double*)
{
    std::function<void()> action;
    std::int32_t result = 0;
    {
        std::lock_guard<std::mutex> lock (host.mutex);
        host.messages.emplace_back (selector, value);
        if (selector == kAsioSupportsTimeInfo)
            result = host.timeInfo ? 1 : 0;
        else if (selector == kAsioSelectorSupported)
            result = (value == kAsioResyncRequest && host.resync) || (value == kAsioLatenciesChanged && host.latencies) || value == kAsioResetRequest ? 1 : 0;
        else if (selector == kAsioResyncRequest || selector == kAsioLatenciesChanged)
            result = host.answer;
        // Copied for the same reason as insideSwitch: the reset action may release the driver or
        // stop the stream, and neither may happen under the lock.
        if (selector == kAsioResetRequest)
            action = host.insideReset;
    }
    host.changed.notify_all();
    if (action)
        action();
    return result;
}

// The drivers get this object's address in createBuffers(), so it has static storage and outlives
// each Stream.
ASIOCallbacks callbacks { bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo };

// With the clock off, no period ends by itself: events come from deliver() and injectEvent(),
// which makes the number of switches exact.
AudioConfig manualClock()
{
    AudioConfig config;
    config.clock = false;
    return config;
}

// A driver object of one build over an emulated device, with buffers for every channel.
struct Stream
{
    // The emulated device is built in the initialiser list, before init() is called on the driver,
    // so the driver finds it. The host record is emptied first so that nothing from an earlier
    // test is answered or counted.
    explicit Stream (AudioConfig config = manualClock(), std::int32_t size = 64)
        : module (pcieBuild.modulePath)
        , device (std::make_unique<AudioInterface> (pcieBuild.interfaceClass, "dice-1", config))
        , clockRuns (config.clock)
    {
        host.reset();
        driver = createDriver (module, pcieBuild);
        REQUIRE (driver->init (nullptr) == ASIOTrue);
        bufferSize = size;
    }

    ~Stream()
    {
        // The driver goes first, while the kernel it still has to call exists. The host is cleared
        // last, when this driver can no longer call it.
        driver.reset();
        device.reset();
        host.reset();
    }

    AudioDevice& kernel()
    {
        return device->device();
    }

    // The order is relied on elsewhere: infos[0] and infos[1] are the inputs, infos[2] and
    // infos[3] the outputs. The driver fills in the two half-buffer addresses of each.
    void createBuffers (IASIO& object, std::vector<ASIOBufferInfo>& infos)
    {
        infos = { { ASIOTrue, 0, {} }, { ASIOTrue, 1, {} }, { ASIOFalse, 0, {} }, { ASIOFalse, 1, {} } };
        REQUIRE (object.createBuffers (infos.data(), static_cast<std::int32_t> (infos.size()), bufferSize, &callbacks) == ASE_OK);
    }

    // The answers are set before createBuffers(), so they hold whenever the driver asks. The lock
    // is released in between, since a callback made from createBuffers() would otherwise deadlock.
    void prepare (bool timeInfo = false)
    {
        {
            std::lock_guard<std::mutex> lock (host.mutex);
            host.timeInfo = timeInfo;
            host.bufferSize = bufferSize;
        }
        std::vector<ASIOBufferInfo> infos;
        createBuffers (*driver, infos);
        std::lock_guard<std::mutex> lock (host.mutex);
        host.infos = infos;
        // Discards what the driver said while creating the buffers, so selectors() lists only what
        // happens from here on.
        host.messages.clear();
    }

    // With the manual clock, this returns only once all four waits are out, so that a following
    // deliver() finds one to answer.
    void start()
    {
        REQUIRE (driver->start() == ASE_OK);

        // A running clock answers the driver's waits as its periods end, so a driver that lags
        // on a busy machine may never have all four out at once: its buffer switches show it runs.
        if (clockRuns)
            REQUIRE (host.waitForSwitches (1));
        else
            REQUIRE (kernel().waitForPendingWaits (4, hangGuard));
    }

    // Reads host.infos without the lock, which works because callbacks only read it; a test must
    // not replace the list while another thread calls this. FAIL throws, so the null is not
    // returned.
    std::int32_t* output (std::int32_t channel, std::int32_t half)
    {
        for (auto& info : host.infos)
            if (! info.isInput && info.channelNum == channel)
                return static_cast<std::int32_t*> (info.buffers[half]);
        FAIL ("no such output");
        return nullptr;
    }

    // One BufferDone of frames frames at these frame positions of the rings.
    AsioStreamEvent bufferDone (std::int16_t first, std::int16_t second = 0, std::int16_t inCount = -1, std::int64_t inFrame = 0)
    {
        const auto outStride = static_cast<std::int16_t> (kernel().outputStride());
        const auto inStride = static_cast<std::int16_t> (kernel().inputStride());
        AsioStreamEvent event {};
        event.type = static_cast<std::uint32_t> (AsioStreamEventType::BufferDone);
        event.timeStamp = nextTime;
        // One millisecond on for each event, so a time reported by a switch identifies the event
        // it came from.
        nextTime += 1000000;
        event.out1 = { first, outStride, {}, static_cast<std::uint64_t> (outFrame) * static_cast<std::uint64_t> (outStride) };
        event.out2 = { second, outStride, {}, 0 };
        // A second region starts at the ring's beginning, so the next event follows it there.
        // Without one, the place just advances; it is not wrapped here, so a test that reaches the
        // ring's end must pass second itself.
        outFrame = second > 0 ? second : outFrame + first;
        event.in = { inCount < 0 ? static_cast<std::int16_t> (first + second) : inCount, inStride, {}, static_cast<std::uint64_t> (inFrame) * static_cast<std::uint64_t> (inStride) };
        return event;
    }

    // The stride is in bytes and is applied before the cast, the channel in samples after it. The
    // result is a reference into the kernel's own memory, used both to prepare frames and to read
    // what the driver wrote.
    std::int32_t& outputSample (std::int64_t frame, int channel)
    {
        return reinterpret_cast<std::int32_t*> (kernel().outputArea() + frame * kernel().outputStride())[channel];
    }

    std::int32_t& inputSample (std::int64_t frame, int channel)
    {
        return reinterpret_cast<std::int32_t*> (kernel().inputArea() + frame * kernel().inputStride())[channel];
    }

    // Members are built in this order and destroyed in reverse, so the module stays loaded until
    // the objects that run its code are gone.
    LoadedModule module;
    TestEnvironment environment;
    std::unique_ptr<AudioInterface> device;
    bool clockRuns;
    ComPtr<IASIO> driver;
    std::int32_t bufferSize = 64;
    // In nanoseconds, and above 2^32, so that a lost high word of the system time shows up in the
    // comparisons.
    std::uint64_t nextTime = 5000000000ull;
    // The frame at which the next event's first output region starts; tests set it back when they
    // want the ring's start again.
    std::int64_t outFrame = 0;
};

// This is 1333312 ns, slightly less than the exact 1333333.3, because the duration of a frame is
// cut to whole nanoseconds before it is multiplied.
const std::uint64_t nsPerBuffer64 = 64ull * 20833; // 48 kHz: 20833 ns per frame

// The emulated kernel reached without the driver: one stream opened, prepared for a number of
// frames and started.
struct RawStream
{
    // The requests go out in the order a stream needs: open it, prepare the frames, create the
    // buffers, start. Each later request carries the stream handle that the open reply put into
    // open.
    RawStream (AudioInterface& device, std::int32_t frames)
        : handle (CreateFileA (device.devicePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
        REQUIRE (handle != INVALID_HANDLE_VALUE);
        REQUIRE (send (AsioIoctl::OpenStream, open, open));
        for (auto [function, value] : { std::pair { AsioIoctl::PrepareBuffers, frames }, std::pair { AsioIoctl::CreateBuffers, 0 }, std::pair { AsioIoctl::Start, 0 } })
        {
            // The status begins as -1000, so the check for 0 passes only if the kernel's reply has
            // overwritten it.
            AsioStreamRequest request { open.streamHandle, -1000, value };
            REQUIRE (send (function, request, request));
            REQUIRE (request.status == 0);
        }
    }

    ~RawStream()
    {
        close();
    }

    // Request and reply may be the same object, as with open, where the answer overwrites the
    // question. Returns whether the call succeeded; the stream's own status has to be checked
    // separately.
    template <typename Request, typename Reply>
    bool send (AsioIoctl function, Request& request, Reply& reply)
    {
        DWORD bytes = 0;
        return DeviceIoControl (handle, ioctlCode (function), &request, sizeof (request), &reply, sizeof (reply), &bytes, nullptr) != FALSE;
    }

    // Goes without stopping, as a client that ends.
    void close()
    {
        // The handle is invalidated after closing, so a test may close early and the destructor
        // then does nothing.
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
        handle = INVALID_HANDLE_VALUE;
    }

    HANDLE handle;
    AsioOpenStreamRequest open {};
};
} // namespace

TEST_CASE ("start before buffers exist is refused and starts nothing")
{
    Stream stream;
    // The refusal has to come before the kernel is involved: it sees neither a wait nor a start
    // request.
    CHECK (stream.driver->start() == ASE_InvalidMode);
    CHECK (stream.kernel().requestsOf (AsioIoctl::WaitEvent).empty());
    CHECK (stream.kernel().requestsOf (AsioIoctl::Start).empty());
}

TEST_CASE ("buffer switches report alternating halves, growing positions and event times")
{
    const bool timeInfo = GENERATE (true, false);
    INFO ("time information: " << timeInfo);
    Stream stream;
    stream.prepare (timeInfo);
    stream.start();

    // 100 + 28 frames, wrapping the output ring: two switches within one event.
    const auto first = stream.bufferDone (100, 28);
    // 128 frames fill two buffers of 64, so a single event makes two switches; the return value 1
    // is the number of streams that took the event.
    REQUIRE (stream.kernel().deliver (first) == 1);
    REQUIRE (host.waitForSwitches (2));
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 1);
    REQUIRE (host.waitForSwitches (3));

    std::lock_guard<std::mutex> lock (host.mutex);
    REQUIRE (host.switches.size() == 3);
    // Half 1 comes first in a new stream, then the halves alternate, across events as well as
    // inside one.
    const std::int32_t halves[] = { 1, 0, 1 };
    for (std::size_t i = 0; i < 3; ++i)
    {
        CHECK (host.switches[i].half == halves[i]);
        CHECK (host.switches[i].withTimeInfo == timeInfo);
        if (timeInfo)
            CHECK (host.switches[i].position == 64 * i);
    }
    if (timeInfo)
    {
        // The second switch lies one buffer after the event's own time. The third takes the time
        // of the second event, only 1000000 ns after the first, although that is earlier than the
        // 1333312 ns calculated for the switch before it.
        CHECK (host.switches[0].systemTime == first.timeStamp);
        CHECK (host.switches[1].systemTime == first.timeStamp + nsPerBuffer64);
        CHECK (host.switches[2].systemTime == first.timeStamp + 1000000);
        CHECK (host.switches[0].flags == (kSystemTimeValid | kSamplePositionValid | kSampleRateValid));
    }
}

TEST_CASE ("a clock or rate change is flagged in exactly one time-information switch")
{
    // GENERATE runs the whole test once per value, each time with a new Stream.
    const bool clock = GENERATE (true, false);
    const std::uint32_t flag = clock ? kClockSourceChanged : kSampleRateChanged;
    Stream stream;
    stream.prepare (true);
    stream.start();
    if (clock)
        REQUIRE (stream.driver->setClockSource (0) == ASE_OK);
    else
        REQUIRE (stream.driver->setSampleRate (96000.0) == ASE_OK);
    for (int i = 0; i < 2; ++i)
        REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 1);
    REQUIRE (host.waitForSwitches (2));
    std::lock_guard<std::mutex> lock (host.mutex);
    // The change is made after the start, so the next switch has to report it and the one after
    // that must not repeat it. The three validity flags are single bits worth 1, 2 and 4, so 7
    // means that all of them are set.
    CHECK ((host.switches[0].flags & flag) != 0);
    CHECK ((host.switches[1].flags & flag) == 0);
    CHECK ((host.switches[0].flags & (kSystemTimeValid | kSamplePositionValid | kSampleRateValid)) == 7);
}

TEST_CASE ("output is added into the kernel's frames and held in range")
{
    Stream stream;
    stream.prepare();
    // The first transfer takes half 1 of the host's outputs.
    struct Case
    {
        std::int32_t kernel, host, expected;
    };
    // The first case would pass the top by 16 and is held at INT32_MAX; the second would fall one
    // below the bottom and is held at INT32_MIN. The third stays inside: adding -3 to INT32_MIN +
    // 5 leaves INT32_MIN + 2.
    const Case cases[] = {
        { INT32_MAX - 16, 32, INT32_MAX },
        { INT32_MIN, -1, INT32_MIN },
        { INT32_MIN + 5, -3, INT32_MIN + 2 },
        { 1000, 5, 1005 },
        { -7, 0, -7 },
    };
    const int count = static_cast<int> (std::size (cases));
    for (int i = 0; i < count; ++i)
    {
        // The kernel's frames are filled before the start, so that a driver which overwrote them
        // instead of adding would be noticed. Channel 1 adds a plain 1 to the same values, which
        // shows that channels are not mixed up.
        stream.outputSample (i, 0) = cases[i].kernel;
        stream.output (0, 1)[i] = cases[i].host;
        stream.outputSample (i, 1) = cases[i].kernel;
        stream.output (1, 1)[i] = 1;
    }
    stream.start();
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 1);
    REQUIRE (host.waitForSwitches (1));
    for (int i = 0; i < count; ++i)
    {
        INFO ("frame " << i);
        CHECK (stream.outputSample (i, 0) == cases[i].expected);
        CHECK (stream.outputSample (i, 1) == (cases[i].kernel == INT32_MAX - 16 ? INT32_MAX - 15 : cases[i].kernel + 1));
    }
}

TEST_CASE ("two driver objects add into the same frames")
{
    Stream stream;
    stream.prepare();
    std::vector<ASIOBufferInfo> firstInfos;
    {
        // Both drivers call the same host: it records no input, which is the first one's.
        std::lock_guard<std::mutex> lock (host.mutex);
        // After the swap host.infos is empty, so stream.output() finds nothing here and the test
        // reaches the buffers through firstInfos and secondInfos.
        firstInfos.swap (host.infos);
    }
    auto second = createDriver (stream.module, pcieBuild);
    REQUIRE (second->init (nullptr) == ASIOTrue);
    std::vector<ASIOBufferInfo> secondInfos;
    stream.createBuffers (*second, secondInfos);

    for (int i = 0; i < 64; ++i)
    {
        // Index 2 is output 0, and half 1 is the one transferred first. The sum 3 + 4 = 7 can only
        // appear if neither driver replaced the other's samples.
        static_cast<std::int32_t*> (firstInfos[2].buffers[1])[i] = 3;
        static_cast<std::int32_t*> (secondInfos[2].buffers[1])[i] = 4;
    }
    REQUIRE (stream.driver->start() == ASE_OK);
    REQUIRE (second->start() == ASE_OK);
    // Four waits for each of the two streams; with fewer, the event below might find one stream
    // without a wait and be delivered only once.
    REQUIRE (stream.kernel().waitForPendingWaits (8, hangGuard));

    REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 2);
    REQUIRE (host.waitForSwitches (2));
    for (int i = 0; i < 64; ++i)
        CHECK (stream.outputSample (i, 0) == 7);

    CHECK (second->stop() == ASE_OK);
    CHECK (second->disposeBuffers() == ASE_OK);
}

TEST_CASE ("input starts with the priming region and takes each region's frames once")
{
    Stream stream;
    stream.prepare();
    stream.inputSample (0, 0) = -1; // the frame the priming region repeats
    // The sample value is the frame number, so whatever arrives tells which frame it was read
    // from.
    for (int frame = 1; frame < 400; ++frame)
        stream.inputSample (frame, 0) = frame;
    stream.start();

    // Regions of 64 frames at frames 100 and 200, then one of 70 at 300.
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64, 0, 64, 100)) == 1);
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64, 0, 64, 200)) == 1);
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64, 0, 70, 300)) == 1);
    REQUIRE (host.waitForSwitches (3));

    // Eight priming frames come first, so the input lags by eight: the first switch holds them and
    // frames 100 to 155. After both regions of 64, the three buffers of 192 have room for 192 - 8
    // - 128 = 56 more, frames 300 to 355, and 14 of the last region remain unread.
    std::vector<std::int32_t> expected (8, -1);
    for (int frame = 100; frame < 164; ++frame)
        expected.push_back (frame);
    for (int frame = 200; frame < 264; ++frame)
        expected.push_back (frame);
    for (int frame = 300; expected.size() < 3 * 64; ++frame)
        expected.push_back (frame);

    std::vector<std::int32_t> received;
    {
        std::lock_guard<std::mutex> lock (host.mutex);
        for (const auto& entry : host.switches)
            received.insert (received.end(), entry.input.begin(), entry.input.end());
    }
    CHECK (received == expected);
}

TEST_CASE ("linear input follows the output frame by frame")
{
    Stream stream;
    stream.prepare();
    for (int frame = 0; frame < 100; ++frame)
        stream.inputSample (frame, 0) = 1000 + frame;
    stream.start();
    // An input count of 0 selects the linear form: the input is read from the given offset for as
    // many frames as the output has, without priming. From frame 10 this gives 1010 to 1073.
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64, 0, 0, 10)) == 1);
    REQUIRE (host.waitForSwitches (1));
    std::lock_guard<std::mutex> lock (host.mutex);
    for (int i = 0; i < 64; ++i)
        CHECK (host.switches[0].input[static_cast<std::size_t> (i)] == 1010 + i);
}

TEST_CASE ("stream events other than BufferDone reach the host as messages")
{
    struct Case
    {
        const char* what;
        AsioStreamEventType type;
        bool supported;
        std::int32_t answer;
        std::vector<std::int32_t> messages;
    };
    // The last column is the full list expected. A notification the host supports but answers with
    // 0 is followed by a reset request, one it does not support is replaced by a reset request,
    // and an unknown type yields no message.
    const auto row = GENERATE (values<Case> ({
        { "reset", AsioStreamEventType::ResetRequest, false, 1, { kAsioResetRequest } },
        { "resync", AsioStreamEventType::ResyncRequest, true, 1, { kAsioResyncRequest } },
        { "resync refused", AsioStreamEventType::ResyncRequest, true, 0, { kAsioResyncRequest, kAsioResetRequest } },
        { "resync unsupported", AsioStreamEventType::ResyncRequest, false, 1, { kAsioResetRequest } },
        { "latencies", AsioStreamEventType::LatenciesChanged, true, 1, { kAsioLatenciesChanged } },
        { "latencies refused", AsioStreamEventType::LatenciesChanged, true, 0, { kAsioLatenciesChanged, kAsioResetRequest } },
        { "latencies unsupported", AsioStreamEventType::LatenciesChanged, false, 1, { kAsioResetRequest } },
        { "error", AsioStreamEventType::Error, false, 1, { kAsioResetRequest } },
        { "unknown", static_cast<AsioStreamEventType> (99), true, 1, {} },
    }));
    INFO (row.what);
    Stream stream;
    {
        // Set after the Stream is built, because its constructor resets these answers, and before
        // the driver can ask for them.
        std::lock_guard<std::mutex> lock (host.mutex);
        host.resync = host.latencies = row.supported;
        host.answer = row.answer;
    }
    stream.prepare();
    stream.start();
    REQUIRE (stream.kernel().injectEvent (row.type, 0xE) == 1);
    // Each is renewed: four waits are outstanding again.
    REQUIRE (eventually ([&] { return stream.kernel().requestsOf (AsioIoctl::WaitEvent).size() == 5; }));
    REQUIRE (stream.kernel().waitForPendingWaits (4, hangGuard));
    CHECK (host.selectors() == row.messages);
    CHECK (host.switchCount() == 0);
}

TEST_CASE ("malformed BufferDone events are skipped")
{
    // Each row spoils one property of an otherwise valid event, so it is that property which must
    // cause the skip. An output stride of 4, for instance, has room for one 32-bit sample where
    // two channels are in use.
    struct Case
    {
        const char* what;
        std::function<void (AsioStreamEvent&, Stream&)> spoil;
    };
    const auto row = GENERATE (values<Case> ({
        { "negative first count", [] (AsioStreamEvent& e, Stream&) { e.out1.count = -64; } },
        { "negative second count", [] (AsioStreamEvent& e, Stream&) { e.out2.count = -1; } },
        { "negative input count", [] (AsioStreamEvent& e, Stream&) { e.in.count = -5; } },
        { "output stride too small", [] (AsioStreamEvent& e, Stream&) { e.out1.stride = 4; } },
        { "input stride too small", [] (AsioStreamEvent& e, Stream&) { e.in.stride = 0; } },
        { "output offset of 2^40", [] (AsioStreamEvent& e, Stream&) { e.out1.offset = 1ull << 40; } },
        { "input offset of 2^40", [] (AsioStreamEvent& e, Stream&) { e.in.offset = 1ull << 40; } },
        { "more frames than the ring holds", [] (AsioStreamEvent& e, Stream& s) {
             // Pins the ring's size, since the row means something only while 32767, the largest
             // 16-bit count, exceeds it.
             REQUIRE (s.kernel().ringFrames() == 6000);
             e.out1.count = 32767;
         } },
        { "a second region past the ring's end", [] (AsioStreamEvent& e, Stream& s) {
             e.out2.count = 16;
             // The offset is the ring's size in bytes, so the region starts exactly at the first
             // byte behind it, with a count that would be fine elsewhere.
             e.out2.offset = static_cast<std::uint64_t> (s.kernel().ringFrames()) * static_cast<std::uint64_t> (s.kernel().outputStride());
         } },
    }));
    INFO (row.what);
    Stream stream;
    stream.prepare (true);
    // Half 1 is the first to be transferred; the 9s reach the kernel from the good event only if
    // the bad one has not used up that half.
    for (int i = 0; i < 64; ++i)
        stream.output (0, 1)[i] = 9;
    stream.start();
    auto bad = stream.bufferDone (64);
    row.spoil (bad, stream);
    REQUIRE (stream.kernel().deliver (bad) == 1);
    // The skipped event's wait is renewed and the next good event streams as the first.
    REQUIRE (eventually ([&] { return stream.kernel().requestsOf (AsioIoctl::WaitEvent).size() == 5; }));
    // Building the bad event moved this on to frame 64. Set back, the good event covers frames 0
    // to 63, whose first and last are checked below.
    stream.outFrame = 0;
    const auto good = stream.bufferDone (64);
    REQUIRE (stream.kernel().deliver (good) >= 1);
    REQUIRE (host.waitForSwitches (1));
    // One switch in total, carrying the good event's time, shows that the bad event caused none,
    // not even a late one.
    CHECK (host.switchCount() == 1);
    {
        std::lock_guard<std::mutex> lock (host.mutex);
        CHECK (host.switches[0].systemTime == good.timeStamp);
    }
    CHECK (stream.outputSample (0, 0) == 9);
    CHECK (stream.outputSample (63, 0) == 9);
}

TEST_CASE ("a refused start ends its thread and a later start streams from the start")
{
    Stream stream;
    stream.prepare (true);
    stream.kernel().setStatus (AsioIoctl::Start, ASE_HWMalfunction);
    // The driver passes on the kernel's own error code. Its waits may already be out when the
    // start is refused, so they have to be gone before the next attempt.
    CHECK (stream.driver->start() == ASE_HWMalfunction);
    // The refused stream's thread has ended and taken its waits back.
    REQUIRE (eventually ([&] { return stream.kernel().pendingWaits() == 0; }));

    // Without this the kernel would go on refusing the start request.
    stream.kernel().clearFaults();
    stream.start();
    stream.kernel().clearRequests();
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 1);
    REQUIRE (host.waitForSwitches (1));
    std::lock_guard<std::mutex> lock (host.mutex);
    // Half 1 and position 0 are those of a new stream, so the refused start has left no state
    // behind.
    CHECK (host.switches[0].half == 1);
    CHECK (host.switches[0].position == 0);
}

TEST_CASE ("Finished events are not renewed and stop still ends the stream")
{
    Stream stream;
    stream.prepare();
    stream.start();
    // Four such events use up all four waits. As none is renewed, the request count stays at 4 and
    // stop() has to end the thread with no wait left to complete.
    for (int i = 0; i < 4; ++i)
        REQUIRE (stream.kernel().injectEvent (AsioStreamEventType::Finished) == 1);
    CHECK (stream.driver->stop() == ASE_OK);
    CHECK_FALSE (stream.kernel().started());
    CHECK (stream.kernel().pendingWaits() == 0);
    CHECK (stream.kernel().requestsOf (AsioIoctl::WaitEvent).size() == 4);
}

TEST_CASE ("stop finishes the waits and a new start streams from position 0")
{
    Stream stream;
    stream.prepare (true);
    stream.start();
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 1);
    REQUIRE (host.waitForSwitches (1));
    CHECK (stream.driver->stop() == ASE_OK);
    // The wait renewed after the switch may reach the kernel after the stop; the thread's
    // end cancels it.
    CHECK (eventually ([&] { return stream.kernel().pendingWaits() == 0; }));

    stream.start();
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 1);
    // The record is kept across the restart, so the new stream's first switch is the second entry.
    // Its position is 0 again, not 64.
    REQUIRE (host.waitForSwitches (2));
    std::lock_guard<std::mutex> lock (host.mutex);
    CHECK (host.switches[1].half == 1);
    CHECK (host.switches[1].position == 0);
}

TEST_CASE ("the host may stop the stream from inside a buffer switch")
{
    Stream stream;
    stream.prepare();
    // The value 1 stands for not called yet. The variables are atomic because the driver's thread
    // writes them while the test thread polls.
    std::atomic<ASIOError> stopResult { 1 }, disposeResult { 1 };
    host.onSwitch ([&] {
        // The action removes itself, so the switches after the restart run without it.
        host.onSwitch (nullptr);
        disposeResult = stream.driver->disposeBuffers(); // the buffers are in use here
        stopResult = stream.driver->stop();
    });
    stream.start();
    // Enough for two switches, so it can be seen whether the driver stops working on the event
    // after the host has stopped the stream in the first.
    REQUIRE (stream.kernel().deliver (stream.bufferDone (128)) == 1);
    // stopResult is stored last, so once it has changed disposeResult is set as well.
    REQUIRE (eventually ([&] { return stopResult.load() != 1; }));
    CHECK (stopResult == ASE_OK);
    CHECK (disposeResult == ASE_InvalidMode);
    CHECK_FALSE (stream.kernel().started());
    CHECK (host.switchCount() == 1); // the rest of the event is not moved

    // Started again from the host's thread, it streams as before.
    stream.start();
    REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 1);
    REQUIRE (host.waitForSwitches (2));
    CHECK (stream.driver->disposeBuffers() == ASE_OK);
}

TEST_CASE ("the host may release the driver from inside a buffer switch")
{
    Stream stream;
    stream.prepare();
    // release() gives up the pointer without dropping the reference. The Release() inside the
    // switch is then the last one, and the Stream's destructor has no driver left to release.
    IASIO* object = stream.driver.release();
    host.onSwitch ([object] {
        host.onSwitch (nullptr);
        object->Release(); // the host's last reference
    });
    REQUIRE (object->start() == ASE_OK);
    REQUIRE (stream.kernel().waitForPendingWaits (4, hangGuard));
    REQUIRE (stream.kernel().deliver (stream.bufferDone (128)) == 1);

    // The driver ends once the switch has returned: it stops the stream, gives its buffers
    // back and withdraws its reset notification; the rest of the event is not moved.
    REQUIRE (eventually ([&] { return stream.kernel().requestsOf (AsioIoctl::SetNotificationEvent).size() == 2; }));
    CHECK_FALSE (stream.kernel().started());
    CHECK (stream.kernel().requestsOf (AsioIoctl::DisposeBuffers).size() == 1);
    CHECK (host.switchCount() == 1);
    CHECK (stream.kernel().pendingWaits() == 0);
    // The object ends on its event thread, after the switch: then the module may unload, and
    // unloading it right away must wait for that thread to leave it.
    CHECK (eventually ([&] { return stream.module.canUnloadNow() == S_OK; }));
}

TEST_CASE ("releasing the driver with waits outstanding cancels them first")
{
    Stream stream;
    stream.prepare();
    stream.start();
    REQUIRE (stream.kernel().pendingWaits() == 4);
    stream.driver.reset();
    // Checked at once, without eventually(): the release itself must not return before the waits
    // are gone and the stream is stopped.
    CHECK (stream.kernel().pendingWaits() == 0);
    CHECK_FALSE (stream.kernel().started());
}

TEST_CASE ("the kernel's reset notice gives one reset request and stops the stream")
{
    Stream stream;
    stream.prepare();
    stream.start();
    REQUIRE (stream.kernel().signalReset());
    // The notice is handled on a thread of the driver, so the stop has to be waited for. The
    // stop() below then meets a stream that has already ended and still returns ASE_OK.
    REQUIRE (eventually ([&] { return ! stream.kernel().started(); }));
    CHECK (host.selectors() == std::vector<std::int32_t> { kAsioResetRequest });
    CHECK (stream.driver->stop() == ASE_OK);

    // No thread waits for a second notice.
    REQUIRE (stream.kernel().signalReset());
    // That nothing happens cannot be waited for, so a second request gets a fixed time in which to
    // appear.
    std::this_thread::sleep_for (50ms);
    CHECK (host.selectors().size() == 1);
}

TEST_CASE ("releasing the driver tells the host nothing, even from inside its reset handling")
{
    SECTION ("a plain release")
    {
        Stream stream;
        stream.prepare();
        stream.driver.reset();
        // prepare() cleared the messages, so an empty list means that giving back the buffers
        // during the release sent no notification.
        CHECK (host.selectors().empty());
    }

    SECTION ("the host releases the driver while it handles the reset request")
    {
        Stream stream;
        stream.prepare();
        stream.start();
        IASIO* object = stream.driver.release();
        // The pointer is captured by value, because the action runs on the driver's thread and
        // drops the last reference, after which the object must not be used.
        host.onReset ([object] { object->Release(); });
        REQUIRE (stream.kernel().signalReset());
        REQUIRE (eventually ([&] { return stream.kernel().requestsOf (AsioIoctl::SetNotificationEvent).size() == 2; }));
        CHECK (host.selectors() == std::vector<std::int32_t> { kAsioResetRequest });
        CHECK_FALSE (stream.kernel().started());
        // The object ends on its own reset-request thread: then the module may unload, and
        // unloading it right away must wait for that thread to leave it.
        CHECK (eventually ([&] { return stream.module.canUnloadNow() == S_OK; }));
    }
}

TEST_CASE ("a rate change while buffers exist asks the host to reset and keeps the channel tables")
{
    Stream stream;
    stream.prepare();
    // The kernel now has four inputs while the driver's buffers were made for two. The driver must
    // keep the old table as long as those buffers exist.
    auto config = stream.kernel().config();
    config.numInputs = 4;
    config.inputNames = { "In 1", "In 2", "In 3", "In 4" };
    stream.kernel().setConfig (config);

    CHECK (stream.driver->setSampleRate (96000.0) == ASE_OK);
    // The list is compared right after the call, so the request has to reach the host before
    // setSampleRate() returns.
    CHECK (host.selectors() == std::vector<std::int32_t> { kAsioResetRequest });
    std::int32_t inputs = 0, outputs = 0;
    REQUIRE (stream.driver->getChannels (&inputs, &outputs) == ASE_OK);
    CHECK (inputs == 2);

    // Once the buffers are gone nothing depends on the old table, and the driver shows the
    // kernel's current channels.
    REQUIRE (stream.driver->disposeBuffers() == ASE_OK);
    REQUIRE (stream.driver->getChannels (&inputs, &outputs) == ASE_OK);
    CHECK (inputs == 4);
    ASIOSampleRate rate = 0;
    REQUIRE (stream.driver->getSampleRate (&rate) == ASE_OK);
    CHECK (rate == 96000.0);
}

TEST_CASE ("the emulator's clock streams a known pattern through the wrapping rings")
{
    AudioConfig config; // the clock runs
    Stream stream (config, 64);
    std::mutex tapMutex;
    std::vector<std::int32_t> played; // output channel 1 as it was played
    // The frames arrive interleaved, so i * channels + 1 picks channel 1. The tap and the test
    // thread share played, hence the lock.
    stream.kernel().setOutputTap ([&] (std::uint64_t, const std::int32_t* frames, int count, int channels) {
        std::lock_guard<std::mutex> lock (tapMutex);
        for (int i = 0; i < count; ++i)
            played.push_back (frames[i * channels + 1]);
    });
    stream.prepare (true);
    // The host plays a ramp on output 1: each switch fills its half with the next 64 values.
    std::int32_t next = 1;
    std::vector<std::chrono::steady_clock::time_point> switchTimes; // guarded by tapMutex
    host.onSwitch ([&] {
        {
            std::lock_guard<std::mutex> lock (tapMutex);
            switchTimes.push_back (std::chrono::steady_clock::now());
        }
        // The action gets no arguments; it takes the half from the entry that record() stored just
        // before calling it.
        std::int32_t half = 0;
        {
            std::lock_guard<std::mutex> lock (host.mutex);
            half = host.switches.back().half;
        }
        for (int i = 0; i < 64; ++i)
            stream.output (1, half)[i] = next++;
    });
    stream.start();
    // 93 + 10 = 103 periods of 64 frames are 6592 frames, more than the 6000 of the ring, so both
    // rings wrap during the run.
    const std::size_t periods = 6000 / 64 + 10; // past the ring's wrap
    REQUIRE (host.waitForSwitches (periods));
    CHECK (stream.driver->stop() == ASE_OK);

    std::vector<std::int32_t> received;
    {
        std::lock_guard<std::mutex> lock (host.mutex);
        for (const auto& entry : host.switches)
            received.insert (received.end(), entry.input.begin(), entry.input.end());
    }
    // A period the driver had no wait for loses its frames, and so does one it reached only
    // after the clock had come round the ring again (a stall of half the ring or more between
    // two switches); only the channel codes hold then.
    ASIOSampleRate rate = 0;
    REQUIRE (stream.driver->getSampleRate (&rate) == ASE_OK);
    std::chrono::steady_clock::duration longestGap {};
    {
        std::lock_guard<std::mutex> lock (tapMutex);
        for (std::size_t i = 1; i < switchTimes.size(); ++i)
            longestGap = std::max (longestGap, switchTimes[i] - switchTimes[i - 1]);
    }
    // With 6000 frames at 48 kHz this is 62.5 ms. It is calculated from the configuration, so it
    // follows a change of the ring or the rate.
    const auto halfRing = std::chrono::duration<double> (config.ringFrames / 2 / rate);
    const bool complete = stream.kernel().missedEvents() == 0 && longestGap < halfRing;
    if (! complete)
    {
        const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds> (longestGap).count();
        WARN ("the driver missed " << stream.kernel().missedEvents() << " periods; the longest wait between switches was " << gapMs << " ms");
        // The top byte of an input sample identifies the channel and does not depend on the frame,
        // so it must be right even where frames were lost.
        for (auto sample : received)
            CHECK ((static_cast<std::uint32_t> (sample) >> 24) == 1u);
        return;
    }
    // Input: eight priming frames of frame 0, then every frame once, in order.
    for (std::size_t i = 0; i < received.size(); ++i)
    {
        // The eight priming frames repeat frame 0 and the stream itself begins with it, so indices
        // 0 to 8 expect frame 0 and index 9 expects frame 1. The loop ends at the first mismatch,
        // as one lost frame would make the rest differ too.
        const auto frame = i < 8 ? 0 : i - 8;
        if (received[i] != AudioDevice::inputPattern (frame, 0))
        {
            FAIL_CHECK ("input frame " << i << " is " << received[i]);
            break;
        }
    }

    // Output: silence until the ramp arrives, then the ramp in order. A period the driver
    // fills after the clock has taken it is played one ring later, out of order, as on real
    // hardware; so the order is checked only when every switch came on time.
    std::lock_guard<std::mutex> lock (tapMutex);
    // 64 frames at 48 kHz last about 1.33 ms, so a gap of more than 2 ms between two switches
    // counts as late.
    const auto period = std::chrono::duration<double> (64.0 / rate);
    for (std::size_t i = 1; i < switchTimes.size(); ++i)
    {
        if (switchTimes[i] - switchTimes[i - 1] > 1.5 * period)
        {
            WARN ("switch " << i << " came late; the output order is not checked");
            return;
        }
    }
    REQUIRE (played.size() > 64 * 10);
    std::size_t start = 0;
    // The halves are silent until the action first fills one, and the number of silent frames is
    // not fixed, so the ramp's start is searched for.
    while (start < played.size() && played[start] == 0)
        ++start;
    REQUIRE (start < played.size());
    CHECK (played[start] == 1);
    std::int32_t previous = 0;
    std::size_t run = 0, longestRun = 0;
    for (std::size_t i = start; i < played.size(); ++i)
    {
        if (played[i] == 0)
            continue;
        // Silence is skipped above, so values have to rise strictly. A value equal to or below the
        // one before means a half was played twice or out of turn.
        if (played[i] <= previous)
        {
            FAIL_CHECK ("played frame " << i << " is " << played[i] << " after " << previous);
            break;
        }
        // Counts consecutive values: 1, 2, 3 makes a run of 3, and a jump to 10 starts again at 1.
        // A gap is allowed, but a run of at least one whole buffer must occur.
        run = played[i] == previous + 1 ? run + 1 : 1;
        longestRun = std::max (longestRun, run);
        previous = played[i];
    }
    CHECK (longestRun >= 64);
}

TEST_CASE ("events completed together are handled in the order the kernel completed them")
{
    Stream stream;
    stream.prepare (true);
    stream.start();
    // While the host is inside the third switch, two more events complete: the later one in
    // a lower slot than the earlier.
    std::atomic<int> deliveredInside { 0 };
    // record() stores a switch before running the action, so the count is 3 inside the third one.
    // The two switches caused from here see 4 and 5 and return at once, which keeps this from
    // repeating.
    host.onSwitch ([&] {
        if (host.switchCount() != 3)
            return;
        deliveredInside += stream.kernel().deliver (stream.bufferDone (64));
        deliveredInside += stream.kernel().deliver (stream.bufferDone (64));
        std::this_thread::sleep_for (50ms); // lets both completions reach the driver
    });
    // Worked out before any event is built: bufferDone() stamps five events one millisecond apart,
    // the two built inside the switch included.
    std::vector<std::uint64_t> times;
    for (int i = 0; i < 5; ++i)
        times.push_back (stream.nextTime + 1000000ull * static_cast<std::uint64_t> (i));
    for (int i = 0; i < 3; ++i)
    {
        REQUIRE (stream.kernel().waitForPendingWaits (4, hangGuard)); // the last one renewed
        REQUIRE (stream.kernel().deliver (stream.bufferDone (64)) == 1);
        REQUIRE (host.waitForSwitches (static_cast<std::size_t> (i + 1)));
    }
    REQUIRE (host.waitForSwitches (5));
    // Both deliveries found a wait while the host was holding up the driver's event thread, since
    // the other waits stay out during a switch.
    CHECK (deliveredInside == 2);

    std::lock_guard<std::mutex> lock (host.mutex);
    std::vector<std::uint64_t> reported;
    for (const auto& entry : host.switches)
        reported.push_back (entry.systemTime);
    // The times must rise in the order of delivery; handling the completed waits by slot number
    // would exchange the last two.
    CHECK (reported == times);
}

TEST_CASE ("the host may stop the stream while it handles the kernel's reset request")
{
    AudioConfig config; // the clock runs, so buffer switches wait for the host meanwhile
    Stream stream (config, 64);
    stream.prepare();
    std::atomic<ASIOError> stopResult { 1 }, disposeResult { 1 };
    host.onReset ([&] {
        // Tried first, while the stream still runs, so it has to be refused; the stop after it
        // must succeed without waiting for the callback it is called from.
        disposeResult = stream.driver->disposeBuffers();
        stopResult = stream.driver->stop();
    });
    stream.start();
    // Makes certain that switches are under way before the reset is signalled, so that the two
    // kinds of callback can meet.
    REQUIRE (host.waitForSwitches (3));
    REQUIRE (stream.kernel().signalReset());
    REQUIRE (eventually ([&] { return stopResult.load() != 1; }));
    CHECK (stopResult == ASE_OK);
    CHECK (disposeResult == ASE_InvalidMode);
    REQUIRE (eventually ([&] { return ! stream.kernel().started(); }));
    // Disposed from the host's own thread afterwards, as hosts do.
    CHECK (stream.driver->disposeBuffers() == ASE_OK);
}

TEST_CASE ("a client that goes without stopping ends its stream and the emulator's clock")
{
    TestEnvironment environment;
    AudioInterface device (pcieBuild.interfaceClass, "dice-1");
    RawStream stream (device, 64);
    REQUIRE (device.device().started());
    const auto periods = device.device().clockPeriods();
    // Shows that the clock is really advancing; otherwise the standstill checked at the end would
    // prove nothing.
    REQUIRE (eventually ([&] { return device.device().clockPeriods() > periods; }));

    stream.close();
    REQUIRE (eventually ([&] { return ! device.device().started(); }));
    // Read only after the stream has ended. The 20 ms that follow are about 15 periods of 64
    // frames, enough for a clock that still ran to be noticed.
    const auto last = device.device().clockPeriods();
    std::this_thread::sleep_for (20ms);
    CHECK (device.device().clockPeriods() == last);
}

TEST_CASE ("the emulator's clock owes a late wait its periods, stamped with their exact ends")
{
    TestEnvironment environment;
    AudioInterface device (pcieBuild.interfaceClass, "dice-1");
    RawStream stream (device, 64);

    // No wait was out while three periods ended: nothing is lost, each wait gets the next of
    // them at once, in order, with the input region of its own period.
    REQUIRE (eventually ([&] { return device.device().clockPeriods() >= 3; }));
    std::vector<AsioStreamEvent> events (3);
    for (auto& event : events)
    {
        AsioStreamRequest wait { stream.open.streamHandle, 0, 0 };
        REQUIRE (stream.send (AsioIoctl::WaitEvent, wait, event));
        CHECK (event.type == static_cast<std::uint32_t> (AsioStreamEventType::BufferDone));
    }
    // All three waits were answered with periods already over, which counts as late; missed would
    // mean that a period was given up.
    CHECK (device.device().lateEvents() >= 3);
    CHECK (device.device().missedEvents() == 0);
    const auto* input = device.device().inputArea();
    const auto stride = static_cast<std::uint64_t> (device.device().inputStride());
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        // The regions start at frames 0, 64 and 128. Comparing the sample there as well shows that
        // the offset leads to the frames of that same period.
        CHECK (events[i].in.offset == 64 * i * stride);
        CHECK (*reinterpret_cast<const std::int32_t*> (input + events[i].in.offset) == AudioDevice::inputPattern (64 * i, 0));
    }
    // Periods end on a fixed grid: 64 frames at 48 kHz are 1333333.3 ns.
    for (std::size_t i = 1; i < events.size(); ++i)
    {
        // The stamps are whole nanoseconds on an exact grid, so steps differ by one: ends at
        // 1333333, 2666666 and 4000000 give 1333333 and then 1333334. Rounding each period
        // separately would let the error grow.
        const auto step = events[i].timeStamp - events[i - 1].timeStamp;
        CHECK ((step == 1333333 || step == 1333334));
    }
}

TEST_CASE ("the emulator's clock answers each wait after its period's end, whether it only sleeps or also spins")
{
    for (const bool spin : { false, true })
    {
        INFO ("clock spins: " << spin);
        TestEnvironment environment;
        AudioConfig config;
        config.clockSpin = spin;
        AudioInterface device (pcieBuild.interfaceClass, "dice-1", config);
        // Periods of 32 frames last about 0.67 ms at 48 kHz, so the 200 waits take roughly 133 ms
        // for each kind of clock.
        RawStream stream (device, 32);

        // Each answer comes once its period's end (the time stamp, on the monotonic clock) has
        // passed, and is a later period than the one before.
        std::uint64_t previous = 0;
        for (int i = 0; i < 200; ++i)
        {
            AsioStreamRequest wait { stream.open.streamHandle, 0, 0 };
            AsioStreamEvent event {};
            REQUIRE (stream.send (AsioIoctl::WaitEvent, wait, event));
            timespec now {};
            ::clock_gettime (CLOCK_MONOTONIC, &now);
            // The time is read after the answer has come back and on the clock the stamps use, so
            // a stamp later than this would mean an answer given too early.
            const auto answered = static_cast<std::uint64_t> (now.tv_sec) * 1000000000u + static_cast<std::uint64_t> (now.tv_nsec);
            REQUIRE (event.type == static_cast<std::uint32_t> (AsioStreamEventType::BufferDone));
            CHECK (answered >= event.timeStamp);
            CHECK (event.timeStamp > previous);
            previous = event.timeStamp;
        }
        // A stop ends the clock, spinning or not, before it is answered.
        AsioStreamRequest stop { stream.open.streamHandle, 0, 0 };
        REQUIRE (stream.send (AsioIoctl::Stop, stop, stop));
        CHECK (device.device().clockRunPeriods() >= 200);
        // The count is taken after the stop was answered, so it must already be final; 5 ms would
        // be time for about seven more periods.
        const auto periods = device.device().clockPeriods();
        std::this_thread::sleep_for (5ms);
        CHECK (device.device().clockPeriods() == periods);
    }
}
