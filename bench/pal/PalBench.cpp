/*
 * Times device commands and notifications through the platform library against an emulator.
 * measure() runs a call repeatedly and summarises the samples; the bare version query on a second
 * emulator gives the baseline for the two sendCommand() figures. The notification part installs
 * CountingDelegate on the device, sends a batch through the emulator's control object and waits
 * for the count to catch up. The temporary directory is created and exported first, and is removed
 * after the scope holding the main emulator and the root driver has ended.
 */
#include "PalImpl/DiceDevice.h"
#include "PalImpl/DiceRootDriverWin.h"
#include "emulator/Emulator.h"
#include "platform/DeviceIo.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
const char* const help = R"(pal-bench: the platform library's command round trips and notifications.

Command round trips and notification throughput through the stand-ins and the device
emulator, over a real socket in a temporary device directory.

Run from the source folder:
  <tree>/bench/pal/pal-bench
)";

using bench::Clock;
using bench::Figures;
using bench::summarise;

// Microseconds per call, over rounds x calls.
Figures measure (int rounds, int calls, const std::function<void()>& call)
{
    // A tenth of one round runs untimed first: 200 calls for calls = 2000.
    for (int i = 0; i < calls / 10; ++i)
        call(); // warm-up
    // Samples of all rounds are pooled, so 5 rounds of 2000 calls give median and p99 over 10000
    // values.
    std::vector<double> samples;
    samples.reserve (static_cast<std::size_t> (rounds * calls));
    for (int r = 0; r < rounds; ++r)
    {
        for (int i = 0; i < calls; ++i)
        {
            const auto start = Clock::now();
            call();
            samples.push_back (bench::microsecondsSince (start));
        }
    }
    return summarise (samples);
}

class CountingDelegate : public Pal::DeviceDelegate
{
public:
    void userDcpReceived (unsigned) override
    {
        std::lock_guard lock (mutex);
        ++count;
        changed.notify_all();
    }

    void waitFor (long target)
    {
        // The predicate covers notifications that arrived before the wait began. There is no time
        // limit, so the target must be reachable.
        std::unique_lock lock (mutex);
        changed.wait (lock, [&] { return count >= target; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Runs on across rounds and is not reset, so callers wait for an absolute target.
    long count = 0;
};
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    const auto dir = std::filesystem::temp_directory_path() / ("kbench-" + std::to_string (::getpid()));
    std::filesystem::create_directories (dir);
    ::setenv ("KESTRANE_DEVICE_DIR", dir.c_str(), 1);

    {
        emulator::Emulator emu;
        Pal::SystemDelegate system; // accepts the plain model's product id
        Pal::DiceRootDriverWin root (&system, emu.controlPath());
        root.open();
        // front() needs at least one device, so open() has to come first and find the emulated
        // one.
        auto device = root.devices().front();

        constexpr int rounds = 5, calls = 2000;

        // Baseline: the bare stand-in exchange (the version query) without the root driver.
        HANDLE raw = nullptr;
        {
            // The control interface is exclusive: measure the baseline on a second emulator.
            static emulator::Emulator other;
            // The emulator is static because the handle is used after this block closes.
            raw = CreateFileA (other.controlPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        }
        Pal::DriverVersionInfo version;
        const auto baseline = measure (rounds, calls, [&] {
            DWORD bytes = 0;
            DeviceIoControl (raw, static_cast<DWORD> (Pal::DriverIoctl::GetVersion), nullptr, 0, &version, sizeof (version), &bytes, nullptr);
        });
        CloseHandle (raw);

        Pal::SystemInfo info;
        const auto systemInfo = measure (rounds, calls, [&] {
            // The size is passed by pointer, so it is set again for each call and a value written
            // back cannot shrink the next buffer.
            std::size_t size = sizeof (info);
            device->sendCommand (0, 2, nullptr, 0, &info, &size);
        });

        std::vector<std::uint8_t> page (1024);
        // The last word equals the size of the page buffer that receives the reply.
        const std::uint32_t request[3] = { 2, 0, 1024 };
        const auto nvmRead = measure (rounds, calls, [&] {
            std::size_t size = page.size();
            device->sendCommand (4, 5, request, sizeof (request), page.data(), &size);
        });

        std::printf ("command round trips over %d rounds of %d calls (microseconds)\n", rounds, calls);
        std::printf ("  %-34s p50 %8.1f  p99 %8.1f\n", "baseline: bare version query", baseline.median, baseline.p99);
        std::printf ("  %-34s p50 %8.1f  p99 %8.1f  (x%.2f of baseline p50)\n", "System information command", systemInfo.median, systemInfo.p99, systemInfo.median / baseline.median);
        std::printf ("  %-34s p50 %8.1f  p99 %8.1f  (x%.2f of baseline p50)\n", "NVM read of 1024 bytes", nvmRead.median, nvmRead.p99, nvmRead.median / baseline.median);

        // Notifications per second: device notifications with a user bit, queued at once,
        // each handled and dispatched to the delegate.
        CountingDelegate delegate;
        device->setDelegate (&delegate);
        constexpr int perRun = 5000;
        std::vector<double> rates;
        for (int r = 0; r < rounds; ++r)
        {
            // With one callback per notification, the third round starts at 10000 and waits for
            // 15000.
            const long target = delegate.count + perRun;
            const auto start = Clock::now();
            for (int i = 0; i < perRun; ++i)
                emu.control().notifyDevice (device->deviceId(), 0x00200000);
            delegate.waitFor (target);
            // The time covers sending as well as dispatch: 5000 notifications in 0.25 s give 20000
            // per second.
            rates.push_back (perRun / std::chrono::duration<double> (Clock::now() - start).count());
        }
        // Detached before delegate leaves scope, so the device keeps no pointer to a dead object.
        device->setDelegate (nullptr);
        std::sort (rates.begin(), rates.end());
        // The rates are sorted ascending: of five, index 2 is the median and the front is the
        // lowest.
        std::printf ("device notifications per second over %d rounds of %d: median %.0f, lowest %.0f\n", rounds, perRun, rates[rates.size() / 2], rates.front());
        root.close();
    }

    std::filesystem::remove_all (dir);
    return 0;
}
