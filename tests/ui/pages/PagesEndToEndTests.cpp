#include "DeviceEnvironment.h"
#include "EmulatorProgram.h"
#include "PageTestSupport.h"

#include <orbisel/AdaMediator.h>
#include <orbisel/MainHubs.h>
#include <orbisel/StatusPages.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using orbisel::MixerChannelRole;
using orbisel::Model;

namespace
{
juce::uint32 meterTime = 0;
juce::uint32 meterClock()
{
    return meterTime;
}

/** Shows the page the model's state calls for, as the main window's page controller chooses
    it (update in progress, no device, update needed, then the device's hub), replacing it at
    once. */
class PageSwitcher : public juce::Component
    , private Model::Listener
{
public:
    explicit PageSwitcher (const Model& modelToUse)
        : model (modelToUse)
    {
        model.addListener (this);
        choose();
    }

    ~PageSwitcher() override
    {
        model.removeListener (this);
    }

    template <typename Page>
    Page* shown() const
    {
        return dynamic_cast<Page*> (page.get());
    }

    void resized() override
    {
        if (page != nullptr)
            page->setBounds (getLocalBounds());
    }

    int pagesShown = 0;

private:
    enum class Kind
    {
        none,
        updating,
        disconnected,
        prompt,
        hub
    };

    void deviceAdded() override
    {
        choose();
    }
    void deviceSpecificationChanged() override
    {
        choose();
    }
    void deviceRemoved() override
    {
        choose();
    }
    void deviceUpdateStarted() override
    {
        choose();
    }
    void deviceUpdateFinished() override
    {
        choose();
    }

    Kind kindFor() const
    {
        if (model.isDeviceUpdateInProgress())
            return Kind::updating;
        if (! model.hasDevice())
            return Kind::disconnected;
        if (model.deviceNeedsUpdate())
            return Kind::prompt;
        return Kind::hub;
    }

    void choose()
    {
        const auto wanted = kindFor();

        if (wanted == kind)
            return;

        kind = wanted;
        page.reset();

        switch (kind)
        {
            case Kind::updating:
                page = std::make_unique<orbisel::UpdateInProgressPanel>();
                break;
            case Kind::disconnected:
                page = std::make_unique<orbisel::DeviceDisconnectedPanel>();
                break;
            case Kind::prompt:
                page = std::make_unique<orbisel::UpdatePromptPanel> (model);
                break;
            case Kind::hub:
                if (model.getDeviceType() == orbisel::deviceConstants::DeviceType::orbiselOne)
                    page = std::make_unique<orbisel::OrbiselOneMainHub> (model);
                else
                    page = std::make_unique<orbisel::OrbiselTwoMainHub> (model);
                break;
            case Kind::none:
                break;
        }

        if (page != nullptr)
        {
            addAndMakeVisible (*page);
            page->setBounds (getLocalBounds());
            ++pagesShown;
        }
    }

    Model model;
    Kind kind = Kind::none;
    std::unique_ptr<juce::Component> page;
};

/** The device road as the application runs it, with a window: the emulator program serves an
    Orbisel Two in a folder of this test's own, the settings files go to a home folder of its
    own, and the registry mediator carries the device into the Model. */
struct RoadFixture
{
    explicit RoadFixture (std::vector<std::string> emulatorArguments)
        : emulator (withInstance (std::move (emulatorArguments)))
    {
        mediator->setModel (model);
    }

    ~RoadFixture()
    {
        // The registry goes first, as when the application quits with a device attached.
        mediator.reset();
    }

    static std::vector<std::string> withInstance (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.end(), { "--instance", "pages-e2e" });
        return arguments;
    }

    apptest::DeviceEnvironment environment { "kdev-pages" };

    pagetest::PageLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    Model model;
    uitest::DesktopWindow window { 900, 680, &lookAndFeel };
    apptest::EmulatorProgram emulator;
    std::unique_ptr<orbisel::AdaMediator> mediator = std::make_unique<orbisel::AdaMediator>();
};
} // namespace

TEST_CASE ("End to end: a fader and a mute reach the emulated mixer, and the emulated levels move the meters")
{
    RoadFixture road ({ "--model", "orbisel-two" });
    auto& model = road.model;
    REQUIRE (uitest::runUntil ([&] { return model.hasDevice() && model.deviceSpecificationKnown(); }, 30000));
    const auto device = road.emulator.find();
    REQUIRE (device.has_value());

    orbisel::OrbiselTwoMainHub hub (model);
    road.window.addAndMakeVisible (hub);
    hub.setBounds (road.window.getLocalBounds().reduced (30));
    uitest::runPending();
    auto& panel = hub.getMixPanel();

    auto& host = *panel.getStrip (MixerChannelRole::host);
    auto& fader = host.getFader();

    // The host is mono: the device's mixes get the level 3 dB lower.
    road.window.drag (fader, fader.getThumbPosition (-18.0), fader.getThumbPosition (-10.0));
    REQUIRE (fader.getValue() == -10.0);
    CHECK (uitest::runUntil ([&] { return road.emulator.get (device->id, "mixerLevels", 0) == -13; }));

    road.window.click (host.getMuteButton());
    CHECK (uitest::runUntil ([&] { return road.emulator.get (device->id, "mixerMutes", 0) == 1; }));

    // The host's meter follows the microphone: silent while the device hears nothing, moving
    // once it hears a voice. The bar falls by a clock of the test's.
    host.getLevelMeter().setDecayClock (&meterClock);
    const auto& bar = host.getLevelMeter().getMeter (0);
    road.emulator.command ("mute-signal " + std::to_string (device->id) + " 0 1", "ok");
    REQUIRE (uitest::runUntil ([&] { return model.getMeterLevels (MixerChannelRole::host).at (0).getGain() == 0.0f; }));
    meterTime += 2 * orbisel::LevelMeter::decayTimeMs;
    const auto shown = [&] { return kestrane::levelToProportion (bar.getLevel(), bar.getRange()); };
    CHECK (uitest::runUntil ([&] { return shown() == 0.0f; }));

    road.emulator.set (device->id, "preampGainStage", 60, 0);
    road.emulator.command ("mute-signal " + std::to_string (device->id) + " 0 0", "ok");
    CHECK (uitest::runUntil ([&] { return shown() > 0.5f; }));

    // The stereo loopback moves both of its bars.
    auto& loopback = panel.getStrip (MixerChannelRole::loopback1)->getLevelMeter();
    const auto moving = [&] (int channel) { return kestrane::levelToProportion (loopback.getMeter (channel).getLevel(), loopback.getMeter (channel).getRange()) > 0.0f; };
    CHECK (uitest::runUntil ([&] { return moving (0) && moving (1); }));
}

TEST_CASE ("End to end: every gesture on a fader reaches the emulated device, also from a gain the fader cannot show")
{
    // Bluetooth starts at the device's -10 dB, below its fader's 0 to +30 dB; the host at
    // -3.4 dB, between its fader's whole decibels (the device's mix keeps whole decibels, 3 dB
    // lower for the mono host). Each fader shows the nearest position it has.
    struct Start
    {
        const char* name;
        MixerChannelRole role;
        const char* member;
        int deviceBefore;
        int shown;
        int deviceOffset;
    };

    const Start starts[] = {
        { "Bluetooth below its range", MixerChannelRole::bluetooth, "bluetoothVolume", -10, 0, 0 },
        { "the host between two steps", MixerChannelRole::host, "mixerLevels", -6, -3, -3 },
    };

    // Where the user takes the thumb: its top edge (at the bottom end the rest of it lies in
    // the margin the fader keeps for its shadow, which takes no press).
    const auto onThumb = [] (orbisel::Slider& fader) {
        const auto thumb = fader.getThumb().getBounds();
        return juce::Point<int> (thumb.getCentreX(), thumb.getY() + 1);
    };
    const auto pressKey = [] (uitest::DesktopWindow& window, orbisel::Slider& fader, int key) {
        REQUIRE (window.focus (fader.getFrameworkSlider()));
        window.pressKey (juce::KeyPress (key));
    };

    // A gesture, given where it should leave the fader.
    using Gesture = std::function<void (uitest::DesktopWindow&, orbisel::Slider&, int)>;

    struct Row
    {
        const char* name;
        Gesture gesture;
        int bluetoothResult;
        int hostResult;
    };

    const Row rows[] = {
        { "double-click", [&] (auto& window, auto& fader, int) { window.doubleClick (fader, onThumb (fader)); }, 0, 0 },
        { "Alt-click", [&] (auto& window, auto& fader, int) { window.click (fader, onThumb (fader), juce::ModifierKeys::altModifier); }, 0, 0 },
        { "Delete key", [&] (auto& window, auto& fader, int) { pressKey (window, fader, juce::KeyPress::deleteKey); }, 0, 0 },
        { "up key", [&] (auto& window, auto& fader, int) { pressKey (window, fader, juce::KeyPress::upKey); }, 1, -2 },
        { "drag", [&] (auto& window, auto& fader, int to) { window.drag (fader, onThumb (fader), fader.getThumbPosition (to)); }, 12, -10 },
    };

    const auto& start = starts[GENERATE (0, 1)];
    const auto& row = rows[GENERATE (range (0, 5))];
    CAPTURE (start.name, row.name);

    RoadFixture road ({ "--model", "orbisel-two" });
    auto& model = road.model;
    REQUIRE (uitest::runUntil ([&] { return model.hasDevice() && model.deviceSpecificationKnown(); }, 30000));
    const auto device = road.emulator.find();
    REQUIRE (device.has_value());
    const auto deviceValue = [&] { return road.emulator.get (device->id, start.member, 0); };

    // As another part of the program could leave it; the device takes what it can hold.
    if (start.role == MixerChannelRole::host)
        model.setMixerGainLevel (start.role, utils::Level { static_cast<float> (std::pow (10.0, -3.4 / 20.0)) });

    REQUIRE (uitest::runUntil ([&] { return deviceValue() == start.deviceBefore; }));

    orbisel::OrbiselTwoMixPanel panel (model);
    road.window.addAndMakeVisible (panel);
    panel.setBounds (10, 10, 720, 300);
    uitest::runPending();
    auto& fader = panel.getStrip (start.role)->getFader();
    REQUIRE (fader.getValue() == start.shown);

    // Showing the gain wrote nothing back; the gesture writes where it left the fader.
    CHECK (deviceValue() == start.deviceBefore);
    const auto result = start.role == MixerChannelRole::bluetooth ? row.bluetoothResult : row.hostResult;
    row.gesture (road.window, fader, result);
    CHECK (uitest::runUntil ([&] { return fader.getValue() == result; }));
    CHECK (uitest::runUntil ([&] { return deviceValue() == result + start.deviceOffset; }));
}

TEST_CASE ("End to end: the update prompt's button runs the update, shows it in progress, and the hub returns with the device")
{
    // Firmware older than the application carries: the device asks for an update.
    RoadFixture road ({ "--model", "orbisel-two", "--firmware", "1700.0" });
    auto& model = road.model;

    PageSwitcher pages (model);
    road.window.addAndMakeVisible (pages);
    pages.setBounds (road.window.getLocalBounds());

    REQUIRE (uitest::runUntil ([&] { return pages.shown<orbisel::UpdatePromptPanel>() != nullptr; }, 30000));
    CHECK (model.deviceNeedsUpdate());
    const auto before = road.emulator.find();
    REQUIRE (before.has_value());

    road.window.click (pages.shown<orbisel::UpdatePromptPanel>()->getStartButton());
    CHECK (pages.shown<orbisel::UpdateInProgressPanel>() != nullptr);
    CHECK (model.isDeviceUpdateInProgress());

    // The device restarts into the new image and comes back under a new id; the progress page
    // stays throughout, the disconnected page never shows.
    const auto shownBefore = pages.pagesShown;
    REQUIRE (uitest::runUntil ([&] { return pages.shown<orbisel::OrbiselTwoMainHub>() != nullptr; }, 60000));
    CHECK (pages.pagesShown == shownBefore + 1);
    CHECK (model.getFirmwareVersion() == "1769.0");
    CHECK_FALSE (model.deviceNeedsUpdate());

    const auto after = road.emulator.find();
    REQUIRE (after.has_value());
    CHECK (after->id != before->id);
    CHECK (road.emulator.status (after->id).rfind ("firmware 1769.0 restarts 1", 0) == 0);
}
