// The program tests' helpers report through Catch2: the sweep runs as one session's only case.
#include "EmulatorProgram.h"
#include "RemoteHub.h"

#include <Fixture.h>
#include <catch2/catch.hpp>
#include <testing/CatchSession.h>
#include <testing/Eventually.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* const help = R"(hub-update-cut-bench [options]: where Orbisel Hub killed during a device update leaves the device.

An emulated Orbisel Two on firmware 1700.0 (its update resets its settings) with a preamp gain of
50 dB; Orbisel Hub started, the update prompt's "Start Update" clicked through the remote control,
and SIGKILL sent a given time after the click. Then the device restarts as after a power cycle,
Orbisel Hub starts again and runs for a while, and the device is read: its firmware, how many
factory resets it went through, the gain (50 kept, 30 the factory's), whether serial_str is the
one it had, and whether a due factory reset is still recorded. A run without a kill first gives
the update's end (click to the hub painted again); the sweep goes from 0 to there. One line per
offset, then how many ended sound: 1700.0, no reset, gain 50; or 1769.0, one reset, gain 30;
serial_str kept and nothing recorded.

Options:
  --program <OrbiselHub>   sweep another build of the program (e.g. one of main's, before a change)
  --step <ms>              between offsets (default 40)
  --from <ms>, --to <ms>   the offsets swept (default 0 to the update's end)
  --settle <s>             how long the second start runs (default 8)

Run under a display, with a single-instance lock of its own, from the source folder, in an
optimised tree:
  bash tests/app/program/isolated.sh xvfb-run -a <tree>/bench/app-program/hub-update-cut-bench
)";

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Held in one global because a Catch2 test case takes no arguments: main fills it before the
// session starts, and the sweep and run() read it.
struct Options
{
    std::string program;
    // A negative `to` asks the sweep to find its own end with a run that is not killed.
    int step = 40, from = 0, to = -1, settle = 8;
} options;

std::string fileText (const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string, so a missing record file reads the same
    // as one without entries.
    std::ifstream stream (path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

/** The device, once it is there (not away in a restart), under an id other than `notId`. */
std::optional<apptest::EmulatorProgram::Device> waitForDevice (apptest::EmulatorProgram& emulator, std::uint64_t notId = 0)
{
    // After a restart command the old device may still be listed for a moment, so seeing an id
    // other than `notId` is what shows that the restart happened. The condition is tested again
    // after the wait, since the last look may have found the old device when the 30 s ran out.
    std::optional<apptest::EmulatorProgram::Device> found;
    testing::eventually ([&] {
        found = emulator.find();
        return found.has_value() && found->id != notId;
    },
                         30s);
    return found.has_value() && found->id != notId ? found : std::nullopt;
}

struct EndState
{
    // Kept as text because the values go straight into the table and are compared with the
    // expected strings.
    std::string firmware, resets, gain, serial, record;
    bool sound = false;
};

/** One run: kill `offset` after the click (never, when empty), power cycle, second start.
    With no kill, also the click to the hub painted after the update. */
EndState run (std::optional<int> offset, double* updateEnd = nullptr)
{
    apptest::ProgramSession session;
    apptest::EmulatorProgram emulator ({ "--model", "orbisel-two", "--firmware", "1700.0" });
    const auto device = *emulator.find();
    // The gain is set away from the factory's 30, so a factory reset shows in the end state.
    emulator.set (device.id, "preampGainStage", 50);
    const auto environment = emulator.command ("env " + std::to_string (device.id), "env");

    {
        // The block ends the first program before the device is restarted and the second one
        // starts; both use the same session folders.
        apptest::RemoteHub first (session.folders, options.program);
        REQUIRE (first.hub.waitForStep ("page painted: update prompt"));
        first.startUpdate();
        // Read once startUpdate() has returned; the kill offset and the update's end are both
        // counted from this moment, so they can be compared.
        const auto clicked = Clock::now();

        if (! offset)
        {
            REQUIRE (first.hub.waitForStep ("page painted: Orbisel Two hub"));
            if (updateEnd != nullptr)
                *updateEnd = std::chrono::duration<double, std::milli> (Clock::now() - clicked).count();
            first.hub.quit();
        }
        else
        {
            // Sleeping to a fixed point instead of for a duration keeps the time spent since the
            // click from adding to the offset. Offset 0 does not sleep and kills right away.
            std::this_thread::sleep_until (clicked + std::chrono::milliseconds (*offset));
            ::kill (first.hub.getPid(), SIGKILL);
            // Waits until the killed process is gone, so the device is not restarted while that
            // program could still be talking to it.
            first.hub.waitForExit();
        }
    }

    // A device away in the update's own restart comes back first; then the power cycle.
    const auto present = waitForDevice (emulator);
    // A failed REQUIRE throws out of run() and ends the test case, so one broken run stops the
    // sweep instead of counting as unsound.
    REQUIRE (present.has_value());
    REQUIRE (emulator.command ("restart " + std::to_string (present->id), "restarting") == "restarting");
    REQUIRE (waitForDevice (emulator, present->id).has_value());

    {
        // The same folders as the first start, so whatever the killed program left on disk is
        // there for this one to pick up.
        apptest::RemoteHub second (session.folders, options.program);
        // A fixed time and not a log step, because what the second start has to do depends on
        // where the first was killed.
        std::this_thread::sleep_for (std::chrono::seconds (options.settle));
        second.hub.quit();
    }

    // The second start may itself have restarted the device, so it is waited for again and read
    // under its present id.
    const auto now = waitForDevice (emulator);
    REQUIRE (now.has_value());
    const auto status = emulator.status (now->id);

    EndState end;
    end.firmware = apptest::statusField (status, "firmware");
    end.resets = apptest::statusField (status, "factory-resets");
    end.gain = std::to_string (emulator.get (now->id, "preampGainStage"));
    const auto environmentNow = emulator.command ("env " + std::to_string (now->id), "env");
    // rfind with position 0 tests whether the reply begins with the text saved before the update,
    // so entries added after it still count as kept. An unexpected reply is printed whole.
    end.serial = environmentNow.rfind (environment, 0) == 0 ? "kept" : (environmentNow == "env erased" ? "lost (erased)" : "lost: " + environmentNow);
    const auto recorded = fileText (std::filesystem::path (session.folders.home) / ".config/Kestrane/Orbisel Hub/due-factory-resets.xml").find ("<Device") != std::string::npos;
    end.record = recorded ? "reset recorded" : "-";

    // The end is sound only as a whole: firmware 1769.0 with no reset and gain 50 matches neither
    // line, although each value alone occurs in one of them.
    const auto old = end.firmware == "1700.0" && end.resets == "0" && end.gain == "50";
    const auto updated = end.firmware == "1769.0" && end.resets == "1" && end.gain == "30";
    end.sound = (old || updated) && end.serial == "kept" && ! recorded;
    return end;
}
} // namespace

// The leading dot in the tag hides the case from a default Catch2 run; main asks for it by name
// with [sweep].
TEST_CASE ("Update cut sweep", "[.sweep]")
{
    std::printf ("%s\n", options.program.empty() ? "this tree's Orbisel Hub" : options.program.c_str());

    auto to = options.to;

    if (to < 0)
    {
        double end = 0;
        const auto whole = run (std::nullopt, &end);
        std::printf ("no kill: the hub painted %.0f ms after the click; firmware %s, %s factory resets, gain %s, serial_str %s\n",
                     end,
                     whole.firmware.c_str(),
                     whole.resets.c_str(),
                     whole.gain.c_str(),
                     whole.serial.c_str());
        // One step is added so that the sweep passes the measured end. From 0 in steps of 40 with
        // an end at 2310.7 ms, `to` becomes 2350 and the last offset is 2320.
        to = static_cast<int> (end) + options.step;
    }

    std::printf ("\n%-9s %-9s %-7s %-5s %-16s %-15s %s\n", "kill (ms)", "firmware", "resets", "gain", "serial_str", "record", "end state");
    int sound = 0, runs = 0;

    for (int offset = options.from; offset <= to; offset += options.step)
    {
        // Every offset is a complete run with its own session and emulator, so no state carries
        // over from the offset before.
        const auto end = run (offset);
        ++runs;
        sound += end.sound ? 1 : 0;
        std::printf ("%-9d %-9s %-7s %-5s %-16s %-15s %s\n", offset, end.firmware.c_str(), end.resets.c_str(), end.gain.c_str(), end.serial.c_str(), end.record.c_str(), end.sound ? "sound" : "NOT SOUND");
        // A run lasts many seconds, so each row is flushed to be seen as soon as it is done, even
        // through a pipe.
        std::fflush (stdout);
    }

    std::printf ("\n%d of %d offsets sound\n", sound, runs);
}

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // Takes the next word as the value and moves `i` past it; with no word left it gives 0.
        // --step raises that to at least 1, without which the sweep would not advance.
        const auto number = [&] { return i + 1 < argc ? std::atoi (argv[++i]) : 0; };

        if (argument == "--help")
        {
            std::printf ("%s", help);
            return 0;
        }
        else if (argument == "--program" && i + 1 < argc)
            options.program = argv[++i];
        else if (argument == "--step")
            options.step = std::max (1, number());
        else if (argument == "--from")
            options.from = number();
        else if (argument == "--to")
            options.to = number();
        else if (argument == "--settle")
            options.settle = number();
        else
        {
            std::fprintf (stderr, "hub-update-cut-bench: unknown argument %s (see --help)\n", argument.c_str());
            return 2;
        }
    }

    // Checked here so that a mistyped path ends with a clear message and 2 before an emulator is
    // started.
    if (! options.program.empty() && ! std::filesystem::exists (options.program))
    {
        std::fprintf (stderr, "hub-update-cut-bench: no program %s\n", options.program.c_str());
        return 2;
    }

    // The session gets a list of its own instead of argv, because Catch2 does not know this
    // program's options. The count passed below must match this list.
    const char* const sessionArguments[] = { argv[0], "[sweep]", "--use-colour", "no" };
    return testing::runCatchSession (4, sessionArguments);
}
