// Buffer-switch timing of the USB driver build streaming from the emulated kernel's clock, in
// one process: the interval between buffer switches against the nominal period (48 kHz;
// buffers of 32, 64 and 256 frames; 2 and 32 channels), the event thread's CPU time per
// switch, and the switches missed over a long run.
//
//   asio-bench [--seconds N] [--runs N] [--long N]
#include <emulator/audio/AudioInterface.h>
#include <platform/Asio.h>

#include <bench/Statistics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
const GUID usbClassId { 0xAC4D0455, 0x50D7, 0x4498, { 0xB3, 0xCD, 0x9A, 0x41, 0xD1, 0x30, 0xB7, 0x59 } };

std::int64_t nowNs (clockid_t clock)
{
    timespec now {};
    ::clock_gettime (clock, &now);
    return static_cast<std::int64_t> (now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Recorder
{
    std::vector<std::int64_t> wall, cpu; // per switch, reserved up front
    std::atomic<std::size_t> count { 0 };
    std::vector<ASIOBufferInfo>* infos = nullptr;
    std::int32_t bufferSize = 0;
    std::uint32_t lastFrame = 0;
    bool haveFrame = false;
    std::uint64_t lostFrames = 0;
} recorder;

void onSwitch (std::int32_t half)
{
    const auto index = recorder.count.load (std::memory_order_relaxed);
    if (index < recorder.wall.size())
    {
        recorder.wall[index] = nowNs (CLOCK_MONOTONIC);
        recorder.cpu[index] = nowNs (CLOCK_THREAD_CPUTIME_ID);
    }
    // Input channel 0 carries the emulator's frame counter: a jump is a lost period.
    for (const auto& info : *recorder.infos)
        if (info.isInput && info.channelNum == 0)
        {
            const auto* samples = static_cast<const std::int32_t*> (info.buffers[half]);
            for (std::int32_t i = 0; i < recorder.bufferSize; ++i)
            {
                const auto frame = static_cast<std::uint32_t> (samples[i]) & 0xFFFFFFu;
                if (recorder.haveFrame && frame > recorder.lastFrame + 1)
                    recorder.lostFrames += frame - recorder.lastFrame - 1;
                recorder.haveFrame = true;
                recorder.lastFrame = std::max (recorder.lastFrame, frame);
            }
        }
    recorder.count.fetch_add (1, std::memory_order_release);
}

void bufferSwitch (std::int32_t half, ASIOBool)
{
    onSwitch (half);
}
ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, std::int32_t half, ASIOBool)
{
    onSwitch (half);
    return time;
}
void sampleRateDidChange (ASIOSampleRate)
{
}
std::int32_t asioMessage (std::int32_t selector, std::int32_t, void*, double*)
{
    return selector == kAsioSupportsTimeInfo ? 1 : 0;
}
ASIOCallbacks callbacks { bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo };

using bench::percentile;

struct Figures
{
    std::vector<double> deviationUs; // |interval - nominal| per switch
    std::vector<double> cpuUs;       // event-thread CPU time between switches
    std::size_t switches = 0;
    std::uint64_t kernelMissed = 0, lostFrames = 0;
};

Figures run (IClassFactory& factory, int bufferSize, int channels, double seconds)
{
    emulator::audio::AudioConfig config;
    config.numInputs = config.numOutputs = static_cast<std::uint32_t> (channels);
    config.inputNames.clear();
    config.outputNames.clear();
    for (int c = 0; c < channels; ++c)
    {
        config.inputNames.push_back ("In " + std::to_string (c + 1));
        config.outputNames.push_back ("Out " + std::to_string (c + 1));
    }
    emulator::audio::AudioInterface device (emulator::audio::usbInterfaceClass, "bench", config);

    IASIO* driver = nullptr;
    if (FAILED (factory.CreateInstance (nullptr, usbClassId, reinterpret_cast<void**> (&driver))) || ! driver->init (nullptr))
    {
        std::fprintf (stderr, "asio-bench: the driver does not initialise\n");
        std::exit (1);
    }
    std::vector<ASIOBufferInfo> infos;
    for (int direction = 1; direction >= 0; --direction)
        for (int n = 0; n < channels; ++n)
            infos.push_back ({ direction ? ASIOTrue : ASIOFalse, n, { nullptr, nullptr } });
    const double period = bufferSize / 48000.0;
    const auto capacity = static_cast<std::size_t> (seconds / period * 1.5) + 64;
    recorder.wall.assign (capacity, 0);
    recorder.cpu.assign (capacity, 0);
    recorder.count = 0;
    recorder.infos = &infos;
    recorder.bufferSize = bufferSize;
    recorder.haveFrame = false;
    recorder.lastFrame = 0;
    recorder.lostFrames = 0;

    if (driver->createBuffers (infos.data(), static_cast<std::int32_t> (infos.size()), bufferSize, &callbacks) != ASE_OK
        || driver->start() != ASE_OK)
    {
        std::fprintf (stderr, "asio-bench: the stream does not start\n");
        std::exit (1);
    }
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    driver->stop();
    driver->disposeBuffers();

    Figures figures;
    figures.switches = std::min (recorder.count.load (std::memory_order_acquire), capacity);
    const double nominalNs = period * 1e9;
    for (std::size_t i = 1; i < figures.switches; ++i)
    {
        figures.deviationUs.push_back (std::abs (static_cast<double> (recorder.wall[i] - recorder.wall[i - 1]) - nominalNs) / 1000.0);
        figures.cpuUs.push_back (static_cast<double> (recorder.cpu[i] - recorder.cpu[i - 1]) / 1000.0);
    }
    figures.kernelMissed = device.device().missedEvents();
    figures.lostFrames = recorder.lostFrames;
    driver->Release();
    return figures;
}
} // namespace

int main (int argc, char* argv[])
{
    double seconds = 3, longSeconds = 60;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof (argv[i + 1]);
        else if (option == "--runs")
            runs = std::max (1, std::atoi (argv[i + 1]));
        else if (option == "--long")
            longSeconds = std::atof (argv[i + 1]);
    }

    char folder[] = "/tmp/asio-bench-XXXXXX";
    if (::mkdtemp (folder) == nullptr)
        return 1;
    ::setenv ("KESTRANE_DEVICE_DIR", (std::string (folder) + "/devices").c_str(), 1);
    ::setenv ("KESTRANE_REGISTRY_FILE", (std::string (folder) + "/registry").c_str(), 1);

    void* module = ::dlopen (KESTRANE_USB_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto getClassObject = module != nullptr ? reinterpret_cast<DllGetClassObjectFn> (::dlsym (module, "DllGetClassObject")) : nullptr;
    IClassFactory* factory = nullptr;
    if (getClassObject == nullptr || FAILED (getClassObject (usbClassId, IID_IClassFactory, reinterpret_cast<void**> (&factory))))
    {
        std::fprintf (stderr, "asio-bench: cannot load %s\n", KESTRANE_USB_MODULE);
        return 1;
    }

    std::printf ("Buffer-switch interval at 48 kHz: deviation from the nominal period (us), medians of %d runs of %.0f s\n", runs, seconds);
    std::printf ("%7s %8s %10s %10s %10s %12s %10s\n", "frames", "channels", "p50", "p99", "max", "cpu/switch", "missed");
    for (int frames : { 32, 64, 256 })
        for (int channels : { 2, 32 })
        {
            std::vector<double> p50, p99, worst, cpu;
            std::uint64_t missed = 0;
            for (int r = 0; r < runs; ++r)
            {
                const auto figures = run (*factory, frames, channels, seconds);
                p50.push_back (percentile (figures.deviationUs, 0.5));
                p99.push_back (percentile (figures.deviationUs, 0.99));
                worst.push_back (percentile (figures.deviationUs, 1.0));
                cpu.push_back (percentile (figures.cpuUs, 0.5));
                missed += figures.kernelMissed;
            }
            std::printf ("%7d %8d %10.1f %10.1f %10.1f %10.1fus %10llu\n", frames, channels, percentile (p50, 0.5), percentile (p99, 0.5), percentile (worst, 0.5), percentile (cpu, 0.5), static_cast<unsigned long long> (missed));
            std::fflush (stdout);
        }

    if (longSeconds > 0)
    {
        const auto figures = run (*factory, 64, 2, longSeconds);
        std::printf ("Long run, 64 frames, 2 channels, %.0f s: %zu switches, %llu missed by the kernel clock, %llu input frames lost, "
                     "deviation p99 %.1f us, max %.1f us\n",
                     longSeconds,
                     figures.switches,
                     static_cast<unsigned long long> (figures.kernelMissed),
                     static_cast<unsigned long long> (figures.lostFrames),
                     percentile (figures.deviationUs, 0.99),
                     percentile (figures.deviationUs, 1.0));
    }

    factory->Release();
    std::filesystem::remove_all (folder);
    return 0;
}
