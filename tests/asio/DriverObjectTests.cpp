// The driver object as a host drives it, against the emulated kernel audio interface.
#include "AsioTestSupport.h"

#include <platform/Registry.h>
#include <testing/Eventually.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

using namespace asio_test;
using emulator::audio::AudioConfig;
using emulator::audio::AudioInterface;
using testing::eventually;

namespace
{
// The host's side of the callbacks: plain functions, so the record is process-wide.
struct HostRecord
{
    // Taken by the callbacks that write the record; tests take it too before they read rateChanges
    // or messages.
    std::mutex mutex;
    std::vector<ASIOSampleRate> rateChanges;
    std::vector<std::pair<std::int32_t, std::int32_t>> messages; // selector, value
    bool supportsTimeInfo = false;

    // The record outlives each fixture, so the fixture's constructor calls this to keep one case's
    // callbacks out of the next.
    void clear()
    {
        std::lock_guard<std::mutex> lock (mutex);
        rateChanges.clear();
        messages.clear();
        supportsTimeInfo = false;
    }
} host;

void bufferSwitch (std::int32_t, ASIOBool)
{
}
void sampleRateDidChange (ASIOSampleRate rate)
{
    std::lock_guard<std::mutex> lock (host.mutex);
    host.rateChanges.push_back (rate);
}
// Records each question, then answers 1 in two cases: time info when the test has switched it on,
// and the query whether kAsioResyncRequest is supported. Other selectors get 0.
std::int32_t asioMessage (std::int32_t selector, std::int32_t value, void*, double*)
{
    std::lock_guard<std::mutex> lock (host.mutex);
    host.messages.emplace_back (selector, value);
    if (selector == kAsioSupportsTimeInfo)
        return host.supportsTimeInfo ? 1 : 0;
    return selector == kAsioSelectorSupported && value == kAsioResyncRequest ? 1 : 0;
}
ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, std::int32_t, ASIOBool)
{
    return time;
}

// Global, so the pointer handed to createBuffers stays valid for as long as a driver may call
// back.
ASIOCallbacks hostCallbacks { bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo };

// One build's module, its emulated device (unless absent) and a driver object.
struct DriverFixture
{
    // The device is made before the driver object, and environment, declared ahead of module, is
    // in place before the module loads.
    explicit DriverFixture (const DriverBuild& b, bool withDevice = true)
        : build (b)
        , module (b.modulePath)
    {
        host.clear();
        if (withDevice)
            device = std::make_unique<AudioInterface> (build.interfaceClass, "dice-1");
        driver = createDriver (module, build);
    }

    // The driver goes first, while its device still exists to receive the closing requests. The
    // module is unloaded later, as a member.
    ~DriverFixture()
    {
        driver.reset();
        device.reset();
    }

    // Only for fixtures with a device; without one the pointer is null.
    emulator::audio::AudioDevice& kernel()
    {
        return device->device();
    }

    // The buffer is zeroed first, so a driver that writes no text yields an empty string.
    std::string errorMessage()
    {
        char text[256] {};
        driver->getErrorMessage (text);
        return text;
    }

    // Puts the driver name in place of the single %s. Error codes are written out in the format,
    // so each expected text is fixed apart from the name.
    std::string text (const char* format)
    {
        char buffer[200] {};
        std::snprintf (buffer, sizeof (buffer), format, build.driverName);
        return buffer;
    }

    void initialise()
    {
        REQUIRE (driver->init (nullptr) == ASIOTrue);
    }

    // A reference, so the build description must outlive the fixture.
    const DriverBuild& build;
    TestEnvironment environment;
    LoadedModule module;
    std::unique_ptr<AudioInterface> device;
    ComPtr<IASIO> driver;
};

// Returns the newest request of one kind as a typed record. The size must match exactly before the
// bytes are copied, so a driver sending a record of another layout fails here instead of being
// misread.
template <typename Record>
Record lastRecord (const emulator::audio::AudioDevice& kernel, AsioIoctl function)
{
    const auto requests = kernel.requestsOf (function);
    REQUIRE_FALSE (requests.empty());
    Record record {};
    REQUIRE (requests.back().input.size() == sizeof (Record));
    std::memcpy (&record, requests.back().input.data(), sizeof (Record));
    return record;
}

// Makes a request list with null buffer pointers, so a test can tell whether createBuffers filled
// them.
std::vector<ASIOBufferInfo> bufferInfos (std::initializer_list<std::pair<bool, int>> channels)
{
    std::vector<ASIOBufferInfo> infos;
    for (auto [isInput, number] : channels)
        infos.push_back ({ isInput ? ASIOTrue : ASIOFalse, number, { nullptr, nullptr } });
    return infos;
}
} // namespace

TEST_CASE ("init reports each kind of failure with its text")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);

    struct Case
    {
        const char* what;
        std::function<void (AudioInterface&)> fault;
        const char* text;
    };
    // A failed request shows its system error, 31 being 0x1f. A refused stream shows the ASIO
    // error as unsigned hex: ASE_HWMalfunction is -999, or 0xfffffc19. An unanswered one gives
    // -1000, ASE_NotPresent, or 0xfffffc18. The busy device ends in 0xaa, which is ERROR_BUSY
    // (170).
    const Case cases[] = {
        { "version mismatch", [] (AudioInterface& d) { auto c = d.device().config(); c.version = 0x6013; d.device().setConfig (c); }, "Cannot open %s. Version mismatch.\n" },
        { "version request fails", [] (AudioInterface& d) { d.device().failRequest (AsioIoctl::GetVersion, 31); }, "Cannot open %s. Version mismatch.\n" },
        { "information request fails", [] (AudioInterface& d) { d.device().failRequest (AsioIoctl::GetInfo, 31); }, "Cannot obtain %s information. (Error code: 0x1f)\n" },
        { "stream open refused", [] (AudioInterface& d) { d.device().setStatus (AsioIoctl::OpenStream, ASE_HWMalfunction); }, "Cannot initialize %s. (Error code: 0xfffffc19)\n" },
        { "stream open unanswered", [] (AudioInterface& d) { d.device().leaveUnanswered (AsioIoctl::OpenStream); }, "Cannot initialize %s. (Error code: 0xfffffc18)\n" },
        { "stream open request fails", [] (AudioInterface& d) { d.device().failRequest (AsioIoctl::OpenStream, 31); }, "Cannot initialize %s. (Error code: 0x1f)\n" },
        { "device held by another client for good", [] (AudioInterface& d) { d.refuseOpens (-1); }, "Cannot open %s. (Error code: 0xaa)\n" },
    };
    for (const auto& c : cases)
    {
        INFO (c.what);
        // A new fixture for each case, so a fault set for one does not reach the next.
        DriverFixture fixture (build);
        c.fault (*fixture.device);
        CHECK (fixture.driver->init (nullptr) == ASIOFalse);
        CHECK (fixture.errorMessage() == fixture.text (c.text));
    }

    SECTION ("no device present")
    {
        // With nothing to open, the text carries 0x3, ERROR_PATH_NOT_FOUND, and the driver object
        // stays usable for the queries below.
        DriverFixture fixture (build, false);
        CHECK (fixture.driver->init (nullptr) == ASIOFalse);
        CHECK (fixture.errorMessage() == fixture.text ("Cannot open %s. (Error code: 0x3)\n"));
        std::int32_t inputs = 0, outputs = 0;
        CHECK (fixture.driver->getChannels (&inputs, &outputs) == ASE_NotPresent);
        // Without an open device nothing can be asked.
        std::int32_t sizes[4] {};
        CHECK (fixture.driver->getBufferSize (&sizes[0], &sizes[1], &sizes[2], &sizes[3]) == ASE_NotPresent);
        CHECK (fixture.driver->getLatencies (&inputs, &outputs) == ASE_NotPresent);
        CHECK (fixture.driver->canSampleRate (48000) == ASE_NotPresent);
    }

    SECTION ("busy for good: 61 attempts, then the open text")
    {
        DriverFixture fixture (build);
        // A count of -1 refuses without end, so the number of attempts is the driver's own limit:
        // one first try and 60 more.
        fixture.device->refuseOpens (-1);
        CHECK (fixture.driver->init (nullptr) == ASIOFalse);
        CHECK (fixture.device->openAttempts() == 61);
    }

    SECTION ("busy three times, then open")
    {
        DriverFixture fixture (build);
        fixture.device->refuseOpens (3);
        CHECK (fixture.driver->init (nullptr) == ASIOTrue);
        // Three refused attempts and the one that succeeds. The refusals leave no error text
        // behind.
        CHECK (fixture.device->openAttempts() == 4);
        CHECK (fixture.errorMessage().empty());
    }
}

TEST_CASE ("A request the kernel never answers fails at the exchange's deadline and is withdrawn")
{
    DriverFixture fixture (pcieBuild);
    // A held request stays pending in the kernel, so only the driver's own deadline can end the
    // call.
    fixture.device->device().holdRequests (AsioIoctl::GetInfo);
    CHECK (fixture.driver->init (nullptr) == ASIOFalse);
    CHECK (fixture.errorMessage() == fixture.text ("Cannot obtain %s information. (Error code: 0x5b4)\n")); // ERROR_TIMEOUT
    // Polled, because the cancellation may reach the emulated kernel a little after init has
    // returned.
    CHECK (eventually ([&] { return fixture.device->device().heldRequests() == 0; }));                      // cancelled

    fixture.device->device().holdRequests (AsioIoctl::GetInfo, false);
    // The same driver object is used again: a timeout must not leave it unable to open the device.
    CHECK (fixture.driver->init (nullptr) == ASIOTrue);
}

TEST_CASE ("After init the driver answers the host's queries from the kernel")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    DriverFixture fixture (build);

    fixture.initialise();
    // No private stream was asked for, so the flags are 0; the test that sets the flag through
    // future expects 1.
    CHECK (lastRecord<AsioOpenStreamRequest> (fixture.kernel(), AsioIoctl::OpenStream).openFlags == 0);
    // The notification must name the stream the kernel handed out and carry a real event; a zero
    // handle is how the driver withdraws it.
    const auto notification = lastRecord<AsioNotificationRequest> (fixture.kernel(), AsioIoctl::SetNotificationEvent);
    CHECK (notification.streamHandle == fixture.kernel().config().streamHandle);
    CHECK (notification.eventHandle != 0);

    char name[64] {};
    fixture.driver->getDriverName (name);
    CHECK (std::string (name) == build.driverName);
    // Compared as unsigned, since the value has its top bit set and is negative as a 32-bit signed
    // integer.
    CHECK (static_cast<std::uint32_t> (fixture.driver->getDriverVersion()) == 0x877D000Fu);

    std::int32_t inputs = 0, outputs = 0;
    CHECK (fixture.driver->getChannels (&inputs, &outputs) == ASE_OK);
    CHECK (inputs == 2);
    CHECK (outputs == 2);

    ASIOChannelInfo info {};
    // Channels count from 0 while the names count from 1, so channel 1 is "Analog In 2" and
    // channel 2 is already past the two inputs.
    info.channel = 1;
    info.isInput = ASIOTrue;
    REQUIRE (fixture.driver->getChannelInfo (&info) == ASE_OK);
    CHECK (std::string (info.name) == "Analog In 2");
    CHECK (info.type == ASIOSTInt32LSB);
    CHECK (info.isActive == ASIOFalse);
    info.channel = 2;
    CHECK (fixture.driver->getChannelInfo (&info) == ASE_InvalidParameter);

    std::int32_t inputLatency = 0, outputLatency = 0;
    CHECK (fixture.driver->getLatencies (&inputLatency, &outputLatency) == ASE_OK);
    CHECK (inputLatency == 64);
    CHECK (outputLatency == 96);

    ASIOSampleRate rate = 0;
    CHECK (fixture.driver->getSampleRate (&rate) == ASE_OK);
    CHECK (rate == 48000);
    CHECK (fixture.driver->getSampleRate (nullptr) == ASE_InvalidParameter);
    CHECK (fixture.driver->canSampleRate (96000) == ASE_OK);
    CHECK (fixture.driver->canSampleRate (32000) == ASE_NoClock);

    ASIOClockSource clocks[2] {};
    // Both input and output: the capacity of the array going in, the number of sources coming out.
    // Zero is refused, and a capacity of 2 comes back as 1.
    std::int32_t count = 0;
    CHECK (fixture.driver->getClockSources (clocks, &count) == ASE_InvalidParameter);
    count = 2;
    CHECK (fixture.driver->getClockSources (clocks, &count) == ASE_OK);
    CHECK (count == 1);
    CHECK (std::string (clocks[0].name) == "USB");
    CHECK (clocks[0].isCurrentSource == ASIOTrue);
    // With a single clock source only index 0 exists.
    CHECK (fixture.driver->setClockSource (1) == ASE_InvalidParameter);
    CHECK (fixture.driver->setClockSource (0) == ASE_OK);

    CHECK (fixture.driver->outputReady() == ASE_NotPresent);
}

TEST_CASE ("future answers every selector by its table")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    // The fixture is not initialised, so these answers must not depend on an open device.
    DriverFixture fixture (build);
    struct Row
    {
        std::int32_t selector;
        ASIOError expected;
    };
    // Offered features answer ASE_SUCCESS, which is not the same value as ASE_OK. Of the rest,
    // some selectors answer ASE_NotPresent, while others, transport, gain and meters among them,
    // count as invalid just like an arbitrary number.
    const Row table[] = {
        { kAsioCanTimeInfo, ASE_SUCCESS },
        { 0x33112004, ASE_SUCCESS }, // the private stream flag
        { kAsioEnableTimeCodeRead, ASE_NotPresent },
        { kAsioDisableTimeCodeRead, ASE_NotPresent },
        { kAsioSetInputMonitor, ASE_NotPresent },
        { kAsioCanInputMonitor, ASE_NotPresent },
        { kAsioCanTimeCode, ASE_NotPresent },
        { kAsioSetIoFormat, ASE_NotPresent },
        { kAsioGetIoFormat, ASE_NotPresent },
        { kAsioCanDoIoFormat, ASE_NotPresent },
        { kAsioCanReportOverload, ASE_NotPresent },
        { kAsioGetInternalBufferSamples, ASE_NotPresent },
        { 0, ASE_InvalidParameter },
        { kAsioTransport, ASE_InvalidParameter },
        { kAsioSetInputGain, ASE_InvalidParameter },
        { kAsioGetInputMeter, ASE_InvalidParameter },
        { kAsioSetOutputGain, ASE_InvalidParameter },
        { kAsioGetOutputMeter, ASE_InvalidParameter },
        { kAsioCanTransport, ASE_InvalidParameter },
        { kAsioCanInputGain, ASE_InvalidParameter },
        { kAsioCanInputMeter, ASE_InvalidParameter },
        { kAsioCanOutputGain, ASE_InvalidParameter },
        { kAsioCanOutputMeter, ASE_InvalidParameter },
        { 12345, ASE_InvalidParameter },
        { -1, ASE_InvalidParameter },
    };
    for (const auto& row : table)
    {
        // Printed in hex, so -1 appears as 0xffffffff in a failure message.
        INFO ("selector 0x" << std::hex << row.selector);
        CHECK (fixture.driver->future (row.selector, nullptr) == row.expected);
    }
}

TEST_CASE ("A private stream is asked for once the host set the flag")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    DriverFixture fixture (build);
    // Set before init, because the flag travels in the request that opens the stream.
    CHECK (fixture.driver->future (0x33112004, nullptr) == ASE_SUCCESS);
    fixture.initialise();
    CHECK (lastRecord<AsioOpenStreamRequest> (fixture.kernel(), AsioIoctl::OpenStream).openFlags == 1);
}

TEST_CASE ("init may be repeated before start: a new stream and a new reset notification")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    DriverFixture fixture (build);
    fixture.initialise();
    fixture.initialise();
    const auto notifications = fixture.kernel().requestsOf (AsioIoctl::SetNotificationEvent);
    // Exactly one notification request per init, so repeating it sends no separate withdrawal.
    REQUIRE (notifications.size() == 2);
    CHECK (fixture.kernel().requestsOf (AsioIoctl::OpenStream).size() == 2);
    // The second registration must differ from the first; repeating the old record would leave the
    // new stream without its own notification.
    CHECK (notifications[0].input != notifications[1].input);
    std::lock_guard<std::mutex> lock (host.mutex);
    CHECK (host.messages.empty());
}

TEST_CASE ("getBufferSize passes on only what the kernel answered")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    DriverFixture fixture (build);
    fixture.initialise();
    // The order is minimum, maximum, preferred, granularity. The value -7 is none of the kernel's
    // answers, so an entry the driver leaves alone can be recognised.
    std::int32_t sizes[4] = { -7, -7, -7, -7 };

    SECTION ("answered")
    {
        CHECK (fixture.driver->getBufferSize (&sizes[0], &sizes[1], &sizes[2], &sizes[3]) == ASE_OK);
        // A granularity of -1 means that sizes go in powers of two.
        CHECK (std::vector<std::int32_t> (sizes, sizes + 4) == std::vector<std::int32_t> { 32, 2048, 256, -1 });
    }
    SECTION ("unanswered")
    {
        fixture.kernel().leaveUnanswered (AsioIoctl::GetBufferSize);
        CHECK (fixture.driver->getBufferSize (&sizes[0], &sizes[1], &sizes[2], &sizes[3]) == ASE_NotPresent);
        // The preferred size keeps its marker, so a caller that ignores the error does not get an
        // invented number.
        CHECK (sizes[2] == -7);
    }
    SECTION ("failed request")
    {
        fixture.kernel().failRequest (AsioIoctl::GetBufferSize, 31);
        CHECK (fixture.driver->getBufferSize (&sizes[0], &sizes[1], &sizes[2], &sizes[3]) == ASE_NotPresent);
        CHECK (sizes[2] == -7);
    }
}

TEST_CASE ("setSampleRate takes only rates the devices run and tells the host of a change")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);

    struct Case
    {
        ASIOSampleRate rate;
        std::function<void (emulator::audio::AudioDevice&)> fault;
        ASIOError expected;
        std::int32_t sent; // 0: nothing sent
        std::uint32_t rateAfter;
    };
    // The fraction is dropped for the kernel: 44100.9 is sent as 44100. 32000 and NaN are refused
    // without a request. In the last row the kernel has already switched when the GetInfo request
    // fails, so the call reports an error although the rate now reads 96000.
    const Case cases[] = {
        { 44100.9, nullptr, ASE_OK, 44100, 44100 },
        { 32000, nullptr, ASE_NoClock, 0, 48000 },
        { std::nan (""), nullptr, ASE_NoClock, 0, 48000 },
        { 96000, [] (auto& k) { k.setStatus (AsioIoctl::SetSampleRate, ASE_NoClock); }, ASE_NoClock, 96000, 48000 },
        { 96000, [] (auto& k) { k.failRequest (AsioIoctl::SetSampleRate, 31); }, ASE_NotPresent, 96000, 48000 },
        { 96000, [] (auto& k) { k.failRequest (AsioIoctl::GetInfo, 31); }, ASE_NotPresent, 96000, 96000 },
    };
    for (const auto& c : cases)
    {
        INFO ("rate " << c.rate);
        DriverFixture fixture (build);
        fixture.initialise();
        auto infos = bufferInfos ({ { false, 0 } });
        // The driver learns the host's callbacks here, so without buffers no rate change could be
        // recorded.
        REQUIRE (fixture.driver->createBuffers (infos.data(), 1, 256, &hostCallbacks) == ASE_OK);
        // Drops the requests from init and createBuffers, leaving only what setSampleRate sends.
        fixture.kernel().clearRequests();
        // Rows without a fault hold an empty function, and calling one would throw.
        if (c.fault)
            c.fault (fixture.kernel());

        CHECK (fixture.driver->setSampleRate (c.rate) == c.expected);

        const auto sent = fixture.kernel().requestsOf (AsioIoctl::SetSampleRate);
        CHECK (sent.size() == (c.sent != 0 ? 1u : 0u));
        if (c.sent != 0)
            CHECK (lastRecord<AsioStreamRequest> (fixture.kernel(), AsioIoctl::SetSampleRate).value == c.sent);
        ASIOSampleRate now = 0;
        fixture.driver->getSampleRate (&now);
        CHECK (now == c.rateAfter);
        std::lock_guard<std::mutex> lock (host.mutex);
        // The host is told the rate as it asked for it, 44100.9 with its fraction, and not the
        // 44100 sent to the kernel. After a failure it hears nothing, even where the kernel's rate
        // did change.
        if (c.expected == ASE_OK)
            CHECK (host.rateChanges == std::vector<ASIOSampleRate> { c.rate });
        else
            CHECK (host.rateChanges.empty());
    }
}

TEST_CASE ("createBuffers refuses bad requests, cleans up after a failure and can be retried")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    DriverFixture fixture (build);
    fixture.initialise();
    fixture.kernel().clearRequests();

    struct Case
    {
        const char* what;
        std::vector<ASIOBufferInfo> infos;
        std::int32_t count, size;
        ASIOCallbacks* callbacks;
        ASIOError expected;
    };
    // One input and one output. The refused rows reuse it with a single bad argument each, so the
    // list itself cannot be the reason.
    const auto valid = bufferInfos ({ { true, 0 }, { false, 1 } });
    // Five entries exceed the 2 + 2 channels of the device and give ASE_InvalidMode; the other bad
    // arguments give ASE_InvalidParameter.
    const Case refused[] = {
        { "more channels than the device has", bufferInfos ({ { true, 0 }, { true, 1 }, { false, 0 }, { false, 1 }, { false, 1 } }), 5, 256, &hostCallbacks, ASE_InvalidMode },
        { "no channels", valid, 0, 256, &hostCallbacks, ASE_InvalidParameter },
        { "no frames", valid, 2, 0, &hostCallbacks, ASE_InvalidParameter },
        { "no callbacks", valid, 2, 256, nullptr, ASE_InvalidParameter },
        { "an input beyond the inputs", bufferInfos ({ { true, 2 } }), 1, 256, &hostCallbacks, ASE_InvalidParameter },
        { "a negative channel", bufferInfos ({ { false, -1 } }), 1, 256, &hostCallbacks, ASE_InvalidParameter },
    };
    // Copied, because createBuffers needs a list it can write to and the table is const.
    for (auto c : refused)
    {
        INFO (c.what);
        CHECK (fixture.driver->createBuffers (c.infos.data(), c.count, c.size, c.callbacks) == c.expected);
    }
    CHECK (fixture.driver->createBuffers (nullptr, 1, 256, &hostCallbacks) == ASE_InvalidParameter);
    // All the refusals above are decided in the driver, before the kernel hears of them.
    CHECK (fixture.kernel().requests().empty());
    // There are no buffers yet, so neither disposing nor starting is possible in this state.
    CHECK (fixture.driver->disposeBuffers() == ASE_InvalidMode);
    CHECK (fixture.driver->start() == ASE_InvalidMode);

    // A writable copy that serves the failed attempts, the retry and the sections below, so the
    // retry also starts from entries a failed call has handled.
    auto infos = valid;
    // A size the kernel cannot run.
    CHECK (fixture.driver->createBuffers (infos.data(), 2, 100, &hostCallbacks) == ASE_InvalidMode);

    // The kernel fails the second step: everything is released again.
    fixture.kernel().setStatus (AsioIoctl::CreateBuffers, ASE_NoMemory);
    CHECK (fixture.driver->createBuffers (infos.data(), 2, 256, &hostCallbacks) == ASE_NoMemory);
    CHECK (infos[0].buffers[0] == nullptr);
    // One dispose request in all for both failed attempts: it undoes the PrepareBuffers step that
    // had succeeded before CreateBuffers was refused.
    CHECK (fixture.kernel().requestsOf (AsioIoctl::DisposeBuffers).size() == 1);

    fixture.kernel().clearFaults();
    // Set before createBuffers, since the driver puts this question to the host during that call.
    host.supportsTimeInfo = true;
    REQUIRE (fixture.driver->createBuffers (infos.data(), 2, 256, &hostCallbacks) == ASE_OK);
    CHECK (lastRecord<AsioStreamRequest> (fixture.kernel(), AsioIoctl::PrepareBuffers).value == 256);
    for (auto& info : infos)
    {
        REQUIRE (info.buffers[0] != nullptr);
        REQUIRE (info.buffers[1] != nullptr);
        // Index 255 is the last 32-bit sample of the second buffer, so this also shows that the
        // buffer spans all 256 frames and starts silent.
        CHECK (static_cast<std::int32_t*> (info.buffers[1])[255] == 0);
    }

    // Exactly the channels asked for are active.
    for (auto [isInput, channel, active] : std::initializer_list<std::tuple<ASIOBool, int, ASIOBool>> {
             { ASIOTrue, 0, ASIOTrue }, { ASIOTrue, 1, ASIOFalse }, { ASIOFalse, 0, ASIOFalse }, { ASIOFalse, 1, ASIOTrue } })
    {
        ASIOChannelInfo info {};
        info.isInput = isInput;
        info.channel = channel;
        REQUIRE (fixture.driver->getChannelInfo (&info) == ASE_OK);
        CHECK (info.isActive == active);
    }
    {
        // The block ends the lock before the driver is called again; a callback on this thread
        // would otherwise wait for a mutex the test itself holds.
        std::lock_guard<std::mutex> lock (host.mutex);
        CHECK (std::find (host.messages.begin(), host.messages.end(), std::pair<std::int32_t, std::int32_t> { kAsioSupportsTimeInfo, 0 }) != host.messages.end());
        CHECK (std::find (host.messages.begin(), host.messages.end(), std::pair<std::int32_t, std::int32_t> { kAsioSelectorSupported, kAsioResyncRequest }) != host.messages.end());
    }

    // Buffers exist now, so a second request is refused until disposeBuffers has run.
    CHECK (fixture.driver->createBuffers (infos.data(), 2, 256, &hostCallbacks) == ASE_InvalidParameter);

    SECTION ("start and stop reach the kernel; init after start changes nothing")
    {
        CHECK (fixture.driver->start() == ASE_OK);
        CHECK (fixture.kernel().started());
        // Clears the record so that a stream opened or configured by the repeated init would show
        // up in the loop below.
        fixture.kernel().clearRequests();
        CHECK (fixture.driver->init (nullptr) == ASIOTrue);
        // Only the stream's own waits may reach the kernel meanwhile.
        for (const auto& request : fixture.kernel().requests())
            CHECK (request.code == ioctlCode (AsioIoctl::WaitEvent));
        CHECK (fixture.driver->stop() == ASE_OK);
        CHECK_FALSE (fixture.kernel().started());
        // Stopping a stream that is already stopped succeeds as well.
        CHECK (fixture.driver->stop() == ASE_OK);
    }

    SECTION ("disposeBuffers releases the buffers for a new createBuffers")
    {
        CHECK (fixture.driver->disposeBuffers() == ASE_OK);
        // The first call has taken the buffers away, so a second one has nothing to dispose of.
        // The driver then accepts a different size with the same list.
        CHECK (fixture.driver->disposeBuffers() == ASE_InvalidMode);
        CHECK (fixture.driver->createBuffers (infos.data(), 2, 512, &hostCallbacks) == ASE_OK);
    }

    SECTION ("releasing the driver withdraws its reset notification")
    {
        fixture.kernel().clearRequests();
        // Drops the test's reference while the device is still alive, so the closing request can
        // be recorded. The fixture's destructor later finds an empty pointer.
        fixture.driver.reset();
        const auto withdrawn = lastRecord<AsioNotificationRequest> (fixture.kernel(), AsioIoctl::SetNotificationEvent);
        CHECK (withdrawn.eventHandle == 0);
    }
}

TEST_CASE ("Channel tables hold at most 256 channels with terminated names")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    DriverFixture fixture (build);
    auto config = fixture.kernel().config();
    config.numInputs = 300;
    // 32 characters fill the 32-byte name field completely and leave no room for the terminating
    // zero, hence the 31 expected below.
    config.inputNames.assign (300, std::string (32, 'N'));
    config.numOutputs = 1;
    config.outputNames = { "Main" };
    // In place before init, so the driver meets the enlarged tables when it opens the device.
    fixture.kernel().setConfig (config);
    fixture.initialise();

    std::int32_t inputs = 0, outputs = 0;
    CHECK (fixture.driver->getChannels (&inputs, &outputs) == ASE_OK);
    CHECK (inputs == 256);
    CHECK (outputs == 1);
    ASIOChannelInfo info {};
    info.isInput = ASIOTrue;
    // The last channel that is kept: of 300 inputs the driver holds numbers 0 to 255.
    info.channel = 255;
    REQUIRE (fixture.driver->getChannelInfo (&info) == ASE_OK);
    CHECK (std::string (info.name) == std::string (31, 'N'));
}

TEST_CASE ("controlPanel starts the registered panel program")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    DriverFixture fixture (build);

    // Stores the text by its size, which leaves out the terminating zero, so the driver has to
    // find the end of the value from its length.
    auto setPanel = [] (const std::string& text) {
        HKEY key = nullptr;
        REQUIRE (RegCreateKeyExA (HKEY_LOCAL_MACHINE, "Software\\Kestrane\\Drivers", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0);
        RegSetValueExA (key, "Panel", 0, REG_SZ, reinterpret_cast<const BYTE*> (text.data()), static_cast<DWORD> (text.size()));
        RegCloseKey (key);
    };

    struct Case
    {
        const char* what;
        std::optional<std::string> panel;
        // Fields are separated by tabs and the line is ended by a line break. Verb and folder are
        // expected to be empty, which is why the text begins with a tab and ends with one before
        // the break.
        std::string launch; // verb, file, parameters, folder
    };
    // The row with nothing registered must come first, because a value written by a later row
    // stays in the registry. The slash splits the value: what precedes it is the program, what
    // follows it the parameters.
    const Case cases[] = {
        { "nothing registered", std::nullopt, "" },
        { "program and parameters", "C:\\Kestrane\\Control Panel.exe/--asio --device 1", "\tC:\\Kestrane\\Control Panel.exe\t--asio --device 1\t\n" },
        { "program only", "C:\\Kestrane\\Panel.exe", "\tC:\\Kestrane\\Panel.exe\t\t\n" },
        { "a full value without terminator", std::string (260, 'P'), "\t" + std::string (260, 'P') + "\t\t\n" },
    };
    for (const auto& c : cases)
    {
        INFO (c.what);
        // Removes the record of the previous launch, so each case compares only its own. A missing
        // file is no error.
        fs::remove (fixture.environment.folder() / "shell-launches");
        if (c.panel)
            setPanel (*c.panel);
        // Succeeds even with no panel registered; the launch record alone shows whether something
        // was started.
        CHECK (fixture.driver->controlPanel() == ASE_OK);
        CHECK (fixture.environment.shellLaunches() == c.launch);
    }
}

TEST_CASE ("Requests from two host threads each complete with their own answer")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    DriverFixture fixture (build);
    fixture.initialise();

    // Atomic, since both threads may count at once. The result is checked only on the test's
    // thread, after both have ended.
    std::atomic<int> failures { 0 };
    auto sizes = [&] {
        for (int i = 0; i < 200; ++i)
        {
            std::int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
            // The two threads expect different numbers, 256 here and 96 in the other, so an answer
            // delivered to the wrong caller is noticed even when the call reports ASE_OK.
            if (fixture.driver->getBufferSize (&minSize, &maxSize, &preferred, &granularity) != ASE_OK || preferred != 256)
                ++failures;
        }
    };
    auto latencies = [&] {
        for (int i = 0; i < 200; ++i)
        {
            std::int32_t input = 0, output = 0;
            if (fixture.driver->getLatencies (&input, &output) != ASE_OK || output != 96)
                ++failures;
        }
    };
    std::thread first (sizes), second (latencies);
    // Both joins come before the check and before fixture and the lambdas go out of scope, which
    // the threads use by reference.
    first.join();
    second.join();
    CHECK (failures == 0);
}
