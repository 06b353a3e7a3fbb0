/*
 * Puts a level meter into a desktop window and checks its geometry, its clip light, its keyboard
 * focus, the timed fall of its bars and its accessibility texts. Levels enter per channel through
 * setLevel: a bar shows them, and the clip detector decides whether the indicator lights, which
 * then stays lit until clearClip. Each test case builds its own MeterFixture, so no meter state
 * passes between them. The translation mappings are process-wide and the decay clock is a global
 * here, so both have to be set before they are relied on.
 */
#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <catch2/catch.hpp>

#include <orbisel/widgets/LevelMeter.h>

namespace
{
using LAF = uitest::TestLookAndFeel;
using R = juce::Rectangle<int>;
using orbisel::MeterOrientation;
constexpr auto horizontal = MeterOrientation::horizontal;
constexpr auto vertical = MeterOrientation::vertical;

// Members are destroyed in reverse order: the meter leaves the window, the window goes, and the
// look and feel goes last, since JUCE wants it to outlive the components that use it.
struct MeterFixture
{
    MeterFixture()
    {
        window.addAndMakeVisible (meter);
    }

    LAF lookAndFeel;
    uitest::DesktopWindow window { 300, 200, &lookAndFeel };
    orbisel::LevelMeter meter;
};

/** Installs a translation for the scope; the framework's mappings are process-wide. */
struct ScopedTranslation
{
    explicit ScopedTranslation (const juce::String& fileContents)
    {
        // setCurrentMappings takes ownership, so nothing here deletes the object; the nullptr
        // passed in the destructor frees it and brings back untranslated text.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (fileContents, false));
    }

    ~ScopedTranslation()
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }
};
} // namespace

TEST_CASE ("Level meters lay out their bars and clip indicator in both orientations")
{
    struct Row
    {
        const char* description;
        MeterOrientation orientation;
        int layout;
        R bounds, clip, first;
        std::optional<R> second;
    };

    // Vertical pair: 30 wide, less a 2 pixel border at both sides and a 2 pixel gap, leaves 12 per
    // bar, at x 2 and 16. The height is 100 - 14 for the clip strip - 2 at the bottom = 84. Short
    // horizontal: 20 is less than the 24 the strip takes elsewhere, so the strip fills the width
    // and the bar gets width 0, not a negative one.
    const auto row = GENERATE (Row { "vertical pair", vertical, 1, { 5, 7, 30, 100 }, { 0, 0, 30, 14 }, { 2, 14, 12, 84 }, R { 16, 14, 12, 84 } },
                               Row { "vertical single", vertical, 0, { 5, 7, 30, 100 }, { 0, 0, 30, 14 }, { 2, 14, 26, 84 }, {} },
                               Row { "horizontal pair", horizontal, 1, { 5, 7, 200, 20 }, { 176, 0, 24, 20 }, { 2, 2, 174, 7 }, R { 2, 11, 174, 7 } },
                               Row { "horizontal single", horizontal, 0, { 5, 7, 200, 20 }, { 176, 0, 24, 20 }, { 2, 2, 174, 16 }, {} },
                               Row { "short horizontal", horizontal, 0, { 5, 7, 20, 10 }, { 0, 0, 20, 10 }, { 2, 2, 0, 6 }, {} });
    INFO (row.description);

    MeterFixture fixture;
    auto& meter = fixture.meter;
    meter.setOrientation (row.orientation);
    meter.setChannelLayout (row.layout);
    meter.setBounds (row.bounds);

    CHECK (meter.getClipIndicator().getBounds() == row.clip);
    CHECK (meter.getClipIndicator().getOrientation() == row.orientation);
    CHECK (meter.getMeter (0).getBounds() == row.first);
    CHECK (meter.getMeter (0).getOrientation() == row.orientation);
    // In a single layout the second bar still exists and is merely hidden, so getMeter (1) can be
    // called there too.
    CHECK (meter.getMeter (1).isVisible() == row.second.has_value());

    if (row.second)
    {
        CHECK (meter.getMeter (1).getBounds() == *row.second);
        CHECK (meter.getMeter (0).getChannelPosition() == 1);
        CHECK (meter.getMeter (1).getChannelPosition() == 2);
    }
    else
    {
        CHECK (meter.getMeter (0).getChannelPosition() == 0);
    }

    // In the parent's coordinates, for owners that align neighbours with the bars.
    const auto area = row.orientation == vertical ? R (0, 14, row.bounds.getWidth(), row.bounds.getHeight() - 14)
                                                  : R (0, 0, juce::jmax (0, row.bounds.getWidth() - 24), row.bounds.getHeight());
    // For the vertical pair the local area (0, 14, 30, 86) becomes (5, 21, 30, 86).
    CHECK (meter.getMeterArea() == area + row.bounds.getPosition());
}

TEST_CASE ("A level at full scale lights the clip indicator until it is cleared")
{
    MeterFixture fixture;
    auto& meter = fixture.meter;
    auto& indicator = meter.getClipIndicator();
    meter.setChannelLayout (1);
    meter.setBounds (10, 10, 30, 100);

    CHECK_FALSE (indicator.getToggleState());
    CHECK_FALSE (indicator.isEnabled());

    struct Row
    {
        float gain;
        int channel;
        bool clips;
    };

    // The order matters: the light latches, so the three gains that must leave it dark come before
    // the one that lights it. 0.999 against 1.0 shows that the threshold includes full scale, and
    // -2.0 that a large negative gain does not count.
    for (const auto& row : { Row { 0.999f, 0, false }, Row { 0.0f, 1, false }, Row { -2.0f, 1, false }, Row { 1.0f, 1, true } })
    {
        INFO ("gain " << row.gain << " on channel " << row.channel);
        meter.setLevel (row.channel, utils::Level { row.gain });
        CHECK (indicator.getToggleState() == row.clips);
        CHECK (indicator.isEnabled() == row.clips);
    }

    // Later levels leave it lit; a channel that is no channel changes nothing.
    meter.setLevel (0, utils::Level { 0.1f });
    meter.setLevel (2, utils::Level { 2.0f });
    meter.setLevel (-1, utils::Level { 2.0f });
    CHECK (indicator.getToggleState());

    meter.clearClip();
    CHECK_FALSE (indicator.getToggleState());
    CHECK_FALSE (indicator.isEnabled());

    meter.setClipDetector ([] (utils::Level level) { return level.getGain() > 0.5f; });
    meter.setLevel (0, utils::Level { 0.6f });
    CHECK (indicator.getToggleState());

    // An empty detector switches detection off instead of restoring the full-scale default, so
    // even a gain of 4.0 stays dark. clearClip is needed in between because 0.6 left the indicator
    // lit.
    meter.setClipDetector ({});
    meter.clearClip();
    meter.setLevel (0, utils::Level { 4.0f });
    CHECK_FALSE (indicator.getToggleState());
}

TEST_CASE ("Clicking the clip indicator tells the owner; clearing it while focused moves the focus on")
{
    MeterFixture fixture;
    auto& meter = fixture.meter;
    auto& indicator = meter.getClipIndicator();
    meter.setBounds (10, 10, 30, 100);
    // Gives the focus somewhere to go when clearing disables the focused indicator.
    juce::TextButton next ("next");
    fixture.window.addAndMakeVisible (next);
    next.setBounds (60, 10, 60, 30);

    int clicks = 0;
    meter.onClipIndicatorClicked = [&] { ++clicks; };

    // Unlit, it is disabled and takes no clicks.
    fixture.window.click (indicator);
    CHECK (clicks == 0);

    meter.setLevel (0, utils::Level { 1.5f });
    fixture.window.click (indicator);
    CHECK (clicks == 1);
    CHECK (indicator.getToggleState()); // the owner clears it

    REQUIRE (fixture.window.focus (indicator));

    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
    {
        const auto before = clicks;
        CHECK (fixture.window.pressKey (juce::KeyPress (key)));
        // The click can arrive after pressKey has returned, so the count is awaited, not read at
        // once.
        CHECK (uitest::runUntil ([&] { return clicks == before + 1; }));
    }

    meter.clearClip();
    CHECK_FALSE (indicator.hasKeyboardFocus (false));
    CHECK (next.hasKeyboardFocus (false));

    // Cleared without the focus, it leaves the focus where it is.
    meter.setLevel (0, utils::Level { 1.5f });
    meter.clearClip();
    CHECK (next.hasKeyboardFocus (false));
}

namespace
{
// At namespace scope, so that the clock lambda can read it without a capture.
juce::uint32 barClockMs = 0;
} // namespace

TEST_CASE ("A bar falls from its peak; a lower level does not raise or reset it, a higher one does")
{
    MeterFixture fixture;
    auto& meter = fixture.meter;
    meter.setBounds (10, 10, 30, 100);
    const auto& bar = meter.getMeter (0);
    // The bars fall by this clock, so the fall does not depend on how busy the machine is.
    barClockMs = 1000;
    meter.setDecayClock ([] { return barClockMs; });

    CHECK (bar.getRange().start == -60.0f);
    CHECK (bar.getRange().end == 0.0f);
    CHECK (bar.getRange().skew == 1.0f);

    meter.setLevel (0, utils::Level { 0.5f });
    const auto peak = bar.getLevel().getGain();
    CHECK (peak == Approx (0.5f).margin (0.01f));

    // The clock stands still, so the bar has had no time to fall and must hold near 0.5.
    meter.setLevel (0, utils::Level { 0.1f });
    CHECK (bar.getLevel().getGain() <= peak);
    CHECK (bar.getLevel().getGain() > 0.4f);

    // 1.5 s takes the bar from 0 dB to the bottom (-60 dB): after 300 ms it has lost a fifth of
    // its height above the bottom.
    barClockMs += 300;
    const auto peakDecibels = utils::Level { 0.5f }.getDecibels();
    const auto fallen = bar.getLevel().getDecibels();
    // A gain of 0.5 is about -6.02 dB, 53.98 above the bottom; a fifth of that is 10.8, which
    // gives about -16.8 dB. A fixed 40 dB per second would give -18, outside the margin, so the
    // fall scales with the peak's height. The 0.1 set before is -20 dB, too low to hold the bar
    // up.
    CHECK (fallen == Approx (peakDecibels - 0.2f * (peakDecibels + 60.0f)).margin (0.05f));

    meter.setLevel (0, utils::Level { 0.9f });
    CHECK (bar.getLevel().getGain() == Approx (0.9f).margin (0.01f));
}

TEST_CASE ("The clip indicator is the meter's one named part, in the current language")
{
    // Declared before the fixture, so the mappings are in place when the meter is built and
    // outlast it. \xc3\xa9 is one accented letter in UTF-8, which JUCE has to be told, as it takes
    // plain char literals for ASCII.
    ScopedTranslation french (juce::CharPointer_UTF8 ("language: French\n"
                                                      "\"Clip Indicator\" = \"Indicateur de saturation\"\n"
                                                      "\"This channel was too loud. Click to dismiss all clip indicators.\" = "
                                                      "\"Ce canal a satur\xc3\xa9. Cliquez pour effacer les indicateurs.\"\n"));
    MeterFixture fixture;
    fixture.meter.setBounds (10, 10, 30, 100);

    auto& indicator = fixture.meter.getClipIndicator();
    CHECK (indicator.getName().isEmpty());
    CHECK (indicator.getTooltip() == juce::CharPointer_UTF8 ("Ce canal a satur\xc3\xa9. Cliquez pour effacer les indicateurs."));

    auto* handler = indicator.getAccessibilityHandler();
    REQUIRE (handler != nullptr);
    CHECK (handler->getRole() == juce::AccessibilityRole::button);
    CHECK (handler->getTitle() == "Indicateur de saturation");
    CHECK (handler->getHelp() == indicator.getTooltip());

    // getAccessibilityHandler is not a const method, while getMeter hands out a const bar.
    auto& bar = const_cast<orbisel::LevelMeter::Meter&> (fixture.meter.getMeter (0));

    for (auto* component : std::initializer_list<juce::Component*> { &fixture.meter, &bar })
    {
        auto* plain = component->getAccessibilityHandler();
        REQUIRE (plain != nullptr);
        CHECK (plain->getRole() == juce::AccessibilityRole::unspecified);
        CHECK (plain->getTitle().isEmpty());
    }
}
