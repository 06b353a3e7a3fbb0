// asio-host: loads an ASIO driver module, creates the driver through its class factory and
// prints what it finds.
#include <platform/Asio.h>
#include <platform/Registry.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Goes to standard output when asked for with --help, and to standard error after a usage error.
const char* const usage =
    "Usage: asio-host [--register] [--clsid {CLASS-ID}] [--seconds N | --switches N\n"
    "                 [--buffer FRAMES] [--rate HZ]] <driver module>\n"
    "\n"
    "Loads the driver module, creates its driver object through the module's class\n"
    "factory and prints the driver's name, version, channels, buffer sizes, sample rates\n"
    "and latencies.\n"
    "\n"
    "  --seconds N      then stream for N seconds: every output plays a ramp coded with its\n"
    "                   channel, every input is checked for the emulator's pattern, and the\n"
    "                   buffer switches, late or missed switches and the callback interval\n"
    "                   (p50, p99, max) are printed\n"
    "  --switches N     stream as --seconds does, until N buffer switches have come (or\n"
    "                   none has come for 10 s)\n"
    "  --buffer FRAMES  buffer size of the stream (default: the preferred size)\n"
    "  --rate HZ        sample rate of the stream (default: the current rate)\n"
    "  --register       call the module's DllRegisterServer first\n"
    "  --clsid {ID}     the driver's class id; without it the class id is looked up under\n"
    "                   HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO for the entry whose server is\n"
    "                   this module\n"
    "  --help           show this text\n"
    "\n"
    "The registry is the file named by KESTRANE_REGISTRY_FILE; devices are looked up in\n"
    "KESTRANE_DEVICE_DIR (start \"kestrane-device-emulator --audio usb\" to provide one).\n"
    "Exit status: 0 when the driver initialised (and the stream ran and its input was\n"
    "as expected), 1 otherwise, 2 for a usage error.\n";

// Reads one string value and gives an empty string when the key or value is missing or the text
// does not fit the buffer, so a caller cannot tell these apart. A null name reads the key's
// default value.
std::string readString (HKEY root, const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (root, path.c_str(), 0, KEY_READ, &key) != 0)
        return {};
    char buffer[400] {};
    // One byte is held back from the zeroed buffer, because a registry string may be stored
    // without its terminator.
    DWORD size = sizeof (buffer) - 1;
    const auto status = RegQueryValueExA (key, name, nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size);
    RegCloseKey (key);
    return status == 0 ? std::string (buffer) : std::string();
}

// The class id of the ASIO entry whose in-process server is this module; `unreadable` when
// the registry itself cannot be used.
bool findClassId (const std::string& modulePath, GUID& classId, bool& unreadable)
{
    HKEY asio = nullptr;
    const auto status = RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_READ, &asio);
    // Set apart from a missing key, which only means that no driver is registered, so that main
    // can print the fitting message.
    unreadable = status == platform::registry_errors::badDatabase;
    if (status != 0)
        return false;
    bool found = false;
    // Stops at the first entry that matches, or when the enumeration gives any error, which
    // includes running out of entries.
    for (DWORD index = 0; ! found; ++index)
    {
        char name[256] {};
        // The call replaces the size with the length of the name it found, so it is set afresh for
        // each entry.
        DWORD size = sizeof (name);
        if (RegEnumKeyExA (asio, index, name, &size, nullptr, nullptr, nullptr, nullptr) != 0)
            break;
        // Two steps lead from an entry to its module: the entry names a class id, and the default
        // value of that class's InprocServer32 key names the server file.
        const auto clsid = readString (HKEY_LOCAL_MACHINE, std::string ("SOFTWARE\\ASIO\\") + name, "CLSID");
        const auto server = readString (HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", nullptr);
        // The paths are compared as plain text, so the module path must be in the form that was
        // registered; main passes the resolved absolute path. An entry whose class id does not
        // parse is passed over and the search goes on.
        found = ! server.empty() && server == modulePath && platform::guidFromString (clsid.c_str(), classId);
    }
    RegCloseKey (asio);
    return found;
}

// For messages only; a code without a case of its own prints as "error".
const char* errorName (ASIOError error)
{
    switch (error)
    {
        case ASE_OK:
            return "ASE_OK";
        case ASE_SUCCESS:
            return "ASE_SUCCESS";
        case ASE_NotPresent:
            return "ASE_NotPresent";
        case ASE_HWMalfunction:
            return "ASE_HWMalfunction";
        case ASE_InvalidParameter:
            return "ASE_InvalidParameter";
        case ASE_InvalidMode:
            return "ASE_InvalidMode";
        case ASE_NoClock:
            return "ASE_NoClock";
        case ASE_NoMemory:
            return "ASE_NoMemory";
        default:
            return "error";
    }
}

// Initialises the driver and prints its properties. Only a failed init gives 1; a later query that
// fails is printed or left out, and the report goes on. The driver stays initialised, which stream
// relies on.
int report (IASIO& driver)
{
    char name[128] {};
    driver.getDriverName (name);
    const auto version = static_cast<std::uint32_t> (driver.getDriverVersion());
    std::printf ("Driver: %s\n", name);
    // The version is split into fields of 3, 9, 4 and 16 bits from the top: 0x20310007 prints as
    // 1.3.1.7. The cast to unsigned keeps the top field from being sign-extended by the shift.
    std::printf ("Version: %u.%u.%u.%u (0x%08X)\n", version >> 29, (version >> 20) & 0x1FF, (version >> 16) & 0xF, version & 0xFFFF, version);

    // The argument is the host's window handle, and a console program has none to give.
    if (! driver.init (nullptr))
    {
        char message[256] {};
        driver.getErrorMessage (message);
        std::printf ("Init failed: %s", message);
        // The driver's message may or may not end its line. The empty case is tested first,
        // because the length minus one would wrap round.
        if (message[0] == 0 || message[std::strlen (message) - 1] != '\n')
            std::printf ("\n");
        return 1;
    }

    std::int32_t inputs = 0, outputs = 0;
    if (const auto error = driver.getChannels (&inputs, &outputs); error != ASE_OK)
        std::printf ("Channels: %s\n", errorName (error));
    else
        std::printf ("Channels: %d inputs, %d outputs\n", inputs, outputs);
    // Inputs go first, then outputs; the loop value doubles as the isInput flag.
    for (int direction = 1; direction >= 0; --direction)
        for (std::int32_t n = 0; n < (direction ? inputs : outputs); ++n)
        {
            ASIOChannelInfo info {};
            info.channel = n;
            info.isInput = direction;
            if (driver.getChannelInfo (&info) == ASE_OK)
                std::printf ("  %s %d: %s (type %d)\n", direction ? "in" : "out", n, info.name, info.type);
        }

    std::int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    if (const auto error = driver.getBufferSize (&minSize, &maxSize, &preferred, &granularity); error != ASE_OK)
        std::printf ("Buffer sizes: %s\n", errorName (error));
    else
        std::printf ("Buffer sizes: min %d, max %d, preferred %d, granularity %d\n", minSize, maxSize, preferred, granularity);

    ASIOSampleRate rate = 0;
    if (driver.getSampleRate (&rate) == ASE_OK)
        std::printf ("Sample rate: %.0f Hz\n", rate);
    std::printf ("Sample rates:");
    // This only asks about each rate, so the driver's current rate stays as it was.
    for (double candidate : { 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        if (driver.canSampleRate (candidate) == ASE_OK)
            std::printf (" %.0f", candidate);
    std::printf ("\n");

    std::int32_t inputLatency = 0, outputLatency = 0;
    if (const auto error = driver.getLatencies (&inputLatency, &outputLatency); error != ASE_OK)
        std::printf ("Latencies: %s\n", errorName (error));
    else
        std::printf ("Latencies: input %d, output %d frames\n", inputLatency, outputLatency);

    ASIOClockSource clocks[4] {};
    // Holds the array's capacity on the way in and the number of sources filled on the way out.
    std::int32_t clockCount = 4;
    if (driver.getClockSources (clocks, &clockCount) == ASE_OK)
        for (std::int32_t i = 0; i < clockCount; ++i)
            std::printf ("Clock source %d: %s%s\n", clocks[i].index, clocks[i].name, clocks[i].isCurrentSource ? " (current)" : "");
    return 0;
}
// ---- streaming ------------------------------------------------------------------------

// The host's side of a stream: plain callbacks over one record, as a host has them.
struct StreamState
{
    IASIO* driver = nullptr;
    std::vector<ASIOBufferInfo> infos;
    std::int32_t bufferSize = 0;
    std::int32_t inputs = 0, outputs = 0;
    // Number of the first output frame of the next buffer. It wraps at 32 bits, which does not
    // disturb the 24 bits that are sent.
    std::uint32_t ramp = 0;

    std::vector<std::int64_t> switchTimes; // reserved before the stream starts
    // Switches completed so far. The callback raises it last and with release order, so a reader
    // that loads it with acquire order also sees the times and counters written before.
    std::atomic<std::size_t> switches { 0 };

    // Input check: channel codes and the pattern's frame counter, frame after frame.
    bool haveFrame = false;
    // The last frame number read from input channel 0, 24 bits wide.
    std::uint32_t lastFrame = 0;
    // The wrong codes are counted per sample over all inputs, whereas the other three counters
    // follow channel 0 alone and so count frames.
    std::uint64_t checkedFrames = 0, wrongChannel = 0, gaps = 0, missedFrames = 0;
    // Atomic, because a driver may send its messages from another thread than the one that prints
    // the total.
    std::atomic<int> resetRequests { 0 };

    // How the driver's event thread (the one that calls back) is scheduled, seen at the first switch.
    int policy = -1, priority = 0, cpu = -1;
} state;

// Uses the steady clock, so setting the system time during a stream cannot distort the intervals.
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Handles one buffer switch on the driver's thread: takes the time, fills the outputs and checks
// the inputs in the given half of the double buffer. It allocates and prints nothing, since it
// must finish within one buffer period.
void process (std::int32_t half)
{
    const auto index = state.switches.load (std::memory_order_relaxed);
    // Taken before the sample work, so the intervals show when the driver called and not how long
    // the work took. Switches beyond the end of the table are still counted but leave no time.
    if (index < state.switchTimes.size())
        state.switchTimes[index] = nowNs();
    // The scheduling has to be asked for here, because only the calling thread can identify
    // itself.
    if (index == 0)
    {
        sched_param parameters {};
        pthread_getschedparam (pthread_self(), &state.policy, &parameters);
        state.priority = parameters.sched_priority;
        state.cpu = sched_getcpu();
    }

    for (const auto& info : state.infos)
    {
        auto* samples = static_cast<std::int32_t*> (info.buffers[half]);
        // The channel number plus one goes in the top byte, so that silence does not pass for
        // channel 0. Channel 1 at frame 0x10 is 0x02000010.
        const auto code = static_cast<std::uint32_t> (info.channelNum + 1) << 24;
        if (! info.isInput)
        {
            // Every output gets the same frame numbers, as the ramp moves on only after all
            // channels are done.
            for (std::int32_t i = 0; i < state.bufferSize; ++i)
                samples[i] = static_cast<std::int32_t> (code | ((state.ramp + static_cast<std::uint32_t> (i)) & 0xFFFFFFu));
            continue;
        }
        for (std::int32_t i = 0; i < state.bufferSize; ++i)
        {
            const auto sample = static_cast<std::uint32_t> (samples[i]);
            // A sample with the wrong code is counted, but on channel 0 its lower bits still go
            // through the frame check below.
            if ((sample & 0xFF000000u) != code)
                ++state.wrongChannel;
            // One channel is enough to follow the frame numbers; using more would count each lost
            // frame several times.
            if (info.channelNum != 0)
                continue;
            const auto frame = sample & 0xFFFFFFu;
            // The first frames repeat while the stream primes its input.
            if (state.haveFrame && frame != state.lastFrame && frame != ((state.lastFrame + 1) & 0xFFFFFFu))
            {
                // A step from frame 10 to 14 adds one gap and three missed frames. The mask makes
                // 0xFFFFFF to 0 an ordinary step. It also turns a step backwards into nearly a
                // full circle: from 10 to 9 adds 16777214 missed frames.
                ++state.gaps;
                state.missedFrames += (frame - state.lastFrame - 1) & 0xFFFFFFu;
            }
            state.haveFrame = true;
            // Counting resumes from the frame that did arrive, so one loss is not counted again at
            // the next frame.
            state.lastFrame = frame;
            ++state.checkedFrames;
        }
    }
    state.ramp += static_cast<std::uint32_t> (state.bufferSize);
    // Must stay last, as it publishes all that this switch wrote.
    state.switches.fetch_add (1, std::memory_order_release);
}

// A driver uses either this callback or the one with time information, so both lead to the same
// work.
void bufferSwitch (std::int32_t half, ASIOBool)
{
    process (half);
}
// The time record is not used and goes back as it came.
ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, std::int32_t half, ASIOBool)
{
    process (half);
    return time;
}
void sampleRateDidChange (ASIOSampleRate) {}
std::int32_t asioMessage (std::int32_t selector, std::int32_t value, void*, double*)
{
    switch (selector)
    {
        case kAsioSelectorSupported:
            // Names the selectors answered below; a case added there must be added here as well,
            // or a driver that asks first will not use it.
            return value == kAsioResetRequest || value == kAsioEngineVersion || value == kAsioSupportsTimeInfo ? 1 : 0;
        case kAsioEngineVersion:
            // Tells the driver that the host follows version 2 of the ASIO interface.
            return 2;
        case kAsioSupportsTimeInfo:
            // Lets the driver call bufferSwitchTimeInfo instead of bufferSwitch.
            return 1;
        case kAsioResetRequest:
            // The request is accepted and counted, and the total is printed after the stream.
            ++state.resetRequests;
            return 1;
        default:
            return 0;
    }
}

// The order of the entries is fixed by the ASIO structure. It has static storage, so it outlasts
// the stream that createBuffers hands it to.
ASIOCallbacks streamCallbacks { bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo };

// How long a stream runs: for a time, or until a number of buffer switches have come.
struct StreamLength
{
    // Used only when the number of switches is zero.
    double seconds = 0;
    std::size_t switches = 0;
};

// Waits until the stream has made the switches asked for, or until it has made none for
// the stall limit (then the count printed says how far it got).
void waitForSwitches (std::size_t wanted)
{
    // The limit starts anew with every switch seen, so a slow stream may run far longer than ten
    // seconds in all. Before the first switch it runs from the call.
    constexpr auto stallLimit = std::chrono::seconds (10);
    auto lastCount = state.switches.load (std::memory_order_acquire);
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;)
    {
        const auto count = state.switches.load (std::memory_order_acquire);
        if (count >= wanted)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (count != lastCount)
        {
            lastCount = count;
            lastProgress = now;
        }
        else if (now - lastProgress > stallLimit)
            return;
        // Because the count is polled, a few more switches than asked for may come before the
        // stream stops.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// Streams once on a driver that report has initialised, then prints the figures. It appends to the
// shared state and never clears its counters, so it serves one stream per process. Zero is
// returned only when switches came, the input check passed and the driver stopped without error.
int stream (IASIO& driver, StreamLength length, std::int32_t bufferSize, double rate)
{
    // Set before anything else is read, since the buffer sizes and the period may depend on the
    // rate. Zero keeps the driver's current rate.
    if (rate > 0)
        if (const auto error = driver.setSampleRate (rate); error != ASE_OK)
        {
            std::printf ("Stream: the rate %.0f Hz is refused (%s)\n", rate, errorName (error));
            return 1;
        }
    ASIOSampleRate current = 0;
    driver.getSampleRate (&current);
    if (bufferSize <= 0)
    {
        std::int32_t minSize = 0, maxSize = 0, granularity = 0;
        // The preferred size is written straight into bufferSize.
        driver.getBufferSize (&minSize, &maxSize, &bufferSize, &granularity);
    }
    driver.getChannels (&state.inputs, &state.outputs);
    state.driver = &driver;
    state.bufferSize = bufferSize;
    // Lists every channel, inputs first, with null buffers; createBuffers fills in the two halves
    // that the callback then uses.
    for (int direction = 1; direction >= 0; --direction)
        for (std::int32_t n = 0; n < (direction ? state.inputs : state.outputs); ++n)
            state.infos.push_back ({ direction ? ASIOTrue : ASIOFalse, n, { nullptr, nullptr } });

    const double period = bufferSize / current;
    // At 48000 Hz and 256 frames a period is 5.33 ms, so 10 seconds should bring about 1875
    // switches.
    const double expected = length.switches > 0 ? static_cast<double> (length.switches) : length.seconds / period;
    // Sized before the start so that the callback never allocates. Half as many again plus 64
    // leaves room for a stream that runs fast or a little long: 1875 expected switches give 2876
    // places.
    state.switchTimes.assign (static_cast<std::size_t> (expected * 1.5) + 64, 0);

    if (const auto error = driver.createBuffers (state.infos.data(), static_cast<std::int32_t> (state.infos.size()), bufferSize, &streamCallbacks); error != ASE_OK)
    {
        std::printf ("Stream: createBuffers with %d frames failed (%s)\n", bufferSize, errorName (error));
        return 1;
    }
    if (length.switches > 0)
        std::printf ("Stream: %.0f Hz, %d frames, %d inputs, %d outputs, %zu switches\n", current, bufferSize, state.inputs, state.outputs, length.switches);
    else
        std::printf ("Stream: %.0f Hz, %d frames, %d inputs, %d outputs, %.1f s\n", current, bufferSize, state.inputs, state.outputs, length.seconds);
    // Shows the heading before the wait, even when the output goes to a pipe or file.
    std::fflush (stdout);
    if (const auto error = driver.start(); error != ASE_OK)
    {
        std::printf ("Stream: start failed (%s)\n", errorName (error));
        // The buffers exist by now, so a failed start has to give them back.
        driver.disposeBuffers();
        return 1;
    }
    if (length.switches > 0)
        waitForSwitches (length.switches);
    else
        std::this_thread::sleep_for (std::chrono::duration<double> (length.seconds));
    // Stopping comes first, so that no callback touches the buffers once they are disposed of. The
    // result is kept until the figures are printed, because they are useful even when the stop
    // failed.
    const auto stopped = driver.stop();
    driver.disposeBuffers();

    // Limited to the switches that have a recorded time, so the loop below does not read past the
    // table.
    const auto count = std::min (state.switches.load (std::memory_order_acquire), state.switchTimes.size());
    std::vector<double> intervals;
    // Begins at the second switch, as n switches have n - 1 intervals between them; nanoseconds
    // become microseconds.
    for (std::size_t i = 1; i < count; ++i)
        intervals.push_back (static_cast<double> (state.switchTimes[i] - state.switchTimes[i - 1]) / 1000.0);
    const double nominalUs = period * 1e6;
    // With a nominal 5333 us, an interval counts as late above 8000 us.
    const auto late = std::count_if (intervals.begin(), intervals.end(), [&] (double us) { return us > nominalUs * 1.5; });
    std::sort (intervals.begin(), intervals.end());
    // Needs the sorted list. It takes the entry at q times the count, rounded down and held to the
    // last one: of 100 intervals, p50 is entry 50 and p99 entry 99, counted from zero. An empty
    // list gives 0.
    auto quantile = [&] (double q) { return intervals.empty() ? 0.0 : intervals[std::min (intervals.size() - 1, static_cast<std::size_t> (q * static_cast<double> (intervals.size())))]; };

    std::printf ("Buffer switches: %zu (about %.0f expected)\n", count, expected);
    std::printf ("Late switches: %ld (interval above 1.5 periods)\n", static_cast<long> (late));
    // Lost frames are turned into whole buffers, so 512 frames lost at a buffer size of 256 are
    // two missed switches. A loss smaller than one buffer shows as zero here but still appears in
    // the frames and gaps.
    std::printf ("Missed switches: %llu (%llu input frames lost in %llu gaps)\n",
                 static_cast<unsigned long long> (state.missedFrames / static_cast<std::uint64_t> (bufferSize)),
                 static_cast<unsigned long long> (state.missedFrames),
                 static_cast<unsigned long long> (state.gaps));
    std::printf ("Callback interval: p50 %.0f us, p99 %.0f us, max %.0f us (nominal %.0f us)\n", quantile (0.5), quantile (0.99), intervals.empty() ? 0.0 : intervals.back(), nominalUs);
    // Without any switch the policy is still -1 and neither line is printed.
    if (state.policy == SCHED_FIFO)
        std::printf ("Event thread: real-time (SCHED_FIFO %d) on CPU %d\n", state.priority, state.cpu);
    else if (count > 0)
        std::printf ("Event thread: ordinary priority (no right to real-time scheduling)\n");
    if (state.resetRequests > 0)
        std::printf ("Reset requests: %d\n", state.resetRequests.load());
    // At least one frame must have been checked, so a stream without input fails rather than
    // passing unproved. Late switches are printed but do not affect the result.
    const bool inputOk = state.checkedFrames > 0 && state.wrongChannel == 0 && state.gaps == 0;
    std::printf ("Input check: %s (%llu frames, %llu with a wrong channel code, %llu gaps)\n", inputOk ? "ok" : "FAILED", static_cast<unsigned long long> (state.checkedFrames), static_cast<unsigned long long> (state.wrongChannel), static_cast<unsigned long long> (state.gaps));
    if (stopped != ASE_OK)
        std::printf ("Stop: %s\n", errorName (stopped));
    return count > 0 && inputOk && stopped == ASE_OK ? 0 : 1;
}
} // namespace

// Parses the options, loads the module, optionally registers it, finds the class id and creates
// the driver, in that order, since each step uses the result of those before it. Usage errors end
// with 2, later failures with 1.
int main (int argc, char* argv[])
{
    bool registerFirst = false;
    // Zero means that the option was not given, which is why zero is refused as a value. All four
    // are doubles so that one branch can parse them; the counts lose their fraction when they are
    // converted.
    double seconds = 0, switches = 0, bufferFrames = 0, rate = 0;
    std::string modulePath, classText;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        // An option that stands last without its value matches none of these branches and is
        // reported as unexpected, as is a second module path.
        if (arg == "--register")
            registerFirst = true;
        else if ((arg == "--seconds" || arg == "--switches" || arg == "--buffer" || arg == "--rate") && i + 1 < argc)
        {
            char* end = nullptr;
            const double value = std::strtod (argv[++i], &end);
            // Refuses text without a number, text after the number such as "48k", and values that
            // are not finite. The upper bound also keeps the later conversions to integers in
            // range.
            if (end == argv[i] || *end != 0 || ! std::isfinite (value) || value <= 0 || value > 1e7)
            {
                std::fprintf (stderr, "asio-host: %s takes a positive number\n", arg.c_str());
                return 2;
            }
            (arg == "--seconds" ? seconds : arg == "--switches" ? switches
                                        : arg == "--buffer"     ? bufferFrames
                                                                : rate) = value;
        }
        else if (arg == "--clsid" && i + 1 < argc)
            classText = argv[++i];
        else if (! arg.empty() && arg[0] != '-' && modulePath.empty())
            modulePath = arg;
        else
        {
            std::fprintf (stderr, "asio-host: unexpected argument \"%s\"\n\n%s", arg.c_str(), usage);
            return 2;
        }
    }
    if (modulePath.empty())
    {
        std::fputs (usage, stderr);
        return 2;
    }

    char resolved[PATH_MAX] {};
    // The absolute path serves twice: it is what the registry entries are compared with, and it
    // keeps dlopen from searching the library path for a bare file name.
    if (::realpath (modulePath.c_str(), resolved) == nullptr)
    {
        std::fprintf (stderr, "asio-host: no module at %s\n", modulePath.c_str());
        return 1;
    }
    modulePath = resolved;

    // Binding everything now makes an unresolved symbol fail here with a message, not later in the
    // middle of a call. The module stays loaded until the process ends, as the driver's code lives
    // in it.
    void* module = ::dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf (stderr, "asio-host: cannot load %s: %s\n", modulePath.c_str(), ::dlerror());
        return 1;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn> (::dlsym (module, "DllGetClassObject"));
    // May be null; that matters only when registration was asked for.
    auto registerServer = reinterpret_cast<DllRegisterServerFn> (::dlsym (module, "DllRegisterServer"));
    if (getClassObject == nullptr)
    {
        std::fprintf (stderr, "asio-host: %s exports no DllGetClassObject\n", modulePath.c_str());
        return 1;
    }

    // Comes before the class id lookup, so that a module registered in this run is found by it.
    if (registerFirst)
    {
        if (registerServer == nullptr || registerServer() != 0)
        {
            std::fprintf (stderr, "asio-host: registration failed\n");
            return 1;
        }
        std::printf ("Registered %s\n", modulePath.c_str());
    }

    GUID classId {};
    bool unreadable = false;
    // A class id given on the command line takes precedence and the registry is then not searched,
    // so the unreadable flag can only be set by the lookup.
    if (! classText.empty() ? ! platform::guidFromString (classText.c_str(), classId) : ! findClassId (modulePath, classId, unreadable))
    {
        std::fprintf (stderr, "asio-host: %s; pass --register or --clsid\n", ! classText.empty() ? "the class id is not a {GUID}" : unreadable ? "the registry cannot be read"
                                                                                                                                               : "the module is not registered");
        return 1;
    }

    IClassFactory* factory = nullptr;
    if (const auto hr = getClassObject (classId, IID_IClassFactory, reinterpret_cast<void**> (&factory)); FAILED (hr))
    {
        std::fprintf (stderr, "asio-host: DllGetClassObject failed (0x%08X)\n", static_cast<unsigned> (hr));
        return 1;
    }
    IASIO* driver = nullptr;
    // By ASIO custom the class id also serves as the interface id, since drivers have no common
    // one.
    const auto hr = factory->CreateInstance (nullptr, classId, reinterpret_cast<void**> (&driver));
    // The driver holds its own reference, so the factory can go at once, whether or not the
    // creation succeeded.
    factory->Release();
    if (FAILED (hr) || driver == nullptr)
    {
        std::fprintf (stderr, "asio-host: CreateInstance failed (0x%08X)\n", static_cast<unsigned> (hr));
        return 1;
    }

    int status = report (*driver);
    // Streaming needs an initialised driver and a length. A buffer size or rate left at zero lets
    // stream take the driver's own.
    if (status == 0 && (seconds > 0 || switches > 0))
        status = stream (*driver, { seconds, static_cast<std::size_t> (switches) }, static_cast<std::int32_t> (bufferFrames), rate);
    // Released only after stream has stopped the driver and disposed of its buffers.
    driver->Release();
    std::fflush (stdout);
    return status;
}
