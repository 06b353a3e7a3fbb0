/*
 * Drives the preamp panel with simulated clicks, drags and keys and with direct Model changes, and
 * checks that controls and Model stay in step. Every case builds a PanelFixture and adds a host
 * panel, a guest panel or both; what the user does must arrive in the Model, and what the Model is
 * told must show in the controls. Most controls follow the Model at once, but the slider writes a
 * snapped gain back later, so the cases that depend on this let pending messages run first. The
 * later cases cover the lightbox during auto gain, the meters and the accessibility titles.
 */
#include "PreampTestSupport.h"

using orbisel::AutoGainExitStatus;
using orbisel::PreampRole;
using preamptest::PanelFixture;

namespace
{
constexpr auto host = PreampRole::host;
constexpr auto guest = PreampRole::guest;

// Counts gain notifications for either role, whoever caused them. The test's own call counts too,
// so a gain that is set once and not written back leaves the count at 1.
struct GainWrites : orbisel::Model::Listener
{
    void preampGainChanged (PreampRole) override
    {
        ++count;
    }
    int count = 0;
};

juce::String titleOf (juce::Component& component)
{
    // A component without a handler gives an empty title, so a comparison with the expected title
    // fails instead of dereferencing null.
    auto* handler = component.getAccessibilityHandler();
    return handler != nullptr ? handler->getTitle() : juce::String();
}
} // namespace

TEST_CASE ("A Model gain off the slider's grid moves the slider to the nearest decibel, which it writes back")
{
    PanelFixture fixture;
    fixture.addPanel (host);
    auto& slider = fixture.mainControls (host).getGainSlider();

    // As the device mediator reports the device's gain.
    fixture.model.setPreampGainLevel (host, utils::Level::fromDecibels (utils::Decibels { 23.6 }));
    // The slider snaps 23.6 to 24 at once while the Model still holds 23.6. The write back comes
    // later through the message loop, which is why the last check waits for it.
    CHECK (slider.getValue() == 24.0);
    // The gain goes through a Level and back to decibels, so the comparison leaves room for
    // rounding.
    CHECK (preamptest::gainDecibels (fixture.model, host) == Approx (23.6).margin (1e-4));
    CHECK (uitest::runUntil ([&] { return std::abs (preamptest::gainDecibels (fixture.model, host) - 24.0) < 1e-4; }));

    // A gain that snaps to what the slider shows already is left alone.
    GainWrites writes;
    fixture.model.addListener (&writes);
    // 24.3 snaps to 24, which the slider shows already, so its value does not change and there is
    // nothing to write back.
    fixture.model.setPreampGainLevel (host, utils::Level::fromDecibels (utils::Decibels { 24.3 }));
    uitest::runPending();
    // The one notification is the test's own call above; a write back would make it two.
    CHECK (writes.count == 1);
    CHECK (preamptest::gainDecibels (fixture.model, host) == Approx (24.3).margin (1e-4));
    // The listener is a local declared after the fixture and is destroyed before it, so it must
    // leave the Model first.
    fixture.model.removeListener (&writes);
}

TEST_CASE ("Dragging the gain slider or stepping it with keys writes whole decibels to the Model")
{
    PanelFixture fixture;
    fixture.addPanel (host);
    fixture.addPanel (guest);
    auto& slider = fixture.mainControls (host).getGainSlider();
    CHECK (slider.getComponentID() == "slider");
    CHECK (slider.getRange().start == 0.0);
    CHECK (slider.getRange().end == 70.0);

    // The drag runs between the thumb's positions for two values, so it does not depend on the
    // slider's width or track.
    fixture.drag (slider, slider.getThumbPosition (0.0), slider.getThumbPosition (40.0));
    CHECK (slider.getValue() == 40.0);
    CHECK (preamptest::gainDecibels (fixture.model, host) == Approx (40.0).margin (1e-4));
    // Both panels share one Model, so this shows that the write went to the host's role alone.
    CHECK (preamptest::gainDecibels (fixture.model, guest) == Approx (0.0));
    CHECK (fixture.mainControls (guest).getGainSlider().getValue() == 0.0);

    // The keyboard focus belongs to the framework slider inside, not to the component that wraps
    // it.
    REQUIRE (fixture.window.focus (slider.getFrameworkSlider()));
    // One Right key is one step of the grid, from 40 to 41 decibels.
    CHECK (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::rightKey)));
    CHECK (preamptest::gainDecibels (fixture.model, host) == Approx (41.0).margin (1e-4));
}

TEST_CASE ("Phantom power and Mute write their toggle to the Model and follow the Model without writing back")
{
    PanelFixture fixture;
    fixture.addPanel (host);
    auto& controls = fixture.mainControls (host);
    auto& phantom = controls.getPhantomPowerButton();
    CHECK (phantom.getComponentID() == "phantomPowerButton");

    // The click goes to the button inside the wrapper, which is the component that takes the
    // mouse.
    fixture.window.click (PanelFixture::inner (phantom));
    CHECK (fixture.model.isPhantomPowerEnabled (host));
    CHECK (phantom.getToggleState());

    fixture.model.setPhantomPowerEnabled (host, false);
    CHECK_FALSE (phantom.getToggleState());
    // Had the button answered the change with a toggle of its own, the Model would be back at true
    // here.
    CHECK_FALSE (fixture.model.isPhantomPowerEnabled (host));

    auto& mute = controls.getButtonGroup().getMuteButton();
    fixture.window.click (PanelFixture::inner (mute));
    CHECK (fixture.model.isPreampMuted (host));
    fixture.model.setPreampMuted (host, false);
    CHECK_FALSE (mute.getToggleState());
}

TEST_CASE ("Choosing a preset while Enhance is off turns Enhance on, and the drop-down takes Enhance's on colour")
{
    PanelFixture fixture;
    fixture.addPanel (host);
    auto& group = fixture.mainControls (host).getButtonGroup();
    auto& enhance = group.getEnhanceButton();
    auto& dropdown = group.getPresetsDropdown();
    // Looks the colour up anew on each call, since it changes with Enhance's state during the
    // test.
    const auto iconColour = [&] { return dropdown.findColour (orbisel::Button::textColourId); };

    // The test is about a choice made while Enhance is off, so it stops here if Enhance starts on.
    REQUIRE_FALSE (fixture.model.isPreampEnhanced (host));
    CHECK (dropdown.getSelectedItemIndex() == fixture.model.getEnhancePresetIndex (host));
    // The true lets the search for Enhance's colour go on through its parents when the button has
    // none set itself.
    CHECK (iconColour() == enhance.findColour (orbisel::Button::textColourId, true));
    CHECK (dropdown.getPopupMenuOffset().y == 5);

    preamptest::chooseFromDropdown (fixture.window, dropdown, "Warm");
    // Preset indices count from zero, so Warm is the third preset.
    CHECK (fixture.model.getEnhancePresetIndex (host) == 2);
    CHECK (fixture.model.isPreampEnhanced (host));
    CHECK (enhance.getToggleState());
    CHECK (iconColour() == uitest::TestLookAndFeel::enhanceIcon);

    // Enhance off by a click: the drop-down goes back to the off colour.
    fixture.window.click (PanelFixture::inner (enhance));
    CHECK_FALSE (fixture.model.isPreampEnhanced (host));
    CHECK (iconColour() == enhance.findColour (orbisel::Button::textColourId, true));

    // A preset chosen elsewhere (the device) is the one the drop-down ticks.
    fixture.model.setEnhancePresetIndex (host, 3);
    // The index came through the Model and not from a choice in the drop-down, so the tick moves
    // but Enhance stays off.
    CHECK (dropdown.getSelectedItemIndex() == 3);
    CHECK_FALSE (fixture.model.isPreampEnhanced (host));
}

TEST_CASE ("Auto Gain, Enhance and Mute are ordered by model, on screen and for the keyboard")
{
    struct Row
    {
        std::int32_t productId;
        bool autoGainFirst;
    };
    // The whole case runs once for each row. The first product expects Auto Gain, Enhance, Mute
    // from left to right, the second Mute, Enhance, Auto Gain.
    const auto row = GENERATE (Row { preamptest::orbiselOne, true }, Row { preamptest::orbiselTwo, false });
    CAPTURE (row.productId);

    PanelFixture fixture { row.productId };
    fixture.addPanel (host);
    auto& group = fixture.mainControls (host).getButtonGroup();
    auto& autoGain = group.getAutoGainButton();
    auto& enhance = group.getEnhanceButton();
    auto& mute = group.getMuteButton();

    // The two buttons are of different classes, and the cast gives both branches of the
    // conditional one pointer type.
    auto* first = row.autoGainFirst ? static_cast<orbisel::Button*> (&autoGain) : &mute;
    auto* last = row.autoGainFirst ? static_cast<orbisel::Button*> (&mute) : &autoGain;
    // getRight is the first position past the button, so the strict comparison demands a gap of at
    // least one pixel.
    CHECK (first->getRight() < enhance.getX());
    CHECK (enhance.getRight() < last->getX());

    // The preset drop-down sits in Enhance's lower right corner.
    const auto dropdown = group.getPresetsDropdown().getBounds();
    CHECK (dropdown.getWidth() == 25);
    CHECK (dropdown.getHeight() == 25);
    // With Enhance's right edge at 200, the drop-down would span 173 to 198, leaving 2 free beside
    // it.
    CHECK (dropdown.getRight() == enhance.getRight() - 2);
    CHECK (dropdown.getBottom() == enhance.getBottom() - 2);

    REQUIRE (fixture.window.focus (PanelFixture::inner (*first)));
    // Tab must follow the order on screen, with the drop-down as a stop of its own right after
    // Enhance. The focus starts on the first button, so three presses visit these three.
    const juce::Component* expected[] { &PanelFixture::inner (enhance), &group.getPresetsDropdown().getFrameworkComboBox(), &PanelFixture::inner (*last) };

    for (auto* next : expected)
    {
        CHECK (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::tabKey)));
        CHECK (PanelFixture::focused() == next);
    }
}

TEST_CASE ("Opening the enhance editor and closing it again rebuilds the main controls from the Model and focuses them")
{
    PanelFixture fixture;
    auto& panel = fixture.addPanel (host);
    auto& edit = fixture.mainControls (host).getEditButton();
    CHECK (edit.getComponentID() == "enhanceEditButton");

    // The click replaces the main controls with the editor, so the edit reference must not be used
    // after it.
    fixture.window.click (PanelFixture::inner (edit));
    CHECK (fixture.model.isEnhanceEditPanelVisible (host));
    auto& editor = fixture.editor (host);
    CHECK (editor.getBounds() == panel.getLocalBounds());
    CHECK (editor.isParentOf (PanelFixture::focused()));

    // Meanwhile the device changes what the main controls show.
    fixture.model.setPreampGainLevel (host, utils::Level::fromDecibels (utils::Decibels { 30.0 }));
    fixture.model.setPreampMuted (host, true);
    fixture.model.setPhantomPowerEnabled (host, true);

    fixture.window.click (PanelFixture::inner (editor.getHeader().getCloseButton()));
    CHECK_FALSE (fixture.model.isEnhanceEditPanelVisible (host));
    // These are new controls, fetched again because the ones from the start of the test are gone.
    auto& controls = fixture.mainControls (host);
    CHECK (controls.getBounds() == panel.getLocalBounds());
    CHECK (controls.getGainSlider().getValue() == 30.0);
    CHECK (controls.getButtonGroup().getMuteButton().getToggleState());
    CHECK (controls.getPhantomPowerButton().getToggleState());
    // The Model was muted before the controls were made, so their state machine has to begin in
    // the muted state without a click.
    CHECK (controls.getStateMachine().getStateNumber() == orbisel::PreampComponentStateMachine::muted);
    CHECK (controls.isParentOf (PanelFixture::focused()));
    // The state machine's start took the gain from the Model: nothing was written back.
    uitest::runPending();
    CHECK (preamptest::gainDecibels (fixture.model, host) == Approx (30.0).margin (1e-4));
}

TEST_CASE ("While auto gain runs on the host preamp only the host panel is lightboxed")
{
    PanelFixture fixture;
    auto& hostPanel = fixture.addPanel (host);
    auto& guestPanel = fixture.addPanel (guest);
    // Taken before the lift, so the checks can show that moving to the lightbox and back does not
    // shift the panel on screen.
    const auto hostOnScreen = hostPanel.getScreenPosition();

    // The panel changes its parent within this call, so the checks need no message loop in
    // between.
    fixture.model.startAutoGain (host);
    CHECK (hostPanel.getParentComponent() == &fixture.lightbox);
    CHECK (guestPanel.getParentComponent() == &fixture.window);
    CHECK (fixture.lightbox.isVisible());
    CHECK (hostPanel.getScreenPosition() == hostOnScreen);

    fixture.model.stopAutoGain (host, AutoGainExitStatus::success);
    CHECK (hostPanel.getParentComponent() == &fixture.window);
    CHECK_FALSE (fixture.lightbox.isVisible());
    CHECK (hostPanel.getScreenPosition() == hostOnScreen);

    // A panel made during a run is lifted as soon as it joins the window.
    fixture.model.startAutoGain (guest);
    // The old guest panel goes while the run is still on, so the new one is built from a Model
    // that already has auto gain in progress and receives no start notification.
    fixture.panels[1].reset();
    auto& rebuilt = fixture.addPanel (guest);
    CHECK (rebuilt.getParentComponent() == &fixture.lightbox);
}

TEST_CASE ("The meter shows the role's input levels; its clip indicator clears every meter's through the Model")
{
    PanelFixture fixture;
    fixture.addPanel (host);
    fixture.addPanel (guest);
    auto& hostMeter = fixture.mainControls (host).getLevelMeter();
    auto& guestMeter = fixture.mainControls (guest).getLevelMeter();
    // The frozen clock keeps the levels from decaying between the write and the check, which
    // allows the exact comparison with 0.5 below.
    hostMeter.setDecayClock (&preamptest::frozenMilliseconds);
    guestMeter.setDecayClock (&preamptest::frozenMilliseconds);
    CHECK (hostMeter.getComponentID() == "levelMeter");

    // As the device object writes them.
    fixture.model.setMeterLevels (orbisel::MixerChannelRole::host, { utils::Level { 0.5f } });
    fixture.model.setMeterLevels (orbisel::MixerChannelRole::guest, { utils::Level { 1.0f } });
    // Ticks the controls by hand, which carries the Model's levels to the meters without waiting
    // for the timer.
    fixture.mainControls (host).timerCallback();
    fixture.mainControls (guest).timerCallback();
    CHECK (hostMeter.getMeter (0).getLevel().getGain() == 0.5f);
    CHECK_FALSE (hostMeter.getClipIndicator().getToggleState());
    // A gain of exactly 1.0 already lights the indicator; the host's 0.5 does not.
    REQUIRE (guestMeter.getClipIndicator().getToggleState());

    // Lights the host's indicator as well, so that the click on the guest's has two to clear.
    fixture.model.setMeterLevels (orbisel::MixerChannelRole::host, { utils::Level { 1.2f } });
    fixture.mainControls (host).timerCallback();
    REQUIRE (hostMeter.getClipIndicator().getToggleState());

    fixture.window.click (guestMeter.getClipIndicator());
    CHECK_FALSE (guestMeter.getClipIndicator().getToggleState());
    // The host's indicator was not clicked and its timer was not ticked: the reset reached it
    // through the Model.
    CHECK_FALSE (hostMeter.getClipIndicator().getToggleState());
}

TEST_CASE ("Assistive technology finds the panel by role and each control by its title, but no caption")
{
    PanelFixture fixture;
    auto& panel = fixture.addPanel (guest);
    auto& controls = fixture.mainControls (guest);
    auto& group = controls.getButtonGroup();

    CHECK (titleOf (panel) == "Guest");
    // As a focus container the panel groups its controls for keyboard traversal and assistive
    // technology.
    CHECK (panel.isFocusContainer());
    // The title sits on the framework slider, the component that takes the keyboard focus.
    CHECK (titleOf (controls.getGainSlider().getFrameworkSlider()) == "Mic Level");
    CHECK (titleOf (PanelFixture::inner (controls.getPhantomPowerButton())) == "48V");
    CHECK (titleOf (PanelFixture::inner (controls.getEditButton())) == "Edit");
    CHECK (titleOf (PanelFixture::inner (group.getMuteButton())) == "Mute");
    CHECK (titleOf (PanelFixture::inner (group.getEnhanceButton())) == "Enhance");
    CHECK (titleOf (PanelFixture::inner (group.getAutoGainButton())) == "Auto Gain");
    CHECK (controls.getTitle().getText() == "Guest");

    // The panel and the slider already carry these texts as titles, so accessible labels would
    // have them announced twice.
    for (auto* label : { static_cast<juce::Component*> (&controls.getTitle()), static_cast<juce::Component*> (&controls.getSliderLabel()) })
        CHECK_FALSE (label->isAccessible());

    // The captions have no getters of their own here, so they are picked out of the group's
    // children by type.
    for (auto* child : group.getChildren())
        if (auto* caption = dynamic_cast<kestrane::Label*> (child))
            CHECK_FALSE (caption->isAccessible());

    const auto snapshot = uitest::snapshot (panel);
    uitest::saveSnapshot (snapshot, "preamp-panel-main.png");
}
