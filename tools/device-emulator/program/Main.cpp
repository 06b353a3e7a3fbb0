// kestrane-device-emulator: serves an emulated root driver with its devices in the
// device-interface directory until it is stopped. Starting it makes the devices arrive,
// stopping it makes them leave.

#include "emulator/Emulator.h"
#include "emulator/audio/AudioInterface.h"
#include "emulator/models/OrbiselDevice.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    // The one piece of state shared by the signal handler, the "quit" command and the loop in
    // main. Setting it only asks for an end: main sees it on its next pass, leaves its try block
    // and so destroys the audio interfaces and the emulator in order.
    std::atomic<bool> stopRequested { false };

    // A handler may interrupt any code, even an allocation or a print, so it does nothing beyond
    // storing to the atomic. Stopping the servers here could deadlock on a lock the interrupted
    // code holds.
    void onSignal (int)
    {
        stopRequested = true;
    }

    // The text is written by hand next to two other places: the option chain in main and the
    // command functions below. An option or command added there has to be added here too.
    void printHelp()
    {
        // The default firmware and class GUID are streamed in from the constants, so those two
        // follow a change by themselves; the other defaults are plain text.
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
                     "  --firmware VERSION   firmware the Orbisel models run, stage.build (default "
                  << emulator::orbiselCurrentFirmware
                  << ",\n"
                     "                       the application's own; 1700.0 is an older one it updates)\n"
                     "  --auto-gain-ms MS    how long automatic gain listens (Orbisel models, default 3000)\n"
                     "  --silent             every peak meter reads silence (Orbisel models; their meters\n"
                     "                       move otherwise)\n"
                     "  --instance NAME      instance folder name (default: emu-<pid>-0)\n"
                     "  --class-guid GUID    interface class (default: "
                  << emulator::defaultControlClassGuid
                  << ")\n"
                     "  --dir PATH           device-interface directory (sets KESTRANE_DEVICE_DIR)\n"
                     "  --audio KIND         also serve a kernel audio interface for the ASIO driver:\n"
                     "                       usb, thunderbolt or both\n"
                     "  --clock-spin         the audio clock spins the last microseconds to each period's\n"
                     "                       end instead of only sleeping (steadier periods, more CPU)\n"
                     "Faults, for testing clients:\n"
                     "  --busy-ms MS         refuse opens with ERROR_BUSY (170) for MS milliseconds\n"
                     "  --late-ms MS         answer every command MS milliseconds late\n"
                     "  --min-api LEVEL      the minimum API level the driver reports (default 0x7000)\n"
                     "  --help               show this text\n"
                     "\n"
                     "Models:\n";
        // The model list comes from the registry, so a newly registered model shows up without a
        // change here.
        for (const auto& model : emulator::models())
            std::cout << "  " << model.name << ": " << model.description << "\n";
        std::cout << "\n"
                     "Commands on standard input, one per line:\n"
                     "  add                  add a device\n"
                     "  remove ID            remove the device with this id\n"
                     "  restart ID           the device restarts as after a power cycle and comes back\n"
                     "                       under a new id: restarting\n"
                     "  list                 list the devices\n"
                     "  notify ID MASK       raise a device notification\n"
                     "  lock 0|1             clock lock of every device\n"
                     "  rate HZ              the root driver's sample rate\n"
                     "Orbisel models (ID as list prints it; each answers one line):\n"
                     "  get ID MEMBER [I]    an app-space member as the device holds it: value N\n"
                     "  set ID MEMBER N [I]  a change made on the device itself: ok\n"
                     "  writes ID MEMBER     how often the client wrote the member: writes N\n"
                     "  status ID            firmware V restarts N factory-resets N image-bytes N\n"
                     "  mute-signal ID P 0|1 preamp P hears silence: automatic gain fails: ok\n"
                     "  silence ID 0|1       every peak meter reads silence, or moves again: ok\n"
                     "  fail-firmware-write ID 0|1  writes of App_Upgrade fail: ok\n"
                     "Any device (each answers one line):\n"
                     "  hold ID STEP 0|1     hold a step of the device's, or release it: ok. STEP is\n"
                     "                       SEGMENT erase (the erase makes no progress), SEGMENT write\n"
                     "                       (the write waits, undone, unanswered) or reset (the restart\n"
                     "                       waits); a restart drops what waits, undone\n"
                     "  held ID STEP         whether a command of the step was held since the hold: held 0|1\n"
                     "  hold-settings-erase ID 0|1, settings-erase ID   hold ID App_Settings erase 0|1,\n"
                     "                       held ID App_Settings erase\n"
                     "  env ID               the App_Env segment: env erased, env whole TEXT (up to its zero\n"
                     "                       byte) or env cut TEXT (erased bytes come before any zero\n"
                     "                       byte); line feeds as \\n, other control bytes as \\xHH\n"
                     "  quit                 stop (as do SIGINT, SIGTERM, and end of input on a terminal)\n";
    }

    // Reads a whole string as an unsigned number. Base 0 lets the prefix choose: "0x10" gives 16,
    // "10" gives 10, and a leading zero means octal, so "010" gives 8. Ids printed by "list" in
    // hex can therefore be typed back as they are.
    bool parseNumber (const std::string& text, std::uint64_t& value)
    {
        try
        {
            std::size_t used = 0;
            // Empty text, text without digits and numbers beyond 64 bits make stoull throw; the
            // catch turns all of these into false and value keeps what it had.
            value = std::stoull (text, &used, 0);
            // stoull stops at the first character it can't use, so "12ab" yields 12 with used = 2.
            // Comparing with the length of 4 rejects it; value has been overwritten by then, so
            // callers must look at the result first.
            return used == text.size();
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    // A number that may be negative (device values), decimal or 0x hex.
    bool parseSigned (const std::string& text, std::int64_t& value)
    {
        std::uint64_t magnitude = 0;
        // The sign is taken off here and the rest goes through parseNumber, so hex works for
        // negative values too: "-0x10" parses "0x10" to 16 and returns -16.
        const bool negative = ! text.empty() && text[0] == '-';
        if (! parseNumber (negative ? text.substr (1) : text, magnitude))
            return false;
        value = negative ? -static_cast<std::int64_t> (magnitude) : static_cast<std::int64_t> (magnitude);
        return true;
    }

    // The Orbisel commands; false when the line is not one of them. Each answers one line.
    bool runOrbiselCommand (emulator::Emulator& emu, const std::string& word, const std::vector<std::string>& args)
    {
        // Fewest and most arguments of each command, the id included. The code below indexes args
        // and numbers without further checks and relies on these bounds: "set" has at least id,
        // member and value, so numbers[0] exists, and "mute-signal" always has numbers[0] and
        // numbers[1].
        static const std::map<std::string, std::pair<std::size_t, std::size_t>> arities {
            { "get", { 2, 3 } },
            { "set", { 3, 4 } },
            { "writes", { 2, 2 } },
            { "status", { 1, 1 } },
            { "mute-signal", { 3, 3 } },
            { "silence", { 2, 2 } },
            { "fail-firmware-write", { 2, 2 } },
        };
        const auto arity = arities.find (word);
        // A known word with the wrong number of arguments also returns false, so it falls through
        // to runCommand's "unknown command" answer.
        if (arity == arities.end() || args.size() < arity->second.first || args.size() > arity->second.second)
            return false;

        std::uint64_t id = 0;
        // Three cases end up as null and share one answer: an id that is no number, an id with no
        // device, and a device of another model, for which the cast fails. The shared_ptr keeps
        // the device alive for the whole command, even if it leaves meanwhile.
        const auto device = parseNumber (args[0], id) ? std::dynamic_pointer_cast<emulator::OrbiselDevice> (emu.control().device (id)) : nullptr;
        if (device == nullptr)
        {
            std::cout << "no such Orbisel device" << std::endl;
            // True means the line was answered, not that it succeeded. False here would pass the
            // line on and print a second answer.
            return true;
        }

        // The numbers after the id (get, set and writes name a member first).
        std::vector<std::int64_t> numbers;
        // Example: "set 0x5 NAME 42 1" starts at 2 and gives numbers {42, 1}, the value and then
        // the element; "silence 0x5 1" starts at 1 and gives {1}. All of them are parsed before
        // the device is touched, so a bad last argument changes nothing.
        const std::size_t firstNumber = (word == "get" || word == "set" || word == "writes") ? 2 : 1;
        for (std::size_t i = firstNumber; i < args.size(); ++i)
        {
            std::int64_t n = 0;
            if (! parseSigned (args[i], n))
            {
                std::cout << "not a number: " << args[i] << std::endl;
                return true;
            }
            numbers.push_back (n);
        }
        // The optional element index, 0 when left out. It is the first number for "get" but the
        // second for "set", where the value comes before it.
        const auto index = [&] (std::size_t at) { return numbers.size() > at ? static_cast<std::uint32_t> (numbers[at]) : 0u; };

        // The device's methods may throw, for instance on a name they don't accept. Catching it
        // here keeps the emulator serving and still gives the reader its one line.
        try
        {
            if (word == "get")
                std::cout << "value " << device->value (args[1], index (0)) << std::endl;
            else if (word == "set")
                device->setValue (args[1], numbers[0], index (1));
            else if (word == "writes")
                std::cout << "writes " << device->clientWrites (args[1]) << std::endl;
            else if (word == "status")
                std::cout << "firmware " << device->firmwareVersion() << " restarts " << device->restarts()
                          << " factory-resets " << device->factoryResets() << " image-bytes " << device->firmwareBytesReceived() << std::endl;
            else if (word == "mute-signal")
                device->muteSignal (static_cast<int> (numbers[0]), numbers[1] != 0);
            else if (word == "fail-firmware-write")
                device->failFirmwareWrites (numbers[0] != 0);
            else if (word == "silence")
                device->silenceMeters (numbers[0] != 0);

            // The commands that have no result of their own are confirmed here, after the call has
            // returned. If it threw, control is already in the catch, so "ok" and "failed" never
            // both appear.
            if (word == "set" || word == "mute-signal" || word == "fail-firmware-write" || word == "silence")
                std::cout << "ok" << std::endl;
        }
        catch (const std::exception& e)
        {
            std::cout << "failed: " << e.what() << std::endl;
        }
        return true;
    }

    // The segment's text as one line: up to its zero byte, or to the first erased byte when
    // that comes first.
    std::string describeEnvironment (const std::vector<std::uint8_t>& bytes)
    {
        // This also holds for an empty segment, since all_of is true over no bytes: it too is
        // reported as erased.
        if (std::all_of (bytes.begin(), bytes.end(), [] (std::uint8_t b) { return b == 0xFF; }))
            return "erased";

        // The first 0x00 or 0xFF ends the text, and which one it was decides the word. Bytes "a=1"
        // then 0x00 give "whole a=1"; "a=" then 0xFF give "cut a=", even with a zero byte further
        // on.
        const auto end = std::find_if (bytes.begin(), bytes.end(), [] (std::uint8_t b) { return b == 0 || b == 0xFF; });
        // Running off the end without meeting either byte counts as cut as well. The test against
        // end() has to come first, as that iterator may not be dereferenced.
        std::string text = (end != bytes.end() && *end == 0) ? "whole " : "cut ";
        for (auto at = bytes.begin(); at != end; ++at)
        {
            // The branches keep the answer on one line and reversible. A backslash is doubled so
            // that a backslash followed by "n" in the segment can be told from a line feed.
            const auto c = *at;
            if (c == '\n')
                text += "\\n";
            else if (c == '\\')
                text += "\\\\";
            else if (c < 0x20 || c >= 0x7F)
            {
                // Two digits, high half first: 0x1B becomes \x1B, from digits[1] and digits[11].
                // Bytes from 0x7F up take this path too, so the answer is plain ASCII whatever the
                // segment holds.
                static const char digits[] = "0123456789ABCDEF";
                text += "\\x";
                text += digits[c >> 4];
                text += digits[c & 0xF];
            }
            else
                text += static_cast<char> (c);
        }
        return text;
    }

    // Commands for any device; false when the line is not one of them. Each answers one line.
    bool runDeviceCommand (emulator::Emulator& emu, std::string word, std::vector<std::string> args)
    {
        // The names the first tests used.
        if (word == "hold-settings-erase" && args.size() == 2)
        {
            // The older spelling is rewritten into the general one, which is why word and args are
            // taken by value. "hold-settings-erase 0x5 1" goes on as "hold 0x5 App_Settings erase
            // 1".
            word = "hold";
            args = { args[0], "App_Settings", "erase", args[1] };
        }
        else if (word == "settings-erase" && args.size() == 1)
        {
            word = "held";
            args = { args[0], "App_Settings", "erase" };
        }

        // "hold" needs an id, at least one step word and the switch; "held" needs no switch. The
        // iterators further down depend on this minimum: with fewer arguments the step's range
        // would end before it begins.
        const std::size_t least = word == "hold" ? 3 : (word == "held" ? 2 : 1);
        if ((word != "hold" && word != "held" && word != "env") || args.size() < least || (word == "env" && args.size() != 1))
            return false;

        std::uint64_t id = 0;
        const auto device = parseNumber (args[0], id) ? emu.control().device (id) : nullptr;
        // As with the Orbisel commands, a malformed id and an unknown one get the same answer. No
        // cast is needed, since what follows is offered by every emulated device.
        if (device == nullptr)
        {
            std::cout << "no such device" << std::endl;
            return true;
        }

        if (word == "env")
        {
            const auto segment = device->segmentContents ("App_Env");
            // A device without this segment is told apart from one whose segment is erased: the
            // first has no contents to describe, the second answers "env erased".
            std::cout << (segment ? "env " + describeEnvironment (*segment) : std::string ("no App_Env segment")) << std::endl;
            return true;
        }

        // The step is every word between the id and the switch.
        const auto stepEnd = word == "hold" ? args.end() - 1 : args.end();
        // Step names may contain a space, but the line was split at white space, so the words are
        // joined again with single spaces: "hold 0x5 App_Env write 1" gives "App_Env write", and
        // "hold 0x5 reset 1" gives "reset".
        std::string step;
        for (auto at = args.begin() + 1; at != stepEnd; ++at)
            step += (step.empty() ? "" : " ") + *at;

        try
        {
            if (word == "held")
            {
                // An unknown step has to be an error here: a plain "held 0" would let a test with
                // a misspelt name believe that the step was never reached. The throw ends in the
                // catch below as a "failed:" line.
                if (const auto steps = device->holdableSteps(); std::find (steps.begin(), steps.end(), step) == steps.end())
                    throw std::invalid_argument ("no step " + step);
                std::cout << "held " << (device->wasStepHeld (step) ? 1 : 0) << std::endl;
            }
            else if (args.back() == "0" || args.back() == "1")
            {
                // The switch is compared as text, so only exactly "0" or "1" gets here; "01" or
                // "yes" is answered with the line below and changes nothing.
                device->holdStep (step, args.back() == "1");
                std::cout << "ok" << std::endl;
            }
            else
                std::cout << "not 0 or 1: " << args.back() << std::endl;
        }
        catch (const std::exception& e)
        {
            std::cout << "failed: " << e.what() << std::endl;
        }
        return true;
    }

    // Runs one line without its line feed. The specific command sets get it first, then the chain
    // below; answers end in std::endl so that a program reading them through a pipe sees each at
    // once rather than when a buffer fills.
    void runCommand (emulator::Emulator& emu, const std::string& line)
    {
        std::istringstream in (line);
        std::string word;
        in >> word;
        std::vector<std::string> args;
        for (std::string arg; in >> arg;)
            args.push_back (arg);
        // Filled by parseNumber inside the conditions below. A missing argument is an empty
        // string, which doesn't parse, so "remove" alone or "remove x" matches no branch and is
        // reported as unknown.
        std::uint64_t a = 0, b = 0;
        const auto first = args.size() > 0 ? args[0] : std::string();
        const auto second = args.size() > 1 ? args[1] : std::string();

        // Short-circuiting matters: once the first set has answered, the second isn't tried, and a
        // line answered by either must not reach the chain below.
        if (runOrbiselCommand (emu, word, args) || runDeviceCommand (emu, word, args))
            return;

        // std::hex stays set on the stream, so std::dec has to follow, or later counts and values
        // would print in hex.
        if (word == "add")
            std::cout << "added " << std::hex << "0x" << emu.addDevice() << std::dec << std::endl;
        else if (word == "remove" && parseNumber (first, a))
            std::cout << (emu.control().removeDevice (a) ? "removed" : "no such device") << std::endl;
        else if (word == "restart" && parseNumber (first, a))
            std::cout << (emu.control().restartDevice (a) ? "restarting" : "no such device") << std::endl;
        else if (word == "list")
        {
            // A count first, so a reader knows how many lines follow.
            std::vector<std::pair<std::uint64_t, std::shared_ptr<emulator::EmulatedDevice>>> devices;
            // A device may leave between the listing of the ids and its lookup, so those that
            // return null are dropped before counting. Holding the pointers makes the count match
            // the lines printed after it.
            for (auto id : emu.control().deviceIds())
                if (auto device = emu.control().device (id))
                    devices.emplace_back (id, std::move (device));
            std::cout << "devices " << devices.size() << std::endl;
            for (const auto& [id, device] : devices)
                std::cout << std::hex << "0x" << id << " product 0x" << device->productId() << std::dec
                          << " serial " << device->serialNumber() << std::endl;
        }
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
    // Options are only collected during parsing; nothing is served until all of them have been
    // accepted. A bad command line exits with 2, a failure while starting or serving with 1.
    emulator::Emulator::Options options;
    std::uint64_t busyMs = 0, lateMs = 0, minApi = Pal::PalApiVersion;
    std::vector<const char*> audioClasses;
    bool clockSpin = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the argument after the current option. Advancing i here makes the for loop skip
        // it, so a value is never read as an option; it must be called only once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
            {
                std::cerr << "kestrane-device-emulator: " << arg << " needs a value (see --help)\n";
                std::exit (2);
            }
            return argv[++i];
        };
        // Builds on value(), so it consumes the argument as well. std::exit skips the destructors
        // of main's locals, which is harmless while no emulator exists yet.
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
        else if (arg == "--firmware")
            options.modelOptions.firmwareVersion = value();
        else if (arg == "--auto-gain-ms")
            options.modelOptions.autoGainDuration = std::chrono::milliseconds (number());
        else if (arg == "--silent")
            options.modelOptions.silentMeters = true;
        else if (arg == "--instance")
            options.instance = value();
        else if (arg == "--class-guid")
            options.classGuid = value();
        else if (arg == "--dir")
            ::setenv (platform::deviceinterface::directoryVariable, value().c_str(), 1);
        else if (arg == "--audio")
        {
            const auto kind = value();
            // Two separate tests instead of an else, so that "both" adds both classes. The stored
            // pointers refer to string constants and stay valid for the whole run.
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
        else if (arg == "--clock-spin")
            clockSpin = true;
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

    // The limit itself is allowed, and so is 0: the root driver is then served without devices
    // until an "add" command.
    if (options.devices > Pal::RootDriverMaxDevices)
    {
        std::cerr << "kestrane-device-emulator: a root driver serves at most five devices\n";
        return 2;
    }

    // Installed before the emulator is built, so that a signal during start-up isn't fatal: the
    // flag stays set, the loop is never entered, and everything made so far is taken down
    // normally.
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    // Writing to a socket or pipe whose reader has gone would otherwise end the process. Ignored,
    // the write fails with EPIPE instead, so one client closing early can't take the emulator
    // down.
    std::signal (SIGPIPE, SIG_IGN);

    try
    {
        // Built inside the try block and after parsing, when --dir has already set the environment
        // variable. Its lifetime is the time of serving: leaving the block in any way, by an
        // exception too, destroys it.
        emulator::Emulator emu (options);
        if (busyMs > 0)
            emu.control().busyFor (std::chrono::milliseconds (busyMs));
        if (lateMs > 0)
            emu.control().delayReplies (std::chrono::milliseconds (lateMs));
        emu.control().setMinimumApi (static_cast<std::uint32_t> (minApi));

        std::cout << "serving " << emu.controlPath() << "\n  at " << emu.controlServer().socketPath().string() << std::endl;

        // Declared after emu, so destroyed before it. The elements are held by pointer because an
        // AudioInterface contains a mutex and atomics and can't be moved when the vector grows.
        std::vector<std::unique_ptr<emulator::audio::AudioInterface>> audio;
        for (const char* audioClass : audioClasses)
        {
            emulator::audio::AudioConfig config;
            config.clockSpin = clockSpin;
            // Each audio interface takes the instance name of the control interface and differs
            // from it in the class GUID, so the two can be matched by name.
            audio.push_back (std::make_unique<emulator::audio::AudioInterface> (audioClass, emu.controlLocation().instance, config));
            std::cout << "serving " << audio.back()->devicePath() << std::endl;
        }

        bool inputOpen = true;
        // Holds the start of a line whose end hasn't been read yet; it must outlive the single
        // read.
        std::string pendingLine;
        while (! stopRequested)
        {
            pollfd in { STDIN_FILENO, POLLIN, 0 };
            // Either branch waits at most about 200 ms, which bounds how long a stop request goes
            // unnoticed. Once input has ended it sleeps instead: poll reports a closed stdin as
            // ready at once, and the loop would spin. The comma expression then yields 0, so
            // nothing is read.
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
                // One read may bring several lines or part of one. After "list\nadd\nre", two
                // commands run and "re" stays until its remainder arrives. The search starts again
                // from the front each time because the erase shifts the text.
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
        // By now the stack has been unwound, so the audio interfaces and the emulator are already
        // gone when the message is printed.
        std::cerr << "kestrane-device-emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
