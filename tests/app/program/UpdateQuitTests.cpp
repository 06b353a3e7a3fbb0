// A device update cut short from outside: a factory reset it made due reaches the device even
// when the program is ended while the device takes its image, or killed there. The emulator
// holds a step of the device's (the settings' erase, and in the last table every erase, write
// and restart of the update), so the signal lands exactly between two of them.
#include "RemoteHub.h"

#include "../EmulatorProgram.h"

#include <Fixture.h>
#include <catch2/catch.hpp>
#include <testing/Eventually.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using apptest::EmulatorProgram;
using apptest::RemoteHub;
using apptest::statusField;
using testing::eventually;

/** The image the application carries for the Two, as the emulator counts it. */
constexpr size_t twoImageBytes = 215296;

std::string statusAfterUpdate (int restarts, int factoryResets)
{
    return "firmware 1769.0 restarts " + std::to_string (restarts) + " factory-resets " + std::to_string (factoryResets)
           + " image-bytes " + std::to_string (twoImageBytes);
}

std::string fileText (const std::filesystem::path& path)
{
    std::ifstream stream (path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

/** The emulated device under a new id, once it has come back from a restart. */
std::optional<EmulatorProgram::Device> waitForReturn (EmulatorProgram& emulator, std::uint64_t oldId)
{
    std::optional<EmulatorProgram::Device> back;
    eventually ([&] {
        back = emulator.find();
        return back.has_value() && back->id != oldId;
    });
    return back.has_value() && back->id != oldId ? back : std::nullopt;
}
} // namespace

TEST_CASE ("An update's factory reset reaches the device once when the program is ended in the step that writes the image, erases the settings and restarts", "[program][update-quit]")
{
    enum class Ending
    {
        quit,
        secondSignal,
        kill,
    };

    struct Row
    {
        const char* ending;
        Ending how;
        int status;
    };

    const Row rows[] = {
        { "SIGTERM while the settings' erase waits", Ending::quit, 0 },
        { "SIGTERM, then a second SIGTERM while the settings' erase waits", Ending::secondSignal, 128 + SIGTERM },
        { "SIGKILL while the settings' erase waits; the device restarts as after a power cycle", Ending::kill, 128 + SIGKILL },
    };

    const auto& row = rows[GENERATE (range (0, 3))];
    CAPTURE (row.ending);

    apptest::ProgramSession session;
    EmulatorProgram emulator ({ "--model", "orbisel-two", "--firmware", "1700.0" });
    const auto id = emulator.find()->id;
    const auto device = std::to_string (id);
    emulator.set (id, "preampGainStage", 50);
    REQUIRE (emulator.command ("hold-settings-erase " + device + " 1", "ok") == "ok");

    auto first = std::make_unique<RemoteHub> (session.folders);
    auto& hub = first->hub;
    REQUIRE (hub.waitForStep ("page painted: update prompt"));
    first->startUpdate();

    // The image is written and the erase has begun: the step is half done.
    const auto eraseHeld = [&] {
        std::this_thread::sleep_for (20ms);
        return emulator.command ("settings-erase " + device, "held") == "held 1";
    };
    REQUIRE (eventually (eraseHeld, 60s));
    CHECK (emulator.status (id) == "firmware 1700.0 restarts 0 factory-resets 0 image-bytes " + std::to_string (twoImageBytes));

    std::optional<EmulatorProgram::Device> back;

    if (row.how == Ending::kill)
    {
        ::kill (hub.getPid(), SIGKILL);
        CHECK (hub.waitForExit() == row.status);
        REQUIRE (emulator.command ("hold-settings-erase " + device + " 0", "ok") == "ok");

        // The next power cycle boots the written image on the old settings.
        REQUIRE (emulator.command ("restart " + device, "restarting") == "restarting");
        back = waitForReturn (emulator, id);
        REQUIRE (back.has_value());
        REQUIRE (emulator.status (back->id) == statusAfterUpdate (1, 0));
        REQUIRE (emulator.get (back->id, "preampGainStage") == 50);
    }
    else
    {
        ::kill (hub.getPid(), SIGTERM);

        if (row.how == Ending::secondSignal)
        {
            REQUIRE (eventually ([&] { return ! apptest::isSignalPending (hub.getPid(), SIGTERM); }));
            ::kill (hub.getPid(), SIGTERM);

            // It says why it does not end yet, and waits.
            CHECK (eventually ([&] { return hub.output().find ("waiting for the device") != std::string::npos || ! hub.isRunning(); }));
            CHECK (hub.isRunning());
        }

        REQUIRE (emulator.command ("hold-settings-erase " + device + " 0", "ok") == "ok");
        CHECK (hub.waitForExit() == row.status);
        INFO (apptest::withoutXErrorLines (hub.output()));

        // The erase and the restart went out before the end.
        back = waitForReturn (emulator, id);
        REQUIRE (back.has_value());
        CHECK (emulator.status (back->id) == statusAfterUpdate (1, 1));
    }

    first.reset();

    // Started again, the program gives the device the reset it is still due, and no other.
    RemoteHub second (session.folders);
    REQUIRE (second.hub.waitForStep ("page painted: Orbisel Two hub"));
    const auto now = emulator.find();
    INFO (apptest::withoutXErrorLines (second.hub.output()));
    REQUIRE (now.has_value());
    CHECK (second.hub.hasStep ("page painted: update in progress") == (row.how == Ending::kill));
    CHECK (emulator.status (now->id) == statusAfterUpdate (row.how == Ending::kill ? 2 : 1, 1));
    CHECK (emulator.get (now->id, "preampGainStage") == 30);
    CHECK (second.hub.quit() == 0);
}

TEST_CASE ("An update killed at any step leaves the device whole: on its old firmware with its settings, or on the new one after exactly one factory reset, and its serial number kept", "[program][update-quit][update-cut]")
{
    struct Row
    {
        const char* cut;
        const char* step;        // the step the emulator holds when the program is killed
        bool afterReturn;        // held once the device is back from the update's restart
        bool updated;            // the device ends on the new firmware
        bool powerCycled = true; // before the next start; else only after it has seen the device
    };

    const Row rows[] = {
        { "App_Upgrade's erase, before the image", "App_Upgrade erase", false, false },
        { "the image's write", "App_Upgrade write", false, false },
        { "the factory reset's rewrite of App_Env, before its erase", "App_Env erase", false, true },
        { "the factory reset's rewrite of App_Env, erased and not yet written", "App_Env write", false, true },
        { "the settings' erase", "App_Settings erase", false, true },
        { "after the settings' erase, before the record's removal: the restart waits", "reset", false, true },
        { "the same, and the next start sees the device before its power cycle", "reset", false, true, false },
        { "the returned device's rewrite of App_Env, before its erase", "App_Env erase", true, true },
        { "the returned device's rewrite of App_Env, erased and not yet written", "App_Env write", true, true },
    };

    const auto& row = rows[GENERATE (range (0, 9))];
    CAPTURE (row.cut);

    apptest::ProgramSession session;
    EmulatorProgram emulator ({ "--model", "orbisel-two", "--firmware", "1700.0" });
    const auto first = *emulator.find();
    const auto environment = "env whole serial_str=ORB" + std::to_string (first.serial) + "\\n";
    REQUIRE (emulator.command ("env " + std::to_string (first.id), "env") == environment);
    emulator.set (first.id, "preampGainStage", 50);

    const auto hold = [&] (std::uint64_t id, const std::string& step, bool on) {
        REQUIRE (emulator.command ("hold " + std::to_string (id) + " " + step + (on ? " 1" : " 0"), "ok") == "ok");
    };
    const auto waitUntilHeld = [&] (std::uint64_t id, const std::string& step) {
        return eventually ([&] {
            std::this_thread::sleep_for (10ms);
            return emulator.command ("held " + std::to_string (id) + " " + step, "held") == "held 1";
        },
                           60s);
    };

    auto id = first.id;
    hold (id, row.afterReturn ? "reset" : row.step, true);

    {
        RemoteHub hub (session.folders);
        REQUIRE (hub.hub.waitForStep ("page painted: update prompt"));
        hub.startUpdate();

        if (row.afterReturn)
        {
            // The update's restart goes once the step is held for the device's return.
            REQUIRE (waitUntilHeld (id, "reset"));
            hold (id, row.step, true);
            hold (id, "reset", false);
            const auto back = waitForReturn (emulator, id);
            REQUIRE (back.has_value());
            id = back->id;
        }

        REQUIRE (waitUntilHeld (id, row.step));

        // As a crash or a power cut would: nothing of the program runs after this.
        ::kill (hub.hub.getPid(), SIGKILL);
        CHECK (hub.hub.waitForExit() == 128 + SIGKILL);
    }

    // What the step was doing is lost with the program; the device is power-cycled.
    hold (id, row.step, false);
    const auto recordFile = std::filesystem::path (session.folders.home) / ".config/Kestrane/Orbisel Hub/due-factory-resets.xml";
    const auto powerCycle = [&] {
        REQUIRE (emulator.command ("restart " + std::to_string (id), "restarting") == "restarting");
        const auto back = waitForReturn (emulator, id);
        REQUIRE (back.has_value());
        id = back->id;
    };

    if (row.powerCycled)
        powerCycle();

    RemoteHub second (session.folders);

    if (! row.powerCycled)
    {
        // Still the old firmware, the image waiting in its segment: the reset waits with it.
        REQUIRE (second.hub.waitForStep ("page painted: update prompt"));
        CHECK (fileText (recordFile).find ("<Device") != std::string::npos);
        powerCycle();
    }

    REQUIRE (second.hub.waitForStep (row.updated ? "page painted: Orbisel Two hub" : "page painted: update prompt"));
    const auto now = emulator.find();
    REQUIRE (now.has_value());
    INFO (apptest::withoutXErrorLines (second.hub.output()));

    const auto status = emulator.status (now->id);
    const auto environmentNow = emulator.command ("env " + std::to_string (now->id), "env");
    CAPTURE (status, environmentNow);
    CHECK (statusField (status, "firmware") == (row.updated ? "1769.0" : "1700.0"));
    CHECK (statusField (status, "factory-resets") == (row.updated ? "1" : "0"));
    CHECK (emulator.get (now->id, "preampGainStage") == (row.updated ? 30 : 50));
    CHECK (environmentNow.rfind (environment, 0) == 0);

    // Nothing is left owed for a later start.
    CHECK (fileText (recordFile).find ("<Device") == std::string::npos);
    CHECK (second.hub.quit() == 0);
}
