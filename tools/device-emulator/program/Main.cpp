// kestrane-device-emulator: serves an emulated root driver with its devices in the
// device-interface directory until it is stopped. Starting it makes the devices arrive,
// stopping it makes them leave.

#include "emulator/Emulator.h"
#include "emulator/audio/AudioInterface.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    std::atomic<bool> stopRequested { false };

    void onSignal (int)
    {
        stopRequested = true;
    }

    void printHelp()
    {
        std::cout << "Usage: kestrane-device-emulator [options]\n"
                     "\n"
                     "Emulates a root driver of the kernel driver with up to five devices. Its control\n"
                     "interface appears in the device-interface directory ($KESTRANE_DEVICE_DIR, or a\n"
                     "per-user runtime folder) while the program runs.\n"
                     "\n"
                     "Options:\n"
                     "  --model NAME         device model (default: plain)\n"
                     "  --devices N          devices present from the start, 0 to 5 (default: 1)\n"
                     "  --product-id ID      product id of the devices (decimal or 0x hex)\n"
                     "  --serial N           serial number word of the first device\n"
                     "  --instance NAME      instance folder name (default: emu-<pid>-0)\n"
                     "  --class-guid GUID    interface class (default: "
                  << emulator::defaultControlClassGuid
                  << ")\n"
                     "  --dir PATH           device-interface directory (sets KESTRANE_DEVICE_DIR)\n"
                     "  --audio KIND         also serve a kernel audio interface for the ASIO driver:\n"
                     "                       usb, thunderbolt or both\n"
                     "Faults, for testing clients:\n"
                     "  --busy-ms MS         refuse opens with ERROR_BUSY (170) for MS milliseconds\n"
                     "  --late-ms MS         answer every command MS milliseconds late\n"
                     "  --min-api LEVEL      the minimum API level the driver reports (default 0x7000)\n"
                     "  --help               show this text\n"
                     "\n"
                     "Models:\n";
        for (const auto& model : emulator::models())
            std::cout << "  " << model.name << ": " << model.description << "\n";
        std::cout << "\n"
                     "Commands on standard input, one per line:\n"
                     "  add                  add a device\n"
                     "  remove ID            remove the device with this id\n"
                     "  list                 list the devices\n"
                     "  notify ID MASK       raise a device notification\n"
                     "  lock 0|1             clock lock of every device\n"
                     "  rate HZ              the root driver's sample rate\n"
                     "  quit                 stop (as do SIGINT, SIGTERM, and end of input on a terminal)\n";
    }

    bool parseNumber (const std::string& text, std::uint64_t& value)
    {
        try
        {
            std::size_t used = 0;
            value = std::stoull (text, &used, 0);
            return used == text.size();
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    void runCommand (emulator::Emulator& emu, const std::string& line)
    {
        std::istringstream in (line);
        std::string word;
        in >> word;
        std::uint64_t a = 0, b = 0;
        std::string first, second;
        in >> first >> second;

        if (word == "add")
            std::cout << "added " << std::hex << "0x" << emu.addDevice() << std::dec << std::endl;
        else if (word == "remove" && parseNumber (first, a))
            std::cout << (emu.control().removeDevice (a) ? "removed" : "no such device") << std::endl;
        else if (word == "list")
            for (auto id : emu.control().deviceIds())
                std::cout << std::hex << "0x" << id << std::dec << " product 0x" << std::hex << emu.control().device (id)->productId() << std::dec << std::endl;
        else if (word == "notify" && parseNumber (first, a) && parseNumber (second, b))
            emu.control().notifyDevice (a, static_cast<std::uint32_t> (b));
        else if (word == "lock" && parseNumber (first, a))
            for (auto id : emu.control().deviceIds())
                emu.control().device (id)->setClockLocked (a != 0);
        else if (word == "rate" && parseNumber (first, a))
            emu.control().setSampleRate (static_cast<std::uint32_t> (a));
        else if (word == "quit")
            stopRequested = true;
        else if (! word.empty())
            std::cout << "unknown command: " << line << std::endl;
    }
} // namespace

int main (int argc, char* argv[])
{
    emulator::Emulator::Options options;
    std::uint64_t busyMs = 0, lateMs = 0, minApi = Pal::PalApiVersion;
    std::vector<const char*> audioClasses;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
            {
                std::cerr << "kestrane-device-emulator: " << arg << " needs a value (see --help)\n";
                std::exit (2);
            }
            return argv[++i];
        };
        auto number = [&]() -> std::uint64_t {
            const auto text = value();
            std::uint64_t n = 0;
            if (! parseNumber (text, n))
            {
                std::cerr << "kestrane-device-emulator: " << arg << ": not a number: " << text << "\n";
                std::exit (2);
            }
            return n;
        };

        if (arg == "--help" || arg == "-h")
        {
            printHelp();
            return 0;
        }
        else if (arg == "--model")
            options.model = value();
        else if (arg == "--devices")
            options.devices = static_cast<unsigned> (number());
        else if (arg == "--product-id")
            options.modelOptions.productId = static_cast<std::uint32_t> (number());
        else if (arg == "--serial")
            options.modelOptions.serialNumber = static_cast<std::uint32_t> (number());
        else if (arg == "--instance")
            options.instance = value();
        else if (arg == "--class-guid")
            options.classGuid = value();
        else if (arg == "--dir")
            ::setenv (platform::deviceinterface::directoryVariable, value().c_str(), 1);
        else if (arg == "--audio")
        {
            const auto kind = value();
            if (kind == "usb" || kind == "both")
                audioClasses.push_back (emulator::audio::usbInterfaceClass);
            if (kind == "thunderbolt" || kind == "both")
                audioClasses.push_back (emulator::audio::thunderboltInterfaceClass);
            if (audioClasses.empty())
            {
                std::cerr << "kestrane-device-emulator: --audio takes usb, thunderbolt or both\n";
                return 2;
            }
        }
        else if (arg == "--busy-ms")
            busyMs = number();
        else if (arg == "--late-ms")
            lateMs = number();
        else if (arg == "--min-api")
            minApi = number();
        else
        {
            std::cerr << "kestrane-device-emulator: unknown option " << arg << " (see --help)\n";
            return 2;
        }
    }

    if (options.devices > Pal::RootDriverMaxDevices)
    {
        std::cerr << "kestrane-device-emulator: a root driver serves at most five devices\n";
        return 2;
    }

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::signal (SIGPIPE, SIG_IGN);

    try
    {
        emulator::Emulator emu (options);
        if (busyMs > 0)
            emu.control().busyFor (std::chrono::milliseconds (busyMs));
        if (lateMs > 0)
            emu.control().delayReplies (std::chrono::milliseconds (lateMs));
        emu.control().setMinimumApi (static_cast<std::uint32_t> (minApi));

        std::cout << "serving " << emu.controlPath() << "\n  at " << emu.controlServer().socketPath().string() << std::endl;

        std::vector<std::unique_ptr<emulator::audio::AudioInterface>> audio;
        for (const char* audioClass : audioClasses)
        {
            audio.push_back (std::make_unique<emulator::audio::AudioInterface> (audioClass, emu.controlLocation().instance));
            std::cout << "serving " << audio.back()->devicePath() << std::endl;
        }

        bool inputOpen = true;
        std::string pendingLine;
        while (! stopRequested)
        {
            pollfd in { STDIN_FILENO, POLLIN, 0 };
            const int ready = inputOpen ? ::poll (&in, 1, 200) : (::usleep (200000), 0);
            if (ready > 0)
            {
                char buffer[512];
                const auto n = ::read (STDIN_FILENO, buffer, sizeof (buffer));
                if (n <= 0)
                {
                    // No more commands: keep serving until a signal when stdin is not a
                    // terminal (a background job), stop at end of input otherwise.
                    inputOpen = false;
                    if (::isatty (STDIN_FILENO))
                        break;
                    continue;
                }
                pendingLine.append (buffer, static_cast<std::size_t> (n));
                for (auto eol = pendingLine.find ('\n'); eol != std::string::npos; eol = pendingLine.find ('\n'))
                {
                    runCommand (emu, pendingLine.substr (0, eol));
                    pendingLine.erase (0, eol + 1);
                }
            }
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "kestrane-device-emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
