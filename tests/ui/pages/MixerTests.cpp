/*
 * Checks the mixer panels of the two devices and their channel strips: layout, fader and mute
 * traffic with the Model, clip lights, meter refresh, accessible titles and the drawn picture.
 * MixerFixture supplies the window and Model; each test decides whether a device is attached
 * before or after the panel is made. User actions travel from a control to the Model, while
 * changes made on the Model travel to the strips, and several tests count callbacks to prove that
 * the second path does not feed the first. Levels reach a meter on a strip's tick, which tests
 * often call by hand.
 */
#include "PageTestSupport.h"

#include <orbisel/mixer/MixPanel.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace
{
using orbisel::ChannelStripComponent;
using orbisel::MixerChannelRole;
using orbisel::Model;
using pagetest::orbiselOne;
using pagetest::orbiselTwo;
using R = juce::Rectangle<int>;

/** What the main window gives a mix panel: the look and feel installed as the default first,
    a window, and a Model. The panel is made by the test, with or without a device attached. */
struct MixerFixture
{
    // The panel's own size. The window is 20 pixels larger each way, which leaves a margin of 10
    // around the panel.
    static constexpr int width = 720;
    static constexpr int height = 300;

    // Takes over the panel, gives it its place and freezes its meters' clocks, so no bar falls
    // while a test compares levels. The result has the panel's own class; the fixture keeps the
    // base class.
    template <typename Panel>
    Panel& show (std::unique_ptr<Panel> newPanel)
    {
        auto& made = *newPanel;
        // Has to come before strips() is called below, since that reads the member. A panel shown
        // earlier is destroyed here.
        panel = std::move (newPanel);
        window.addAndMakeVisible (*panel);
        panel->setBounds (10, 10, width, height);

        for (auto* strip : strips())
            strip->getLevelMeter().setDecayClock (&pagetest::frozenClock);

        return made;
    }

    /** The panel's strips, left to right. */
    std::vector<ChannelStripComponent*> strips() const
    {
        std::vector<ChannelStripComponent*> found;

        for (auto* child : panel->getChildren())
            if (auto* strip = dynamic_cast<ChannelStripComponent*> (child))
                found.push_back (strip);

        // Sorts by position and not by child order, so the result says what a user sees. It has a
        // meaning once the panel has been laid out.
        std::sort (found.begin(), found.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
        return found;
    }

    // Finds a strip through the children and ends the test when there is none, so callers may use
    // the reference without a check. Where a missing strip is expected, tests ask the panel's
    // getStrip() and compare with null.
    ChannelStripComponent& strip (MixerChannelRole role) const
    {
        for (auto* candidate : strips())
            if (candidate->getRole() == role)
                return *candidate;

        FAIL ("no strip for " << role.getName());
        // FAIL already leaves the function by an exception. This line gives the compiler a path
        // that does not end without a return value.
        throw std::logic_error ("unreachable");
    }

    pagetest::PageLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    Model model;
    uitest::DesktopWindow window { width + 20, height + 20, &lookAndFeel };
    // Last, so the panel is destroyed before the window, the Model and the look and feel it uses.
    std::unique_ptr<orbisel::MixPanel> panel;
};

// Every product id other than the One's gets the Two's panel.
std::unique_ptr<orbisel::MixPanel> makePanel (const Model& model, std::int32_t productId)
{
    if (productId == orbiselOne)
        return std::make_unique<orbisel::OrbiselOneMixPanel> (model);

    return std::make_unique<orbisel::OrbiselTwoMixPanel> (model);
}

double decibels (const Model& model, MixerChannelRole role)
{
    return model.getMixerGainLevel (role).getDecibels();
}

// The inverse of reading decibels: -6 gives a gain of about 0.501, 0 gives exactly 1 and 12 gives
// about 3.98.
utils::Level gainOf (double decibels)
{
    return utils::Level { static_cast<float> (std::pow (10.0, decibels / 20.0)) };
}

/** Counts the Model's gain callbacks per role. */
struct GainCallbacks : Model::Listener
{
    explicit GainCallbacks (const Model& modelToWatch)
        : model (modelToWatch)
    {
        // The parameter has another name than the member, so the listener is added to the copy
        // held here, which lives as long as this object.
        model.addListener (this);
    }

    void mixerGainChanged (MixerChannelRole role) override
    {
        // The first callback for a role creates its entry at zero and then counts it. An empty map
        // therefore means that no gain callback came at all.
        ++counts[static_cast<int> (role)];
    }

    // A copy, yet changes made through the test's own Model are counted here: both stand for the
    // same state.
    Model model;
    std::map<int, int> counts;
};
} // namespace

TEST_CASE ("Each model's mix panel shows its channels left to right, grouped by separators, sharing the width")
{
    // One expected panel: its roles from left to right, and where the groups end.
    struct Row
    {
        std::int32_t productId;
        std::vector<MixerChannelRole> strips;
        std::vector<int> separatorsAfter; // indices of the strips a separator follows
    };

    const auto row = GENERATE (Row { orbiselOne,
                                     { MixerChannelRole::host, MixerChannelRole::aux, MixerChannelRole::loopback1, MixerChannelRole::loopback2, MixerChannelRole::showMix },
                                     { 0, 1, 3 } },
                               Row { orbiselTwo,
                                     { MixerChannelRole::host,
                                       MixerChannelRole::guest,
                                       MixerChannelRole::aux,
                                       MixerChannelRole::bluetooth,
                                       MixerChannelRole::loopback1,
                                       MixerChannelRole::loopback2,
                                       MixerChannelRole::showMix },
                                     { 1, 2, 3, 5 } });
    CAPTURE (row.productId);

    MixerFixture fixture;
    pagetest::attachDevice (fixture.model, row.productId);
    auto& panel = fixture.show (makePanel (fixture.model, row.productId));

    CHECK (pagetest::accessibleTitle (panel) == "Mix");

    const auto strips = fixture.strips();
    // Required and not just checked, because the loops below index both lists by the same numbers.
    REQUIRE (strips.size() == row.strips.size());

    std::vector<orbisel::Separator*> separators;
    for (auto* child : panel.getChildren())
        if (auto* separator = dynamic_cast<orbisel::Separator*> (child))
            separators.push_back (separator);

    std::sort (separators.begin(), separators.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
    REQUIRE (separators.size() == row.separatorsAfter.size());

    // Below the 40-pixel title row, above the 15-pixel bottom inset; strips share what the
    // 5-pixel separators leave.
    const auto count = static_cast<int> (strips.size());
    // The One has 5 strips and 3 separators: (720 - 15) / 5 = 141 each. The Two has 7 strips and 4
    // separators: (720 - 20) / 7 = 100 each.
    const auto stripWidth = (MixerFixture::width - 5 * static_cast<int> (separators.size())) / static_cast<float> (count);

    for (int i = 0; i < count; ++i)
    {
        CAPTURE (i);
        CHECK (strips[(size_t) i]->getRole() == row.strips[(size_t) i]);
        CHECK (strips[(size_t) i]->getY() == 40);
        // 300 - 15 = 285, so a strip is 245 pixels high.
        CHECK (strips[(size_t) i]->getBottom() == MixerFixture::height - 15);
        CHECK (std::abs (strips[(size_t) i]->getWidth() - stripWidth) <= 1.0f);
    }

    for (size_t i = 0; i < separators.size(); ++i)
    {
        const auto& before = *strips[(size_t) row.separatorsAfter[i]];
        CHECK (separators[i]->getWidth() == 5);
        CHECK (separators[i]->getX() == before.getRight());
        // On the Two the first separator follows the guest: it runs from 200 to 205 and Aux starts
        // at 205. The index plus one is valid because no separator follows the last strip.
        CHECK (strips[(size_t) row.separatorsAfter[i] + 1]->getX() == separators[i]->getRight());
    }

    // The row ends exactly at the panel's edge, so rounding the widths may not leave a gap there.
    CHECK (strips.back()->getRight() == MixerFixture::width);
}

TEST_CASE ("A strip lays out its name at the bottom, then the mute button, then the meter with the fader over its bars")
{
    MixerFixture fixture;
    pagetest::attachDevice (fixture.model, orbiselTwo);
    fixture.show (std::make_unique<orbisel::OrbiselTwoMixPanel> (fixture.model));

    for (auto* strip : fixture.strips())
    {
        CAPTURE (strip->getRole().getName());
        const auto local = strip->getLocalBounds();
        auto& label = strip->getNameLabel();
        // The width offered is so large that the name stays on one line. A fraction of a pixel is
        // rounded up so that the text is not cut.
        const auto labelHeight = (int) std::ceil (label.getRequiredHeight (10'000'000.0f));
        REQUIRE (labelHeight > 0);
        CHECK (label.getBounds() == local.withTop (local.getBottom() - labelHeight));

        // 10 pixels of inset above the label, then the 30 by 20 button, centred.
        const auto centredX = (local.getWidth() - 30) / 2;
        const auto& mute = strip->getMuteButton();
        // Take a strip of 100 by 245 with a label 20 high: the label starts at 225, the button
        // spans 195 to 215, and its left edge is at (100 - 30) / 2 = 35.
        CHECK (mute.getBounds() == R (centredX, label.getY() - 10 - 20, 30, 20));

        // 15 pixels above the button the meter ends; the fader covers its bars and the margins
        // of its thumb's shadow.
        auto& meter = strip->getLevelMeter();
        CHECK (meter.getBounds() == R (centredX, 0, 30, mute.getY() - 15));
        // The bars' area comes in the strip's coordinates, not the meter's: its left edge is
        // expected at the button's x and not at 0.
        const auto bars = meter.getMeterArea();
        // The upper 14 pixels of the meter stay free of bars. In the example above the meter ends
        // at 180, so the bars are 166 high.
        CHECK (bars == R (centredX, 14, 30, meter.getHeight() - 14));
        // The fader reaches 2 pixels past the bars on the left, 6 on the right and 8 below, and
        // starts level with their top. In the example that is (33, 14) with 38 by 174.
        CHECK (strip->getFader().getBounds() == R (bars.getX() - 2, bars.getY(), bars.getWidth() + 8, bars.getHeight() + 8));

        // The Show Mix strip hides its button but keeps its room.
        CHECK (mute.isVisible() == (strip->getRole() != MixerChannelRole::showMix));
    }
}

TEST_CASE ("Moving a fader writes the channel's gain: the bottom end is silence, and Bluetooth runs from 0 to +30 dB")
{
    // Catch runs this setup again for each section, so no section sees a gain that another one
    // wrote.
    MixerFixture fixture;
    pagetest::attachDevice (fixture.model, orbiselTwo);
    fixture.show (std::make_unique<orbisel::OrbiselTwoMixPanel> (fixture.model));
    uitest::runPending();

    SECTION ("A mono and a stereo fader dragged to the bottom write gain 0, which reads back as -128 dB")
    {
        for (auto role : { MixerChannelRole::host, MixerChannelRole::loopback1 })
        {
            fixture.model.setMixerGainLevel (role, gainOf (-6.0));
            uitest::runPending();
            auto& fader = fixture.strip (role).getFader();
            // The exact comparison holds because the fader snaps to whole decibels, which removes
            // the small error of the float gain.
            REQUIRE (fader.getValue() == -6.0);
            const auto thumb = fader.getThumbPosition (fader.getValue());
            // The drag ends 30 pixels below the fader, so the value has to stop at the minimum
            // wherever on the thumb the press landed.
            fixture.window.drag (fader, thumb, { thumb.x, fader.getHeight() + 30 });

            CHECK (fader.getValue() == -128.0);
            // Exactly zero and not the gain that -128 dB would give by the formula, about
            // 0.0000004: the bottom end means silence.
            CHECK (fixture.model.getMixerGainLevel (role).getGain() == 0.0f);
            CHECK (decibels (fixture.model, role) == -128.0);
        }
    }

    SECTION ("The default faders: whole decibels, -18 dB at mid travel, double-click to 0 dB")
    {
        auto& fader = fixture.strip (MixerChannelRole::aux).getFader();
        CHECK (fader.getRange().getRange() == juce::Range<double> (-128.0, 0.0));
        // The travel is not linear in decibels; if it were, the middle of -128 to 0 would be -64.
        CHECK (fader.getRange().convertFrom0to1 (0.5) == Approx (-18.0));

        // The synchronous notification runs the slider's listeners before the call returns, so the
        // Model can be read on the next line.
        fader.getFrameworkSlider().setValue (-18.0, juce::sendNotificationSync);
        // The gain is kept as a float and turned back into decibels, so a small margin is allowed.
        CHECK (decibels (fixture.model, MixerChannelRole::aux) == Approx (-18.0).margin (1e-4));

        fixture.window.doubleClick (fader, fader.getThumbPosition (fader.getValue()));
        CHECK (fader.getValue() == 0.0);
        CHECK (fixture.model.getMixerGainLevel (MixerChannelRole::aux).getGain() == 1.0f);
    }

    SECTION ("Bluetooth: 0 to +30 dB in whole steps, linear in travel, double-click to 0 dB")
    {
        auto& fader = fixture.strip (MixerChannelRole::bluetooth).getFader();
        const auto range = fader.getRange();
        CHECK (range.getRange() == juce::Range<double> (0.0, 30.0));
        CHECK (range.interval == 1.0);
        CHECK (range.convertFrom0to1 (0.5) == Approx (15.0));

        // Dragged to the top: +30 dB, a gain of about 31.62. (The thumb at the bottom end lies
        // in the margin kept for its shadow, which takes no press: the drag starts on the track.)
        const auto start = fader.getThumbPosition (15.0);
        fixture.window.drag (fader, start, { start.x, -20 });
        CHECK (fader.getValue() == 30.0);
        // 30 dB is 10 to the power of 1.5. This channel can amplify, while the default faders end
        // at a gain of 1.
        CHECK (fixture.model.getMixerGainLevel (MixerChannelRole::bluetooth).getGain() == Approx (31.6228).epsilon (1e-4));

        // Half way down the travel: +15 dB; a step of the keyboard: one decibel.
        const auto top = fader.getThumbPosition (30.0);
        const auto bottom = fader.getThumbPosition (0.0);
        // Half of the pixels is half of the decibels here, because the travel is linear. Snapping
        // to whole decibels takes up the rounding of the halved pixel position.
        fixture.window.drag (fader, top, { top.x, (top.y + bottom.y) / 2 });
        CHECK (fader.getValue() == 15.0);
        CHECK (decibels (fixture.model, MixerChannelRole::bluetooth) == Approx (15.0).margin (1e-4));

        fixture.window.doubleClick (fader, fader.getThumbPosition (fader.getValue()));
        CHECK (fader.getValue() == 0.0);
        CHECK (fixture.model.getMixerGainLevel (MixerChannelRole::bluetooth).getGain() == 1.0f);
    }
}

TEST_CASE ("Strips follow the Model's gain and mute of their own channel only")
{
    MixerFixture fixture;
    auto& model = fixture.model;
    // A One's panel over a device that has every channel: the changes of Guest and Bluetooth
    // reach every strip, and none of them has that role.
    pagetest::attachDevice (model, orbiselTwo);
    fixture.show (std::make_unique<orbisel::OrbiselOneMixPanel> (model));
    uitest::runPending();

    // The fixture holds the base class. The cast also confirms that the One's panel is the one on
    // show.
    auto* panel = dynamic_cast<orbisel::OrbiselOneMixPanel*> (fixture.panel.get());
    REQUIRE (panel != nullptr);
    CHECK (panel->getStrip (MixerChannelRole::guest) == nullptr);
    CHECK (panel->getStrip (MixerChannelRole::bluetooth) == nullptr);

    // Records the fader value and mute state of the strips from left to right, so two moments can
    // be compared in one step.
    const auto snapshot = [&] {
        std::vector<std::pair<double, bool>> state;
        for (auto* strip : fixture.strips())
            state.emplace_back (strip->getFader().getValue(), strip->getMuteButton().getToggleState());
        return state;
    };

    const auto before = snapshot();
    model.setMixerGainLevel (MixerChannelRole::guest, gainOf (-30.0));
    model.setMixerMute (MixerChannelRole::guest, true);
    model.setMixerGainLevel (MixerChannelRole::bluetooth, gainOf (12.0));
    model.setMixerMute (MixerChannelRole::bluetooth, true);
    uitest::runPending();
    CHECK (snapshot() == before);

    // Made after the Guest and Bluetooth changes, so the counts start with the Aux change.
    GainCallbacks callbacks (model);
    model.setMixerGainLevel (MixerChannelRole::aux, gainOf (-42.0));
    model.setMixerMute (MixerChannelRole::aux, true);
    uitest::runPending();

    auto& aux = fixture.strip (MixerChannelRole::aux);
    // The Model's gain is near -42 dB within float accuracy; the fader shows the whole decibel.
    CHECK (aux.getFader().getValue() == -42.0);
    CHECK (aux.getMuteButton().getToggleState());
    // The fader's echo wrote nothing back.
    CHECK (callbacks.counts[static_cast<int> (MixerChannelRole::aux)] == 1);
    // The host is the leftmost strip, hence entry 0 of the recorded states.
    CHECK (fixture.strip (MixerChannelRole::host).getFader().getValue() == before[0].first);

    // The thumb went with the value.
    CHECK (aux.getFader().getThumb().getBounds().getCentre() == aux.getFader().getThumbPosition (-42.0));
}

TEST_CASE ("Showing a gain the fader cannot hold writes nothing back to the Model")
{
    // The device's Bluetooth volume may stand below the fader's 0 dB, and gains off the whole
    // decibel steps come from the device too. Showing them must not change them.
    MixerFixture fixture;
    auto& model = fixture.model;
    pagetest::attachDevice (model, orbiselTwo);
    // Below the Bluetooth fader's range of 0 to 30, so the fader stops at 0. The host's -3.4 dB
    // lies between two steps and shows as -3.
    model.setMixerGainLevel (MixerChannelRole::bluetooth, gainOf (-10.0));
    model.setMixerGainLevel (MixerChannelRole::host, gainOf (-3.4));

    // Counting starts after the two gains are set but before the panel exists, so a write made
    // while the strips are being built would be caught as well.
    GainCallbacks callbacks (model);
    fixture.show (std::make_unique<orbisel::OrbiselTwoMixPanel> (model));
    uitest::runPending();

    CHECK (fixture.strip (MixerChannelRole::bluetooth).getFader().getValue() == 0.0);
    CHECK (fixture.strip (MixerChannelRole::host).getFader().getValue() == -3.0);
    // The Model must keep -10 dB although the fader shows 0: what is shown and what is stored may
    // differ until the user moves the fader.
    CHECK (decibels (model, MixerChannelRole::bluetooth) == Approx (-10.0).margin (1e-4));
    CHECK (decibels (model, MixerChannelRole::host) == Approx (-3.4).margin (1e-4));
    CHECK (callbacks.counts.empty());

    // A move the user makes to the position shown is still written once it differs.
    auto& fader = fixture.strip (MixerChannelRole::bluetooth).getFader();
    // The slider already stands at 0, and setting a value it already has sends no notification. It
    // has to leave for 1 first, so that the return to 0 counts as a move.
    fader.getFrameworkSlider().setValue (1.0, juce::sendNotificationSync);
    fader.getFrameworkSlider().setValue (0.0, juce::sendNotificationSync);
    CHECK (model.getMixerGainLevel (MixerChannelRole::bluetooth).getGain() == 1.0f);
}

TEST_CASE ("The mute button writes the channel's mute; the Model's mute shows without a write back")
{
    MixerFixture fixture;
    auto& model = fixture.model;
    pagetest::attachDevice (model, orbiselTwo);
    fixture.show (std::make_unique<orbisel::OrbiselTwoMixPanel> (model));
    uitest::runPending();

    auto& mute = fixture.strip (MixerChannelRole::loopback2).getMuteButton();
    // The click changes the button, the button writes to the Model, and the Model's change comes
    // back to the strip. After pending work has run, both sides must agree.
    fixture.window.click (mute);
    uitest::runPending();
    CHECK (model.getMixerMute (MixerChannelRole::loopback2));
    CHECK (mute.getToggleState());

    fixture.window.click (mute);
    uitest::runPending();
    CHECK_FALSE (model.getMixerMute (MixerChannelRole::loopback2));

    // The other direction: here the Model changes first, and the button is read straight away,
    // without running events.
    model.setMixerMute (MixerChannelRole::host, true);
    CHECK (fixture.strip (MixerChannelRole::host).getMuteButton().getToggleState());
}

TEST_CASE ("Clip indicators: mono strips light at full scale and stay lit; stereo strips never; one click clears them all")
{
    MixerFixture fixture;
    auto& model = fixture.model;
    pagetest::attachDevice (model, orbiselTwo);
    fixture.show (std::make_unique<orbisel::OrbiselTwoMixPanel> (model));

    // Gives every bar of every strip the same gain and ticks the strips by hand, so the lights
    // have been updated when it returns.
    const auto feed = [&] (float gain) {
        for (auto* strip : fixture.strips())
        {
            model.setMeterLevels (strip->getRole(), std::vector<utils::Level> (model.getMeterLevels (strip->getRole()).size(), utils::Level { gain }));
            strip->timerCallback();
        }
    };
    const auto lit = [&] (MixerChannelRole role) { return fixture.strip (role).getLevelMeter().getClipIndicator().getToggleState(); };

    // Just under full scale, to show that the light needs the full value and not a rounded one.
    feed (0.999f);
    for (auto* strip : fixture.strips())
        CHECK_FALSE (lit (strip->getRole()));

    feed (1.0f);
    // The low level shows that the lights hold: a light that followed the level would be out again
    // by now.
    feed (0.1f);

    // Aux is mono, though the Two meters it on two bars.
    for (auto role : { MixerChannelRole::host, MixerChannelRole::guest, MixerChannelRole::aux, MixerChannelRole::showMix })
        CHECK (lit (role));

    for (auto role : { MixerChannelRole::loopback1, MixerChannelRole::loopback2, MixerChannelRole::bluetooth })
        CHECK_FALSE (lit (role));

    // A click on one indicator clears every strip's.
    fixture.window.click (fixture.strip (MixerChannelRole::showMix).getLevelMeter().getClipIndicator());
    // Read without another feed, so it is the click that puts the lights out and not a new level.
    for (auto* strip : fixture.strips())
        CHECK_FALSE (lit (strip->getRole()));
}

// Each run goes through one of the two sections and then through the common checks below, so both
// orders of building must end in the same state.
TEST_CASE ("Strips poll the meters at 60 Hz from the specification until the device goes, on one or two bars")
{
    MixerFixture fixture;
    auto& model = fixture.model;

    SECTION ("Built before the device: idle until the specification arrives")
    {
        fixture.show (std::make_unique<orbisel::OrbiselOneMixPanel> (model));
        // Without a specification there is nothing to meter, so no timer may run yet.
        for (auto* strip : fixture.strips())
            CHECK_FALSE (strip->isTimerRunning());

        pagetest::attachDevice (model, orbiselOne);
    }

    SECTION ("Built after the specification: polling from construction")
    {
        pagetest::attachDevice (model, orbiselOne);
        // A strip on its own, without a panel, shows that the constructor itself starts the timer.
        // It is gone at the end of the section.
        orbisel::ChannelStripComponent strip (model, MixerChannelRole::host);
        CHECK (strip.isTimerRunning());
        fixture.show (std::make_unique<orbisel::OrbiselOneMixPanel> (model));
    }

    // The number of bars expected for each role. A role missing from the table makes at() throw,
    // which fails the test.
    auto meterCounts = pagetest::makeSpecification (orbiselOne).meterChannelCounts;

    for (auto* strip : fixture.strips())
    {
        CAPTURE (strip->getRole().getName());
        CHECK (strip->isTimerRunning());
        CHECK (strip->getTimerInterval() == 16);

        // Show Mix is a mono source metered on two bars.
        const auto bars = static_cast<size_t> (meterCounts.at (strip->getRole()));
        // The second bar can be asked for on one-bar channels too; there it is hidden.
        CHECK (strip->getLevelMeter().getMeter (1).isVisible() == (bars == 2));

        // Each tick hands every level of the channel to its bar.
        std::vector<utils::Level> levels;
        // The bars get 0.25 and 0.5, different values, so swapped bars or one level used for both
        // would fail.
        for (size_t i = 0; i < bars; ++i)
            levels.push_back (utils::Level { 0.25f * static_cast<float> (i + 1) });

        model.setMeterLevels (strip->getRole(), levels);
        strip->timerCallback();

        for (size_t i = 0; i < bars; ++i)
            CHECK (strip->getLevelMeter().getMeter ((int) i).getLevel().getGain() == Approx (levels[i].getGain()));
    }

    // The timer delivers them by itself.
    model.setMeterLevels (MixerChannelRole::host, { utils::Level { 0.75f } });
    // The loop above left 0.25 on the host's first bar and nobody calls the tick here, so 0.75 can
    // arrive only by the timer.
    CHECK (uitest::runUntil ([&] { return fixture.strip (MixerChannelRole::host).getLevelMeter().getMeter (0).getLevel().getGain() == Approx (0.75f); }));

    model.removeDevice();
    // Read right after the removal, without running events.
    for (auto* strip : fixture.strips())
        CHECK_FALSE (strip->isTimerRunning());
}

TEST_CASE ("Strips and their controls carry accessible titles in the current language; the name label is not exposed")
{
    // Has no German fader title: that one is compared with what juce::translate returns for the
    // English title.
    struct Row
    {
        MixerChannelRole role;
        const char* strip;
        const char* fader;
        const char* mute;
        const char* germanStrip;
        const char* germanMute;
    };

    const auto row = GENERATE (Row { MixerChannelRole::host, "Host Channel Strip", "Host Level", "Host Mix Mute", "Kanalzug Host", "Host im Mix stumm" },
                               Row { MixerChannelRole::guest, "Guest Channel Strip", "Guest Level", "Guest Mix Mute", "Kanalzug Guest", "Guest im Mix stumm" },
                               Row { MixerChannelRole::aux, "Aux Channel Strip", "Aux Level", "Aux Mute", "Kanalzug Aux", "Aux stumm" },
                               Row { MixerChannelRole::bluetooth, "Bluetooth Channel Strip", "Bluetooth Level", "Bluetooth Mute", "Kanalzug Bluetooth", "Bluetooth stumm" },
                               Row { MixerChannelRole::loopback1, "Loopback 1 Channel Strip", "Loopback 1 Level", "Loopback 1 Mute", "Kanalzug Loopback 1", "Loopback 1 stumm" },
                               Row { MixerChannelRole::loopback2, "Loopback 2 Channel Strip", "Loopback 2 Level", "Loopback 2 Mute", "Kanalzug Loopback 2", "Loopback 2 stumm" },
                               Row { MixerChannelRole::showMix, "Show Mix Channel Strip", "Show Mix Level", "Show Mix Mute", "Kanalzug Show Mix", "Show Mix stumm" });
    CAPTURE (row.strip);

    MixerFixture fixture;
    pagetest::attachDevice (fixture.model, orbiselTwo);

    // Builds a new strip on each call, so its titles are made in the language that is current
    // then. It returns the fader's title because the expected text is found differently in the two
    // languages.
    const auto check = [&] (const char* stripTitle, const char* muteTitle) {
        ChannelStripComponent strip (fixture.model, row.role);
        fixture.window.addAndMakeVisible (strip);
        strip.setBounds (0, 0, 80, 250);

        CHECK (pagetest::accessibleTitle (strip) == stripTitle);
        CHECK (strip.getName() == strip.getNameLabel().getText());
        CHECK (strip.isFocusContainer());
        CHECK (strip.getMuteButton().getInnerButton().getTitle() == muteTitle);
        // No handler means that a screen reader does not meet the label, so the name is not read
        // out a second time beside the strip's own title.
        CHECK (strip.getNameLabel().getAccessibilityHandler() == nullptr);
        CHECK (strip.getNameLabel().getText() == row.role.getName()); // product names stay as they are
        return pagetest::accessibleTitle (strip.getFader().getFrameworkSlider());
    };

    // The English check has to come before the German language is set below, as the lambda uses
    // whatever language is current.
    CHECK (check (row.strip, row.mute) == row.fader);

    pagetest::ScopedLanguage german (fixture.model, orbisel::Language::german);
    CHECK (check (row.germanStrip, row.germanMute) == juce::translate (row.fader));
    // juce::translate returns its input when it has no entry. Without this line a missing
    // translation would make the comparison above pass with the English text.
    CHECK (juce::translate (row.fader) != row.fader);

    orbisel::OrbiselTwoMixPanel panel (fixture.model);
    fixture.window.addAndMakeVisible (panel);
    // The panel's title is the same word in both languages.
    CHECK (pagetest::accessibleTitle (panel) == "Mix");
}

TEST_CASE ("The Two's mix panel on screen: separators, meters with their bars and the faders' thumbs")
{
    using LAF = uitest::TestLookAndFeel;
    MixerFixture fixture;
    auto& model = fixture.model;
    pagetest::attachDevice (model, orbiselTwo);
    // Set before the panel is made, so the fader takes it up while being built. At -18 dB the
    // host's thumb stands at mid travel, away from the foot of the bar.
    model.setMixerGainLevel (MixerChannelRole::host, gainOf (-18.0));
    model.setMixerMute (MixerChannelRole::aux, true);
    auto& panel = fixture.show (std::make_unique<orbisel::OrbiselTwoMixPanel> (model));
    uitest::runPending();

    for (auto* strip : fixture.strips())
    {
        model.setMeterLevels (strip->getRole(), std::vector<utils::Level> (model.getMeterLevels (strip->getRole()).size(), utils::Level { 0.5f }));
        strip->timerCallback();
    }

    // The picture is of the panel and not of the window, so points below are counted from the
    // panel's corner, without its offset of 10.
    const auto image = uitest::snapshot (panel);
    uitest::saveSnapshot (image, "mix-panel-two.png");

    for (auto* child : panel.getChildren())
        if (auto* separator = dynamic_cast<orbisel::Separator*> (child))
            CHECK (uitest::isClose (image.getPixelAt (separator->getBounds().getCentreX(), separator->getBounds().getCentreY()), LAF::separator));

    for (auto* strip : fixture.strips())
    {
        CAPTURE (strip->getRole().getName());
        // A bar at half scale fills its lower part; the thumb sits at the fader's value, on the
        // bar's foot when the fader is at its minimum.
        auto& meter = strip->getLevelMeter();
        auto& fader = strip->getFader();
        // Bar, meter and strip each have a position in their parent. Adding all of them up gives
        // the panel's coordinates.
        const auto bar = meter.getMeter (0).getBounds() + meter.getPosition() + strip->getPosition();
        const auto thumb = fader.getThumb().getBounds() + fader.getPosition() + strip->getPosition();
        // One pixel in from the left and two above the foot, a spot that is lit at half level.
        auto fill = juce::Point<int> (bar.getX() + 1, bar.getBottom() - 2);
        // Bluetooth stands at its minimum here, so its thumb can cover that spot. The sample then
        // moves to two pixels above the thumb, which is still within the lit part.
        if (thumb.contains (fill))
            fill.y = thumb.getY() - 2;
        CHECK (uitest::isClose (image.getPixelAt (fill.x, fill.y), LAF::meter));
        CHECK (uitest::isClose (image.getPixelAt (thumb.getCentreX(), thumb.getCentreY()), LAF::thumb));
    }
}
