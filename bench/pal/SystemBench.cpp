/*
 * Times creating and releasing the platform system, then writing and reading a 1 MiB memory
 * segment, against emulated devices. Keeper receives the devices through the delegate callbacks
 * and holds them for the checks and the segment calls. systemFigures() and nvmFigures() each build
 * their own emulator, so their devices do not add up from one call to the next. Both rely on
 * main() having exported the device directory first.
 */
#include "Pal/Pal.h"
#include "PalImpl/DiceDevice.h"
#include "emulator/Emulator.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace
{
const char* const help = R"(pal-system-bench: creating the platform library's system, and its memory segments.

Creating the system (the first scan mounts every device present) and moving 1 MiB through
the memory-segment operations, against the device emulator over real sockets.

Run from the source folder:
  <tree>/bench/pal/pal-system-bench
)";

using bench::Figures;
using bench::summarise;

double millisecondsOf (const std::function<void()>& call)
{
    const auto start = bench::Clock::now();
    call();
    return bench::millisecondsSince (start);
}

// A baseline of 0, the default, leaves the ratio out. A median of 30 ms against a baseline of 20
// ms prints x1.50.
void print (const char* what, Figures f, double baseline = 0)
{
    std::printf ("  %-40s p50 %9.2f ms  p99 %9.2f ms", what, f.median, f.p99);
    if (baseline > 0)
        std::printf ("  (x%.2f of baseline p50)", f.median / baseline);
    std::printf ("\n");
}

struct Keeper : Pal::SystemDelegate
{
    // The callbacks take the mutex because they may arrive on a thread other than the one that
    // created the system.
    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        std::lock_guard lock (mutex);
        devices.push_back (std::move (device));
    }
    void deviceRemoved (std::shared_ptr<Pal::Device> device) override
    {
        std::lock_guard lock (mutex);
        // Compares shared pointers, so it removes the very object that was announced; an unknown
        // device leaves the list unchanged.
        devices.erase (std::remove (devices.begin(), devices.end(), device), devices.end());
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<Pal::Device>> devices;
};

void systemFigures (unsigned deviceCount, int rounds)
{
    emulator::Emulator::Options options;
    options.devices = deviceCount;
    emulator::Emulator emu (options);

    std::vector<double> create, release;
    for (int r = 0; r < rounds; ++r)
    {
        // Declared before system so that the delegate outlives the system calling it. A new one
        // each round starts the device count at zero.
        Keeper keeper;
        std::shared_ptr<Pal::System> system;
        create.push_back (millisecondsOf ([&] { system = Pal::System::createSystem (&keeper); }));
        // Relies on createSystem() having announced the devices by the time it returns. A wrong
        // count would make the timings meaningless, so the program stops.
        if (keeper.devices.size() != deviceCount)
        {
            std::fprintf (stderr, "expected %u devices, found %zu\n", deviceCount, keeper.devices.size());
            std::exit (1);
        }
        release.push_back (millisecondsOf ([&] { system.reset(); }));
    }
    char label[64];
    std::snprintf (label, sizeof (label), "createSystem, %u device(s)", deviceCount);
    print (label, summarise (create));
    std::snprintf (label, sizeof (label), "last release, %u device(s)", deviceCount);
    print (label, summarise (release));
}

void nvmFigures (int rounds)
{
    constexpr unsigned size = 1024 * 1024;
    emulator::Emulator emu (emulator::Emulator::Options { {}, emulator::defaultControlClassGuid, "plain", 0, {} });
    auto settings = emulator::EmulatedDevice::plainSettings (0x8200, 1);
    // The segment goes into the settings before the device is built from them, and findSegment()
    // below looks it up by the same name.
    settings.segments.push_back ({ "Bench", size, {} });
    settings.crcBytesPerReply = 64 * 1024;
    // Added before createSystem() so that the first scan can find it; front() below needs a device
    // in the list.
    emu.addDevice (std::make_shared<emulator::EmulatedDevice> (settings));

    Keeper keeper;
    auto system = Pal::System::createSystem (&keeper);
    auto device = keeper.devices.front();
    const auto index = device->findSegment ("Bench");

    std::vector<std::uint8_t> data (size);
    // Keeps the top byte of a 32-bit wrapping product: i = 0, 1, 2 give 0, 158, 60. Neighbouring
    // bytes differ, so misplaced data is likely to show in the comparison.
    for (unsigned i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t> (i * 2654435761u >> 24);
    std::vector<std::uint8_t> back;

    std::vector<double> write, writeVerify, read;
    for (int r = 0; r < rounds; ++r)
    {
        write.push_back (millisecondsOf ([&] { device->writeSegment (index, data.data(), size, false); }));
        writeVerify.push_back (millisecondsOf ([&] { device->writeSegment (index, data.data(), size, true); }));
        read.push_back (millisecondsOf ([&] { device->readSegment (back, index, 0); }));
        // The comparison lies outside the timed calls and adds nothing to the figures.
        if (back != data)
        {
            std::fprintf (stderr, "read back differs\n");
            std::exit (1);
        }
    }
    // Its median is the divisor for the two ratios below.
    const auto plainWrite = summarise (write);
    print ("baseline: write 1 MiB without verify", plainWrite);
    print ("write 1 MiB with verify", summarise (writeVerify), plainWrite.median);
    print ("read 1 MiB", summarise (read), plainWrite.median);
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    const auto dir = std::filesystem::temp_directory_path() / ("kbench-" + std::to_string (::getpid()));
    std::filesystem::create_directories (dir);
    ::setenv ("KESTRANE_DEVICE_DIR", dir.c_str(), 1);

    constexpr int rounds = 20;
    std::printf ("system creation over %d rounds\n", rounds);
    systemFigures (1, rounds);
    systemFigures (5, rounds);
    std::printf ("memory segments over %d rounds (pages of 1012 bytes written, 1024 read)\n", rounds);
    nvmFigures (rounds);

    std::filesystem::remove_all (dir);
    return 0;
}
