// The application's own remote commands, against Orbisel Hub itself under Xvfb, driven over
// TCP as a test fixture drives it.

#include "HubSession.h"

#include <EmulatorProgram.h>

#include <catch2/catch.hpp>

using namespace e2etest;

namespace
{
/** One request and what its reply must be: the error text, or success with one datum. */
struct Step
{
    // Shown with the request when a check fails, to tell apart steps that send the same command.
    const char* what;
    juce::String type;
    juce::var arguments;
    juce::String error; // empty: success
    // Empty: the success flag alone is checked and `value` is ignored.
    juce::String key = {};
    juce::var value = {};
};

const juce::String getError { "Error getting Virtual Device headphone mute" };
const juce::String setError { "Error setting Virtual Device headphone mute" };

// Sends the steps in order over one session, so each runs in the state the earlier ones left;
// moving or removing a step can change what later ones must expect.
void runSteps (HubSession& hub, std::initializer_list<Step> steps)
{
    for (const auto& step : steps)
    {
        // Logged before the call, so a failure inside the call also names its step.
        INFO (step.what << ": " << step.type << " " << juce::JSON::toString (step.arguments, true));
        const auto reply = hub.call (step.type, step.arguments);

        if (step.error.isNotEmpty())
        {
            // A wrong error is recorded and the steps go on, so one run can show several
            // mismatches.
            CHECK_FALSE (reply.success());
            CHECK (reply.error() == step.error);
        }
        else
        {
            // Unlike the error checks, this ends the test: a failed command leaves a state the
            // later steps do not expect, and their failures would only mislead.
            REQUIRE (reply.success());
            if (step.key.isNotEmpty())
                CHECK (reply.data (step.key) == step.value);
        }
    }
}
} // namespace

// Product ids are hexadecimal text, with or without 0x. The number 33303 equals 0x8217, the
// supported id, but its text "33303" is read as 0x33303, so nothing is attached although the
// request succeeds. The mute query after it proves that, since it fails without a current
// simulated device.
TEST_CASE ("Orbisel Hub plugs simulated devices in and out and reads and sets their headphone mute over the remote control")
{
    // Declared before the session, so it is set up before Orbisel Hub starts and is torn down
    // after the session ends.
    HubEnvironment environment;
    HubSession hub;

    // Each reply comes after the attachment or removal it caused has been handed to the
    // message thread, so the next request already sees it.
    runSteps (hub,
              {
                  { "no device yet", "getHeadphoneMute", {}, getError },
                  { "no device yet", "setHeadphoneMute", args ({ { "muted", true } }), setError },
                  { "nothing to remove", "disconnectDevice", {}, {} },
                  { "an Orbisel Two, headphones muted", "connectDevice", args ({ { "productId", "8217" }, { "headphonesMuted", true } }), {} },
                  { "it starts muted", "getHeadphoneMute", {}, {}, "muted", true },
                  { "a missing value unmutes", "setHeadphoneMute", {}, {} },
                  { "unmuted", "getHeadphoneMute", {}, {}, "muted", false },
                  { "muted again", "setHeadphoneMute", args ({ { "muted", true } }), {} },
                  { "read back", "getHeadphoneMute", {}, {}, "muted", true },
                  { "a second device is kept back", "connectDevice", args ({ { "productId", "8217" } }), {} },
                  { "the first stays current", "getHeadphoneMute", {}, {}, "muted", true },
                  { "removed", "disconnectDevice", {}, {} },
                  { "gone", "getHeadphoneMute", {}, getError },
                  { "hexadecimal with its prefix, no headphone setting", "connectDevice", args ({ { "productId", "0x8217" } }), {} },
                  { "starts unmuted", "getHeadphoneMute", {}, {}, "muted", false },
                  { "removed", "disconnectDevice", {}, {} },
                  { "a number is read as hexadecimal text: 0x33303, not supported", "connectDevice", args ({ { "productId", 33303 }, { "headphonesMuted", true } }), {} },
                  { "so nothing was attached", "getHeadphoneMute", {}, getError },
                  { "an Orbisel One", "connectDevice", args ({ { "productId", "8216" } }), {} },
                  { "attached", "getHeadphoneMute", {}, {}, "muted", false },
                  { "removed", "disconnectDevice", {}, {} },
              });
}

// The mute query after the misspelt names shows that "ConnectDevice" was not merely answered with
// an error but also attached nothing. In the toggle-state steps a missing and an empty id give the
// same error, and 1025 stars are the shortest id past the limit of 1024.
TEST_CASE ("Orbisel Hub's own commands are matched by their whole name, letter case included")
{
    HubEnvironment environment;
    HubSession hub;

    runSteps (hub,
              {
                  { "capitals", "ConnectDevice", args ({ { "productId", "8217" } }), "Unhandled message" },
                  { "lower case", "getheadphonemute", {}, "Unhandled message" },
                  { "a longer name", "disconnectDevices", {}, "Unhandled message" },
                  { "so nothing was attached", "getHeadphoneMute", {}, getError },
                  { "no component named", "getButtonToggleState", {}, "componentId is required" },
                  { "an empty name", "getButtonToggleState", args ({ { "componentId", "" } }), "componentId is required" },
                  { "no such component", "getButtonToggleState", args ({ { "componentId", "noSuchButton" } }), "Couldn't find component with ID: noSuchButton" },
                  { "a name longer than any", "getButtonToggleState", args ({ { "componentId", juce::String::repeatedString ("*", 1025) } }), "componentId is longer than 1024 characters" },
              });
}

TEST_CASE ("Orbisel Hub answers a component id of many stars within a second, and refuses one too long for any id")
{
    HubEnvironment environment;
    HubSession hub;
    constexpr int withinASecond = 1000;
    // With this character at the end no id can match, so a matcher that backtracks over the stars
    // would have to try every way of splitting the id before giving up.
    const juce::String matchesNothing ("\x01");

    // At 21 characters the id is under the length limit, so it is really matched against the
    // components. Finding none is still a success, with "exists" false.
    const auto fewStars = hub.call ("get-component-visibility", args ({ { "component-id", juce::String::repeatedString ("*", 20) + matchesNothing } }), withinASecond);
    CHECK (fewStars.success());
    CHECK (fewStars.data ("exists") == juce::var (false));

    // The limit has to be applied before any matching: these 1000001 characters are refused by
    // length, within the same second.
    const auto millionStars = hub.call ("click-component", args ({ { "component-id", juce::String::repeatedString ("*", 1000000) + matchesNothing } }), withinASecond);
    CHECK (millionStars.error() == "component-id is longer than 1024 characters");

    // An ordinary request afterwards shows that the long one did not leave the application busy or
    // the connection broken.
    CHECK (hub.call ("getHeadphoneMute", {}, withinASecond).error() == getError);
}

TEST_CASE ("A real device stays attached when the remote control disconnects a device")
{
    HubEnvironment environment;
    // Has to come before the session, because the test relies on the device being there while
    // Orbisel Hub starts.
    apptest::EmulatorProgram emulator ({ "--model", "orbisel-two", "--instance", "hub-e2e" });
    HubSession hub;

    // Orbisel Hub attaches the emulated device while it starts, before it serves requests. A
    // simulated device announced while it is attached is kept back, so the headphone commands,
    // which reach only a current simulated device, fail as long as the real one is current.
    runSteps (hub,
              {
                  { "a simulated device is kept back", "connectDevice", args ({ { "productId", "8217" } }), {} },
                  { "the real device is current", "getHeadphoneMute", {}, getError },
                  { "the real device is never written", "setHeadphoneMute", args ({ { "muted", true } }), setError },
                  { "answers success", "disconnectDevice", {}, {} },
                  { "a new simulated device", "connectDevice", args ({ { "productId", "8217" } }), {} },
                  { "is kept back too: the real device is still attached", "getHeadphoneMute", {}, getError },
              });

    // The output mutes share one member of the device; nothing wrote it.
    const auto device = emulator.find();
    // Must stop the test here, as the next line dereferences the result.
    REQUIRE (device.has_value());
    // Catches a mute request that reached the real device even though its reply reported an error.
    CHECK (emulator.writes (device->id, "directMonitorMainOffset") == 0);
}

TEST_CASE ("Orbisel Hub starts normally when the self-test option is only nearly given")
{
    // Only the whole, lower-case option selects the self-test run; a run would end without
    // ever connecting to the fixture.
    for (const auto* nearMiss : { "--RUN-TESTS", "--run-tests=1", "--Run-Tests" })
    {
        INFO (nearMiss);
        // Built anew for each spelling, so every option is tried on a fresh start and the previous
        // session has ended first.
        HubEnvironment environment;
        HubSession hub ({ nearMiss });
        // Disconnecting succeeds even with no device attached, so any reply problem here points to
        // the start itself.
        CHECK (hub.call ("disconnectDevice").success());
    }
}

// A success reply does not mean the window has changed yet, so the pages are waited for instead of
// being read once. Waiting for the device's page before disconnecting makes sure that its later
// absence is a real change and not a page that never appeared.
TEST_CASE ("A simulated Orbisel Two brings up its hub, and its removal the disconnected page", "[main-window]")
{
    HubEnvironment environment;
    HubSession hub;

    REQUIRE (hub.call ("connectDevice", args ({ { "productId", "8217" } })).success());
    CHECK (hub.waitForVisibility ("orbiselTwoMainHub", true));

    REQUIRE (hub.call ("disconnectDevice").success());
    CHECK (hub.waitForVisibility ("deviceDisconnectedPanel", true));
    // Checked as well as the panel, since both could be visible at once if the old page were not
    // taken down.
    CHECK (hub.waitForVisibility ("orbiselTwoMainHub", false));
}
