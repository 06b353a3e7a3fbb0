// A device update cut short from outside: a factory reset it made due reaches the device even
// when the program is ended while the device takes its image, or killed there. The emulator
// holds the settings' erase, so the signal lands between the written image and the erase.
#include "HubProgram.h"

#include "../EmulatorProgram.h"

#include <Fixture.h>
#include <catch2/catch.hpp>
#include <testing/Eventually.h>

#include <csignal>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using apptest::EmulatorProgram;
using testing::eventually;

/** The image the application carries for the Two, as the emulator counts it. */
constexpr size_t twoImageBytes = 215296;

std::string statusAfterUpdate (int restarts, int factoryResets)
{
    return "firmware 1769.0 restarts " + std::to_string (restarts) + " factory-resets " + std::to_string (factoryResets)
           + " image-bytes " + std::to_string (twoImageBytes);
}

/** Orbisel Hub under the remote control, which clicks for the test. */
struct RemoteHub
{
    explicit RemoteHub (const apptest::ProgramFolders& folders)
        : hub (folders, { "--bypass-updater", "--bypass-analytics", "--e2e-test-port=" + std::to_string (fixture.getPort()) })
    {
        REQUIRE (fixture.acceptClient());
    }

    /** Clicks the update prompt's "Start Update". */
    void startUpdate()
    {
        const auto reply = e2etest::callRemote (fixture, "click-component", e2etest::args ({ { "component-id", "startUpdateButton/button" } }));
        INFO (reply.error());
        REQUIRE (reply.success());
    }

    e2etest::FixtureServer fixture;
    apptest::HubProgram hub;
};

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
