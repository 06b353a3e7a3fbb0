/*
 * Checks where the main hubs of the two devices place their preamps and mixer, how they look in a
 * snapshot, and when their meters refresh. HubFixture attaches a device to the Model before it
 * makes a hub in its window, and expected positions are worked out from the area handed to the
 * hub. Levels enter through the Model and reach the meters on a tick of the strip or preamp
 * controls that own them, so a test either calls the tick by hand or waits for it. Tests that
 * compare shown levels replace the meters' clocks first, so a falling bar cannot depend on real
 * time.
 */
#include "AppLookAndFeelSupport.h"
#include "PageTestSupport.h"

#include <orbisel/MainHubs.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/widgets/LevelMeter.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using orbisel::MixerChannelRole;
using orbisel::Model;
using orbisel::OrbiselOneMainHub;
using orbisel::OrbiselTwoMainHub;
using orbisel::PreampRole;
using pagetest::orbiselOne;
using pagetest::orbiselTwo;
using R = juce::Rectangle<int>;

// Pixels between neighbouring cells, across and down. The geometry checks use it whole; the pixel
// checks sample at half of it, 15 pixels from the panel on either side.
constexpr int gap = 30;

/** What the main window gives a hub: the look and feel installed first, a window with a
    lightbox over it, and a Model with a device of the hub's model attached. */
struct HubFixture
{
    // Room for the largest area below: it ends at 20 + 1240 = 1260 across and 10 + 900 = 910 down,
    // so no area reaches past the window.
    static constexpr int windowWidth = 1300;
    static constexpr int windowHeight = 960;

    // The device is in the Model before show() makes a hub, so the hub is built with a known
    // specification. The lightbox is added without being made visible, and covers the whole
    // window.
    explicit HubFixture (std::int32_t productId)
    {
        pagetest::attachDevice (model, productId);
        window.addChildComponent (lightbox);
        lightbox.setBounds (window.getLocalBounds());
    }

    // Returns the hub by its own class, so a test can reach its panels, while the fixture keeps it
    // as a plain component. A second call destroys the hub shown before.
    template <typename Hub>
    Hub& show (R area)
    {
        auto made = std::make_unique<Hub> (model);
        // Taken before the pointer is moved: the move hands over ownership and leaves the hub at
        // the same address, so the reference stays valid.
        auto& hub = *made;
        // Index 0 puts the hub behind the window's other children, which keeps the lightbox above
        // it.
        window.addAndMakeVisible (hub, 0);
        hub.setBounds (area);
        // The local reference hides the member of the same name, hence the explicit this.
        this->hub = std::move (made);
        return hub;
    }

    // Members are destroyed in reverse order: the hub goes first, while the lightbox, window,
    // Model and look and feel it was built on still exist. Keep the hub last and the look and feel
    // first.
    pagetest::PageLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    Model model;
    uitest::DesktopWindow window { windowWidth, windowHeight, &lookAndFeel };
    orbisel::Lightbox lightbox;
    std::unique_ptr<juce::Component> hub;
};

/** The content rectangle the hub lays out, in its parent's coordinates: what the parent gave
    it; the hub grows beyond by its shadow insets only. */
R content (juce::Component& hub)
{
    // With insets of 10 on every side, a hub standing at (20, 20) with 860 by 640 pixels would
    // give back the content (30, 30) with 840 by 620.
    const auto insets = uitest::TestLookAndFeel().getShadowContainerInsets();
    return insets.subtractedFrom (hub.getBounds());
}

/** Upper row 6/11 and lower row 5/11 of the height left after the row gap, within a pixel of
    the grid's rounding. */
void checkRows (R area, R upper, R lower)
{
    // A height of 620 leaves 590 for the rows: 321.8 above and 268.2 below, so whole-pixel rows of
    // 322 and 268 pass.
    const auto rows = static_cast<double> (area.getHeight() - gap);
    CHECK (upper.getY() == area.getY());
    CHECK (std::abs (upper.getHeight() - rows * 6.0 / 11.0) <= 1.0);
    CHECK (std::abs (lower.getHeight() - rows * 5.0 / 11.0) <= 1.0);
    // Compared exactly: rounding may move the border between the rows, but must neither change the
    // gap nor leave pixels unused at the bottom.
    CHECK (lower.getY() == upper.getBottom() + gap);
    CHECK (lower.getBottom() == area.getBottom());
}

// Two equal cells come out 405, 285, 605 and 215 pixels wide in these areas. The last is just wide
// enough for a single preamp of 405, with 55 pixels to spare.
const R areas[] = { { 30, 30, 840, 620 }, { 0, 0, 600, 480 }, { 20, 10, 1240, 900 }, { 5, 5, 460, 300 } };
} // namespace

TEST_CASE ("The One's hub: the host preamp 405 pixels wide and centred above the mixer, at every size")
{
    // Catch runs the case from the top for each generated area, so each one gets a new Model,
    // window and hub.
    HubFixture fixture (orbiselOne);
    const auto area = GENERATE (from_range (std::begin (areas), std::end (areas)));
    CAPTURE (area.toString());

    auto& hub = fixture.show<OrbiselOneMainHub> (area);
    CHECK (hub.getComponentID() == "orbiselOneMainHub");
    CHECK (content (hub) == area);

    // Preamp first, mixer second, both shown; the hub adds nothing else but its look-and-feel
    // listener.
    REQUIRE (hub.getNumChildComponents() >= 2);
    CHECK (hub.getIndexOfChildComponent (&hub.getHostPreamp()) < hub.getIndexOfChildComponent (&hub.getMixPanel()));
    CHECK (hub.getHostPreamp().getRole() == PreampRole::host);
    CHECK (hub.getHostPreamp().isVisible());
    CHECK (hub.getMixPanel().isVisible());

    // A panel's bounds are relative to the hub. Adding the hub's position brings them into the
    // window's coordinates, in which the area is given.
    const auto preamp = hub.getHostPreamp().getBounds() + hub.getPosition();
    const auto mixer = hub.getMixPanel().getBounds() + hub.getPosition();

    CHECK (preamp.getWidth() == OrbiselOneMainHub::preampPanelWidth);
    // An area of 840 leaves 840 - 405 = 435 pixels beside the preamp, an odd number that cannot be
    // halved, so the centre may be one pixel off.
    CHECK (std::abs (preamp.getCentreX() - area.getCentreX()) <= 1);
    CHECK (mixer.getX() == area.getX());
    CHECK (mixer.getWidth() == area.getWidth());
    checkRows (area, preamp, mixer);

    // The One has no guest: no guest preamp and no guest or Bluetooth strip.
    CHECK (hub.getMixPanel().getStrip (MixerChannelRole::guest) == nullptr);
    CHECK (hub.getMixPanel().getStrip (MixerChannelRole::bluetooth) == nullptr);
}

TEST_CASE ("The Two's hub: host and guest preamps in equal cells, the mixer spanning both with the gap")
{
    HubFixture fixture (orbiselTwo);
    const auto area = GENERATE (from_range (std::begin (areas), std::end (areas)));
    CAPTURE (area.toString());

    auto& hub = fixture.show<OrbiselTwoMainHub> (area);
    CHECK (hub.getComponentID() == "orbiselTwoMainHub");
    CHECK (content (hub) == area);

    CHECK (hub.getHostPreamp().getRole() == PreampRole::host);
    CHECK (hub.getGuestPreamp().getRole() == PreampRole::guest);
    CHECK (hub.getIndexOfChildComponent (&hub.getHostPreamp()) < hub.getIndexOfChildComponent (&hub.getGuestPreamp()));
    CHECK (hub.getIndexOfChildComponent (&hub.getGuestPreamp()) < hub.getIndexOfChildComponent (&hub.getMixPanel()));

    const auto host = hub.getHostPreamp().getBounds() + hub.getPosition();
    const auto guest = hub.getGuestPreamp().getBounds() + hub.getPosition();
    const auto mixer = hub.getMixPanel().getBounds() + hub.getPosition();

    // With 840 pixels of content each cell is (840 - 30) / 2 = 405.
    CHECK (std::abs (host.getWidth() - guest.getWidth()) <= 1);
    CHECK (std::abs (host.getWidth() - (area.getWidth() - gap) / 2.0) <= 1.0);
    CHECK (host.getX() == area.getX());
    // In the first area the host runs from 30 to 435, the gap to 465 and the guest to 870, which
    // is the area's right edge.
    CHECK (guest.getX() == host.getRight() + gap);
    CHECK (guest.getRight() == area.getRight());
    CHECK (guest.getY() == host.getY());
    CHECK (guest.getHeight() == host.getHeight());

    CHECK (mixer.getX() == host.getX());
    CHECK (mixer.getRight() == guest.getRight());
    checkRows (area, host, mixer);

    if (area.getWidth() == 840)
    {
        CHECK (host.getWidth() == 405);
        CHECK (guest.getWidth() == 405);
    }
}

TEST_CASE ("A hub follows its window: every resize lays the grid out again")
{
    HubFixture fixture (orbiselOne);
    // Starts at a size that the loop also visits, then grows and shrinks the same hub, so a layout
    // done just once at construction would fail.
    auto& hub = fixture.show<OrbiselOneMainHub> ({ 0, 0, 600, 480 });

    for (const auto& area : areas)
    {
        CAPTURE (area.toString());
        hub.setBounds (area);
        CHECK (hub.getHostPreamp().getWidth() == 405);
        checkRows (area, hub.getHostPreamp().getBounds() + hub.getPosition(), hub.getMixPanel().getBounds() + hub.getPosition());
    }
}

TEST_CASE ("The hubs on screen: the panels in their cells, the window showing through the gaps; the hub's children live with it")
{
    using LAF = uitest::TestLookAndFeel;
    const auto productId = GENERATE (orbiselOne, orbiselTwo);
    CAPTURE (productId);

    HubFixture fixture (productId);
    const R area { 30, 30, 840, 620 };
    // The casts give both branches one type. The branch not chosen is not evaluated, so a single
    // hub is made.
    auto& hub = productId == orbiselOne ? static_cast<juce::Component&> (fixture.show<OrbiselOneMainHub> (area))
                                        : static_cast<juce::Component&> (fixture.show<OrbiselTwoMainHub> (area));
    uitest::runPending();

    const auto image = uitest::snapshot (fixture.window);
    uitest::saveSnapshot (image, productId == orbiselOne ? "hub-one.png" : "hub-two.png");

    orbisel::MixPanel* mixer = nullptr;
    // The hub is known here just as a component, so its mixer is looked up among the children by
    // type.
    for (auto* child : hub.getChildren())
        if (auto* panel = dynamic_cast<orbisel::MixPanel*> (child))
            mixer = panel;

    REQUIRE (mixer != nullptr);
    const auto mixerArea = mixer->getBounds() + hub.getPosition();

    // The row gap shows the window; the mixer's title row shows the panel.
    CHECK (uitest::isClose (image.getPixelAt (area.getCentreX(), mixerArea.getY() - gap / 2), fixture.window.background));
    CHECK (uitest::isClose (image.getPixelAt (mixerArea.getRight() - 4, mixerArea.getY() + 4), LAF::panel));

    // The strips poll the meters while they have a signal (the device is known), and stop
    // with the hub: the Model keeps no listener of a destroyed hub.
    fixture.model.setMeterLevels (MixerChannelRole::host, { utils::Level { 0.5f } });
    for (auto* strip : mixer->getChildren())
        if (auto* channel = dynamic_cast<orbisel::ChannelStripComponent*> (strip); channel != nullptr && channel->getRole() == MixerChannelRole::host)
            CHECK (channel->isTimerRunning());

    // Destroys the hub while the Model lives on. The changes that follow would call into freed
    // memory if a strip or preamp had stayed registered as a listener.
    fixture.hub.reset();
    fixture.model.setMixerGainLevel (MixerChannelRole::host, utils::Level { 0.5f });
    fixture.model.setPreampGainLevel (PreampRole::host, utils::Level { 0.5f });
    fixture.model.removeDevice();
    uitest::runPending();
}

TEST_CASE ("Under the application's look and feel: the strips keep 10 pixels above their names, the hub shows on the window's background")
{
    const auto scheme = GENERATE (orbisel::colourScheme::light, orbisel::colourScheme::dark);
    CAPTURE (scheme);

    uitest::TemporaryHome home;
    uitest::AppLookAndFeelFixture fixture (scheme, orbisel::Language::english, 900, 680);
    pagetest::attachDevice (fixture.model, orbiselTwo);
    // A gain of 0.125 is about -18 dB, the middle of the default fader's travel, so the host's
    // thumb stands clear of both ends in the picture.
    fixture.model.setMixerGainLevel (MixerChannelRole::host, utils::Level { 0.125f });

    // Declared after the fixture, so it is destroyed before the Model and window it refers to.
    OrbiselTwoMainHub hub (fixture.model);
    fixture.window.addAndMakeVisible (hub);
    const R area { 30, 30, 840, 620 };
    hub.setBounds (area);

    for (auto role : { MixerChannelRole::host, MixerChannelRole::aux, MixerChannelRole::loopback1, MixerChannelRole::showMix })
    {
        auto& strip = *hub.getMixPanel().getStrip (role);
        strip.getLevelMeter().setDecayClock (&pagetest::frozenClock);
        // The new levels keep the count the Model already holds for the role, so one-bar and
        // two-bar channels can be fed alike.
        fixture.model.setMeterLevels (role, std::vector<utils::Level> (fixture.model.getMeterLevels (role).size(), utils::Level { 0.5f }));
        // Ticks the strip by hand, so the picture need not wait for the timer to bring the levels
        // in.
        strip.timerCallback();

        // The name label, then the look and feel's 10-pixel inset, then the mute button.
        CHECK (strip.getMuteButton().getBottom() == strip.getNameLabel().getY() - 10);
    }

    uitest::runPending();
    const auto image = uitest::snapshot (fixture.window);
    uitest::saveSnapshot (image, scheme == orbisel::colourScheme::light ? "hub-two-light.png" : "hub-two-dark.png");

    // The gaps between the panels show the window; the panels do not.
    const auto background = fixture.lookAndFeel.findColour (orbisel::windowBackgroundColourId);
    const auto mixer = hub.getMixPanel().getBounds() + hub.getPosition();
    const auto host = hub.getHostPreamp().getBounds() + hub.getPosition();
    CHECK (uitest::isClose (image.getPixelAt (area.getCentreX(), mixer.getY() - gap / 2), background));
    // The host ends at x = 435, so this point is x = 450, midway between the two preamps.
    CHECK (uitest::isClose (image.getPixelAt (host.getRight() + gap / 2, host.getCentreY()), background));
    CHECK_FALSE (uitest::isClose (image.getPixelAt (mixer.getCentreX(), mixer.getY() + 20), background));
}

TEST_CASE ("Every meter of a hub, strips and preamps alike, refreshes in one round from the device's specification until it goes")
{
    HubFixture fixture (orbiselTwo);
    auto& hub = fixture.show<OrbiselTwoMainHub> ({ 30, 30, 840, 620 });

    // Pairs a meter with the component whose timer refreshes it and with the role its levels come
    // from. The pointers refer into the hub, which has to outlive the list.
    struct Meter
    {
        orbisel::LevelMeter* meter;
        kestrane::FrameTimer* refresh;
        MixerChannelRole source;
    };

    std::vector<Meter> meters;

    for (auto* child : hub.getMixPanel().getChildren())
        if (auto* strip = dynamic_cast<orbisel::ChannelStripComponent*> (child))
            meters.push_back ({ &strip->getLevelMeter(), strip, strip->getRole() });

    // The host preamp reads the same levels as the host strip, and the guest preamp the same as
    // the guest strip, so both roles appear twice in the list.
    for (auto* panel : { &hub.getHostPreamp(), &hub.getGuestPreamp() })
    {
        REQUIRE (panel->getMainControls() != nullptr);
        auto& controls = *panel->getMainControls();
        meters.push_back ({ &controls.getLevelMeter(), &controls, panel == &hub.getHostPreamp() ? MixerChannelRole::host : MixerChannelRole::guest });
    }

    // More than the two preamps alone: at least one strip has to be found, or the comparison
    // between strips and preamps would mean nothing.
    REQUIRE (meters.size() > 2);

    // A level of its own for each source, below clipping; frozen meters show it as it is.
    const auto levelOf = [] (MixerChannelRole role) { return 0.1f + 0.05f * static_cast<float> (static_cast<int> (role)); };
    const auto shows = [&] (const Meter& m) { return m.meter->getMeter (0).getLevel().getGain() == Approx (levelOf (m.source)); };

    for (auto& m : meters)
    {
        m.meter->setDecayClock (&pagetest::frozenClock);
        fixture.model.setMeterLevels (m.source, std::vector<utils::Level> (fixture.model.getMeterLevels (m.source).size(), utils::Level { levelOf (m.source) }));
        CHECK (m.refresh->isTimerRunning());
        // 1000 / 60 is 16.7, cut to 16 whole milliseconds.
        CHECK (m.refresh->getTimerInterval() == 16);
    }

    // Once one meter shows its level, all do: they were refreshed in the same round.
    REQUIRE (uitest::runUntil ([&] { return std::any_of (meters.begin(), meters.end(), shows); }));
    for (auto& m : meters)
    {
        CAPTURE (m.meter->getParentComponent()->getTitle());
        CHECK (shows (m));
    }

    fixture.model.removeDevice();
    // Checked without running events: the timers have to stop within the removeDevice() call
    // itself.
    for (auto& m : meters)
        CHECK_FALSE (m.refresh->isTimerRunning());

    // The same strips and controls have to start again when a device comes back, without the hub
    // being rebuilt.
    pagetest::attachDevice (fixture.model, orbiselTwo);
    for (auto& m : meters)
        CHECK (m.refresh->isTimerRunning());
}

namespace
{
// Kept outside the test because the meters take a plain function as their clock, which cannot
// capture a local variable. The time stands still until the test moves it on.
juce::uint32 meterClockNow = 100000;

juce::uint32 meterClock()
{
    return meterClockNow;
}
} // namespace

TEST_CASE ("A meter's refresh stops once its levels light nothing and its bars have fallen to the bottom; a signal starts it again", "[idle]")
{
    HubFixture fixture (orbiselTwo);
    auto& hub = fixture.show<OrbiselTwoMainHub> ({ 30, 30, 840, 620 });

    auto& strip = *hub.getMixPanel().getStrip (MixerChannelRole::guest);
    REQUIRE (hub.getGuestPreamp().getMainControls() != nullptr);
    auto& preamp = *hub.getGuestPreamp().getMainControls();

    struct Meter
    {
        orbisel::LevelMeter& meter;
        kestrane::FrameTimer& refresh;
    };
    // Both meters show the guest's levels but are refreshed by different timers, so each has to
    // find its own moment to stop.
    const Meter meters[] = { { strip.getLevelMeter(), strip }, { preamp.getLevelMeter(), preamp } };

    const auto setLevel = [&] (float gain) {
        fixture.model.setMeterLevels (MixerChannelRole::guest, std::vector<utils::Level> (fixture.model.getMeterLevels (MixerChannelRole::guest).size(), utils::Level { gain }));
    };

    // The clock is set before the first signal, so the rise and the later fall are timed by the
    // same clock.
    for (const auto& m : meters)
        m.meter.setDecayClock (&meterClock);

    // A signal: the bars rise, and go on refreshing while they show it.
    setLevel (0.5f);
    CHECK (fixture.model.hasMeterSignal (MixerChannelRole::guest));
    REQUIRE (uitest::runUntil ([&] { return std::none_of (std::begin (meters), std::end (meters), [] (const Meter& m) { return m.meter.isStill(); }); }));

    // Silence (below the meters' bottom, -60 dB): the bars fall over 1.5 s by their clock,
    // and the refresh runs on until they stand at the bottom.
    setLevel (0.0005f);
    CHECK_FALSE (fixture.model.hasMeterSignal (MixerChannelRole::guest));
    // Ticks may run here, but the clock has not moved, so the bars cannot have fallen yet and the
    // refresh must go on.
    uitest::runPending();
    for (const auto& m : meters)
    {
        CHECK_FALSE (m.meter.isStill());
        CHECK (m.refresh.isTimerRunning());
    }

    // Moves the clock by one full decay time in a single step, so the next ticks find the bars at
    // the bottom without a real wait.
    meterClockNow += orbisel::LevelMeter::decayTimeMs;
    REQUIRE (uitest::runUntil ([&] { return std::none_of (std::begin (meters), std::end (meters), [] (const Meter& m) { return m.refresh.isTimerRunning(); }); }));
    for (const auto& m : meters)
        CHECK (m.meter.isStill());

    // The Model says a signal came: the refresh runs again at once.
    setLevel (0.5f);
    // Checked before any event runs, so the start has to come from the Model's call and not from a
    // later tick.
    for (const auto& m : meters)
        CHECK (m.refresh.isTimerRunning());
    // A running timer alone is not enough: the bars have to leave the bottom again.
    REQUIRE (uitest::runUntil ([&] { return std::none_of (std::begin (meters), std::end (meters), [] (const Meter& m) { return m.meter.isStill(); }); }));
}
