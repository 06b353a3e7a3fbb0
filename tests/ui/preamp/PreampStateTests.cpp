/*
 * These tests drive the preamp panel through a real window and compare its controls with the
 * Model. A Model change or a click goes in, and the state number, the enabled buttons and slider
 * and the visible views are read back. A running Auto Gain hides the buttons and shows the
 * countdown, whether or not the preamp is muted. Countdown tests replace the clock and call the
 * timer callback themselves, so the seconds do not depend on the machine. The last test covers the
 * target chooser, which is built straight over a Model without a panel.
 */
#include "PreampTestSupport.h"

#include <orbisel/preamp/AutoGainTargetControls.h>

using orbisel::AutoGainExitStatus;
using orbisel::PreampRole;
using preamptest::PanelFixture;
using State = orbisel::PreampComponentStateMachine;

namespace
{
constexpr auto host = PreampRole::host;

// One row of expectations for the whole panel: the state machine's number and what the user can
// see or use in that state. The constants below fill it by position, so the order of the flags
// matters.
struct Shown
{
    int state;
    bool muteEnabled, autoGainEnabled, sliderEnabled, buttonsVisible, countdownVisible;
};

// Reads the live controls each time it is called, so a test can call it after every step on the
// same reference.
Shown observe (orbisel::MainPreampControls& controls)
{
    auto& group = controls.getButtonGroup();
    return { controls.getStateMachine().getStateNumber(),
             group.getMuteButton().isEnabled(),
             group.getAutoGainButton().isEnabled(),
             controls.getGainSlider().getFrameworkSlider().isEnabled(),
             group.isVisible(),
             controls.getAutoGainView().isVisible() };
}

// Uses CHECK for each field, so one failed run reports every field that differs instead of
// stopping at the first.
void checkShows (orbisel::MainPreampControls& controls, const Shown& expected)
{
    const auto actual = observe (controls);
    CHECK (actual.state == expected.state);
    CHECK (actual.muteEnabled == expected.muteEnabled);
    CHECK (actual.autoGainEnabled == expected.autoGainEnabled);
    CHECK (actual.sliderEnabled == expected.sliderEnabled);
    CHECK (actual.buttonsVisible == expected.buttonsVisible);
    CHECK (actual.countdownVisible == expected.countdownVisible);
}

// Outside a run the button group shows and the countdown is hidden. Muting leaves the mute button
// as the one enabled control, since it is the way back.
const Shown defaultShown { State::defaultState, true, true, true, true, false };
const Shown mutedShown { State::muted, true, false, false, true, false };
// During a run the Auto Gain button stays enabled although its group is hidden. Mute and the
// slider are disabled as well as out of use.
const Shown runningShown { State::autoGainRunning, false, true, false, false, true };

// Takes the number off the end of the countdown sentence: "... volume for 10" gives "10". A text
// without a space comes back whole.
juce::String lastWord (const juce::String& text)
{
    return text.fromLastOccurrenceOf (" ", false, false);
}
} // namespace

TEST_CASE ("Built controls start in the state the Model calls for")
{
    struct Row
    {
        bool muted, running;
        Shown shown;
    };
    // The test case runs again from the top for each row, so each gets its own fixture and Model.
    // The last row is both muted and running, and there the run decides what shows.
    const auto row = GENERATE (Row { false, false, defaultShown }, Row { true, false, mutedShown }, Row { false, true, runningShown }, Row { true, true, runningShown });
    CAPTURE (row.muted, row.running);

    PanelFixture fixture;
    // The Model is set before the panel exists. The controls therefore cannot learn the state from
    // a change callback and have to read it while they are built.
    fixture.model.setPreampMuted (host, row.muted);

    if (row.running)
        fixture.model.startAutoGain (host);

    fixture.addPanel (host);
    auto& controls = fixture.mainControls (host);
    checkShows (controls, row.shown);
    CHECK (controls.getSliderLabel().isVisible() == ! row.running);
    // A view built during a run has no bar until the next run starts.
    CHECK (controls.getAutoGainView().getProgressBar().isVisible() == ! row.running);
}

TEST_CASE ("Muting the preamp disables Auto Gain and the gain slider; unmuting enables them again")
{
    PanelFixture fixture;
    fixture.addPanel (host);
    auto& controls = fixture.mainControls (host);
    auto& group = controls.getButtonGroup();
    checkShows (controls, defaultShown);

    // The click goes to the framework button inside the group's button, so the whole path from
    // mouse to Model to state machine is covered.
    fixture.window.click (PanelFixture::inner (group.getMuteButton()));
    CHECK (fixture.model.isPreampMuted (host));
    CHECK (group.getMuteButton().getToggleState());
    checkShows (controls, mutedShown);

    // Neither the disabled button nor the disabled slider reaches the Model.
    fixture.window.click (PanelFixture::inner (group.getAutoGainButton()));
    auto& slider = controls.getGainSlider();
    // Pulls the thumb from where the current value puts it to where 60 dB would be. If the
    // disabled slider took the drag, the gain would leave 0 dB and the check below would fail.
    fixture.drag (slider, slider.getThumbPosition (slider.getValue()), slider.getThumbPosition (60.0));
    // Runs what is still pending before checking that nothing happened; otherwise a change that
    // arrives late would go unnoticed.
    uitest::runPending();
    CHECK_FALSE (fixture.model.isAutoGainInProgress (host));
    CHECK (preamptest::gainDecibels (fixture.model, host) == Approx (0.0));

    fixture.window.click (PanelFixture::inner (group.getMuteButton()));
    CHECK_FALSE (fixture.model.isPreampMuted (host));
    checkShows (controls, defaultShown);

    // The device mutes and unmutes too.
    fixture.model.setPreampMuted (host, true);
    // No click was made this time, so the controls and the button's toggle state must have
    // followed the Model alone.
    checkShows (controls, mutedShown);
    CHECK (group.getMuteButton().getToggleState());
}

TEST_CASE ("When a run ends the controls take the state the Model calls for: muted stays muted")
{
    enum class End
    {
        device,
        cancel,
        failure,
    };

    struct Row
    {
        bool mutedBefore, muteChangedDuring;
        End end;
    };

    // Covers the ways a run can end against the mute state before it and a mute change during it.
    // A failed run is tried without a mute change only.
    const auto row = GENERATE (Row { false, false, End::device },
                               Row { false, false, End::cancel },
                               Row { false, false, End::failure },
                               Row { true, false, End::device },
                               Row { true, false, End::cancel },
                               Row { true, false, End::failure },
                               Row { false, true, End::device },
                               Row { false, true, End::cancel },
                               Row { true, true, End::device },
                               Row { true, true, End::cancel });
    CAPTURE (row.mutedBefore, row.muteChangedDuring, static_cast<int> (row.end));

    PanelFixture fixture;
    fixture.model.setPreampMuted (host, row.mutedBefore);
    fixture.addPanel (host);
    auto& controls = fixture.mainControls (host);
    checkShows (controls, row.mutedBefore ? mutedShown : defaultShown);

    // Started by the device, so even while muted.
    fixture.model.startAutoGain (host);
    checkShows (controls, runningShown);

    if (row.muteChangedDuring)
    {
        // The Model takes the new mute state at once, but the controls must keep showing the run.
        // The change becomes visible when the run ends.
        fixture.model.setPreampMuted (host, ! row.mutedBefore);
        checkShows (controls, runningShown);
    }

    // Success and failure are reported through the Model, as a device would. Cancel goes through
    // the real button in the countdown view.
    switch (row.end)
    {
        case End::device:
            fixture.model.stopAutoGain (host, AutoGainExitStatus::success);
            break;
        case End::cancel:
            fixture.window.click (PanelFixture::inner (controls.getAutoGainView().getCancelButton()));
            break;
        case End::failure:
            fixture.model.stopAutoGain (host, AutoGainExitStatus::failure);
            break;
    }

    // The checks after this make sense only once the run is over and the mute state is the
    // expected one, so both are REQUIRE.
    REQUIRE_FALSE (fixture.model.isAutoGainInProgress (host));
    // Muted before and changed during cancel out: true and true give false, so the preamp ends
    // unmuted. Exactly one of them leaves it muted.
    const auto mutedNow = row.mutedBefore != row.muteChangedDuring;
    REQUIRE (fixture.model.isPreampMuted (host) == mutedNow);
    checkShows (controls, mutedNow ? mutedShown : defaultShown);

    // Muted, neither Auto Gain nor the slider reaches the Model.
    fixture.window.click (PanelFixture::inner (controls.getButtonGroup().getAutoGainButton()));
    uitest::runPending();
    // Unmuted, the click starts a new run. Muted, the button is disabled and no run may start.
    CHECK (fixture.model.isAutoGainInProgress (host) == ! mutedNow);

    // The next mute changes follow as ever.
    fixture.model.stopAutoGain (host, AutoGainExitStatus::cancelled);
    // The stop above ends the run the click started. When muted no run was going, and that extra
    // stop must not disturb the state machine either.
    fixture.model.setPreampMuted (host, ! mutedNow);
    checkShows (controls, mutedNow ? defaultShown : mutedShown);
}

TEST_CASE ("The countdown shows the seconds left rounded to even, and tells assistive technology the seconds still to go")
{
    PanelFixture fixture;
    fixture.addPanel (host);
    auto& view = fixture.mainControls (host).getAutoGainView();
    preamptest::ManualClock clock;
    // The clock is replaced before the run starts, so the start and every later tick are measured
    // on the same clock.
    view.setClock (clock.function());

    // Before any run the label already shows the full ten seconds.
    CHECK (lastWord (view.getCountdownLabel().getText()) == "10");
    CHECK (view.getCountdownLabel().getText().startsWith ("Speak at your normal volume for "));

    fixture.model.startAutoGain (host);
    CHECK (view.isTimerRunning());
    CHECK (view.getProgressBar().isVisible());

    // One tick: the seconds since the run started, the number in the label, the number in the
    // progress bar's title and the bar's fraction of ten seconds. At 5.5 s, 4.5 s are left: the
    // label rounds the half to the even 4, the title rounds up to 5, and the bar stands at 0.55.
    // At 6.5 s, 3.5 s are left and both say 4.
    struct Row
    {
        double elapsed;
        const char* shown;
        const char* told;
        float progress;
    };
    // Ticks go forward in time, so the rows run in order in one run.
    const Row rows[] { { 0.6, "9", "10", 0.06f }, { 5.5, "4", "5", 0.55f }, { 6.5, "4", "4", 0.65f }, { 9.99, "0", "1", 0.999f } };
    // The rows hold times since the start, but the clock moves by differences: from 0.6 to 5.5 it
    // advances 4.9 s. This remembers the previous row's time.
    double elapsed = 0.0;

    for (const auto& row : rows)
    {
        CAPTURE (row.elapsed);
        clock.advance (row.elapsed - elapsed);
        elapsed = row.elapsed;
        // Ticks by hand, so the result depends on the manual clock and not on when the real timer
        // fires.
        view.timerCallback();

        CHECK (lastWord (view.getCountdownLabel().getText()) == row.shown);
        CHECK (view.getProgressBar().getTitle() == juce::String (row.told) + " seconds remaining");
        CHECK (view.getProgressBar().getProgress() == Approx (row.progress).margin (1e-4));

        // Assistive technology must get the same title as the component, under the progress bar
        // role.
        auto* handler = view.getProgressBar().getAccessibilityHandler();
        REQUIRE (handler != nullptr);
        CHECK (handler->getRole() == juce::AccessibilityRole::progressBar);
        CHECK (handler->getTitle() == view.getProgressBar().getTitle());
    }

    // The device takes longer than ten seconds: the view stays as the last tick left it.
    clock.advance (0.5);
    // The clock now stands at 10.49 s. This tick stops the timer and leaves label and bar alone,
    // where 10.49 s would otherwise give a bar beyond full.
    view.timerCallback();
    CHECK_FALSE (view.isTimerRunning());
    CHECK (lastWord (view.getCountdownLabel().getText()) == "0");
    CHECK (view.getProgressBar().getProgress() == Approx (0.999f).margin (1e-4));
    // The countdown running out does not end the run; that is for the device or the user to do.
    CHECK (fixture.model.isAutoGainInProgress (host));

    // A new run starts over.
    fixture.model.stopAutoGain (host, AutoGainExitStatus::success);
    fixture.model.startAutoGain (host);
    CHECK (view.isTimerRunning());
    // Exactly zero, with no tick since the start: starting a run resets the bar itself.
    CHECK (view.getProgressBar().getProgress() == 0.0f);
    fixture.model.stopAutoGain (host, AutoGainExitStatus::failure);
    CHECK_FALSE (view.isTimerRunning());
}

TEST_CASE ("Controls rebuilt during a run, after the enhance editor closes, go on counting down from when the run started")
{
    PanelFixture fixture;
    auto& panel = fixture.addPanel (host);
    preamptest::ManualClock clock;
    // The clock is given to the panel and not to one view, because the view is replaced when the
    // editor opens and closes. The rebuilt view must measure with the same clock.
    panel.setClock (clock.function());

    fixture.model.startAutoGain (host);
    clock.advance (3.0);
    // Opening the editor replaces the main controls, so references to them must not be kept across
    // this click.
    fixture.window.click (PanelFixture::inner (fixture.mainControls (host).getEditButton()));
    REQUIRE (fixture.model.isEnhanceEditPanelVisible (host));
    clock.advance (2.6);
    fixture.window.click (PanelFixture::inner (fixture.editor (host).getHeader().getCloseButton()));

    // Fetched again, since this is a new view built in the middle of the run.
    auto& view = fixture.mainControls (host).getAutoGainView();
    CHECK (view.isVisible());
    CHECK (view.getProgressBar().isVisible());
    CHECK (view.isTimerRunning());

    // 3.0 s before the editor opened and 2.6 s while it was open make 5.6 s. The 4.4 s left show
    // as 4, are told as 5, and put the bar at 0.56. Had the new view counted from its own
    // creation, it would start again at ten.
    view.timerCallback();
    CHECK (lastWord (view.getCountdownLabel().getText()) == "4");
    CHECK (view.getProgressBar().getTitle() == "5 seconds remaining");
    CHECK (view.getProgressBar().getProgress() == Approx (0.56f).margin (1e-4));

    // Built once the run has ended, the controls start no countdown.
    fixture.model.stopAutoGain (host, AutoGainExitStatus::success);
    // Showing and hiding the editor through the Model rebuilds the main controls, this time with
    // no run in progress.
    fixture.model.setEnhanceEditPanelVisible (host, true);
    fixture.model.setEnhanceEditPanelVisible (host, false);
    CHECK_FALSE (fixture.mainControls (host).getAutoGainView().isTimerRunning());
}

TEST_CASE ("The countdown takes the keyboard focus; Cancel ends the run with status cancelled and gives the focus back to Auto Gain")
{
    PanelFixture fixture;
    fixture.addPanel (host);
    fixture.addPanel (PreampRole::guest);
    auto& controls = fixture.mainControls (host);
    auto& autoGainButton = controls.getButtonGroup().getAutoGainButton();
    // Puts the focus on Auto Gain first, so that there is a definite place for it to return to
    // after Cancel.
    REQUIRE (fixture.window.focus (PanelFixture::inner (autoGainButton)));

    fixture.window.click (PanelFixture::inner (autoGainButton));
    REQUIRE (fixture.model.isAutoGainInProgress (host));
    auto& view = controls.getAutoGainView();
    // The focus may move after the click has returned, so the test waits for it to arrive
    // somewhere inside the view and then checks the exact component.
    CHECK (uitest::runUntil ([&] { return view.isParentOf (PanelFixture::focused()); }));
    CHECK (PanelFixture::focused() == &view.getProgressBar());

    // The guest's run is not this view's.
    fixture.model.startAutoGain (PreampRole::guest);
    // Both roles share one Model and its notifications. A view that did not check the role would
    // close or stop its timer here.
    fixture.model.stopAutoGain (PreampRole::guest, AutoGainExitStatus::success);
    CHECK (view.isVisible());
    CHECK (view.isTimerRunning());

    uitest::saveSnapshot (uitest::snapshot (*fixture.panels[0]), "auto-gain-countdown.png");
    auto& cancel = view.getCancelButton();
    CHECK (cancel.getComponentID() == "cancelButton");
    CHECK (cancel.getText() == "Cancel Auto Gain");
    fixture.window.click (PanelFixture::inner (cancel));

    CHECK_FALSE (fixture.model.isAutoGainInProgress (host));
    CHECK (fixture.model.getAutoGainExitStatus (host) == AutoGainExitStatus::cancelled);
    CHECK_FALSE (view.isTimerRunning());
    checkShows (controls, defaultShown);
    // The focus comes back to the inner framework button, the one that takes the keyboard, and
    // this too may happen later than the click.
    CHECK (uitest::runUntil ([&] { return PanelFixture::focused() == &PanelFixture::inner (autoGainButton); }));
}

TEST_CASE ("The target chooser shows the Model's target, writes only the user's choice, and never replaces a level it does not know")
{
    uitest::TestLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    orbisel::Model model;
    preamptest::attachDevice (model);
    uitest::DesktopWindow window { 400, 200, &lookAndFeel };
    // The test writes to the device's tree directly, because the Model's setter takes one of the
    // known targets and could not produce a level between them.
    auto device = model.getValueTree().getChildWithName (orbisel::deviceTreeConstant::deviceTreeType);
    REQUIRE (device.isValid());

    // As the device reports it: a level between the targets' levels.
    const auto& targetProperty = orbisel::deviceTreeConstant::autoGainTarget;
    REQUIRE (device.hasProperty (targetProperty));
    const juce::var unknownLevel { -13.25 };
    device.setProperty (targetProperty, unknownLevel, nullptr);

    // Counts the Model's notifications of a target change, so a write made by the chooser itself
    // shows up as an extra one.
    struct Writes : orbisel::Model::Listener
    {
        void autoGainTargetChanged() override
        {
            ++count;
        }
        int count = 0;
    } writes;
    // Added after the unknown level is in place, so the count starts at zero and covers what
    // building the chooser causes.
    model.addListener (&writes);

    auto chooser = std::make_unique<orbisel::AutoGainTargetControls> (model);
    window.addAndMakeVisible (*chooser);
    chooser->setBounds (10, 10, 380, chooser->getMinimumRequiredHeight());
    auto& group = chooser->getRadioGroup();

    // Default is selected for want of a match, but selecting it must not write Default's level to
    // the device.
    CHECK (group.getSelectedIndex() == 0);
    CHECK (device[targetProperty] == unknownLevel);
    CHECK (writes.count == 0);

    CHECK (group.getNumButtons() == 3);
    CHECK (group.getButton (0)->getText() == "Default");
    CHECK (group.getButton (1)->getText() == "Stream");
    CHECK (group.getButton (2)->getText() == "Camera");
    CHECK (chooser->getTitle().getText() == "Auto Gain");
    CHECK (chooser->getTitle().getWantsKeyboardFocus());
    CHECK (chooser->getLabel().getText() == "Change the target Mic Level for Auto Gain:");

    window.click (PanelFixture::inner (*group.getButton (2)));
    CHECK (model.getAutoGainTarget() == orbisel::autoGain::Target::camera);

    // A target set through the Model moves the selection away from Camera, which the click had
    // chosen.
    model.setAutoGainTarget (orbisel::autoGain::Target::stream);
    CHECK (group.getSelectedIndex() == 1);

    // The device moves to a level no target has: the chooser shows Default and leaves it.
    writes.count = 0;
    // The property holds the level of Stream at this point, so this is a real change and sends one
    // notification. A second would mean that the chooser had written back in answer to the first.
    device.setProperty (targetProperty, unknownLevel, nullptr);
    CHECK (group.getSelectedIndex() == 0);
    CHECK (device[targetProperty] == unknownLevel);
    CHECK (writes.count == 1);

    // A chooser built over a known target shows it.
    model.setAutoGainTarget (orbisel::autoGain::Target::camera);
    // The new chooser is built before the assignment destroys the old one, so both exist over the
    // same Model for a moment.
    chooser = std::make_unique<orbisel::AutoGainTargetControls> (model);
    CHECK (chooser->getRadioGroup().getSelectedIndex() == 2);
    // The listener is a local declared after the Model and is destroyed before it, so it must be
    // taken off here.
    model.removeListener (&writes);
}
