#include "DeviceEnvironment.h"
#include "EmulatorProgram.h"
#include "PreampTestSupport.h"

#include <orbisel/AdaMediator.h>

#include <cmath>
#include <memory>

using orbisel::PreampRole;

TEST_CASE ("End to end: the gain slider reaches the emulated device, and an automatic-gain run from the panel ends with the device's gain")
{
    // The device road as the application runs it: the emulator program serves an Orbisel Two in
    // a folder of this test's own, and the preset files go to a home folder of its own.
    apptest::DeviceEnvironment environment { "kdev-ui" };

    uitest::TestLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    orbisel::Model model;
    uitest::DesktopWindow window { 400, 340, &lookAndFeel };
    orbisel::Lightbox lightbox;
    window.addChildComponent (lightbox);
    lightbox.setBounds (window.getLocalBounds());

    apptest::EmulatorProgram emulator { { "--model", "orbisel-two", "--auto-gain-ms", "400", "--instance", "ui-e2e" } };
    auto mediator = std::make_unique<orbisel::AdaMediator>();
    mediator->setModel (model);
    REQUIRE (uitest::runUntil ([&] { return model.hasDevice() && model.deviceSpecificationKnown(); }, 30000));
    const auto device = emulator.find();
    REQUIRE (device.has_value());

    // The hub places the panel once the device is known.
    auto panel = std::make_unique<orbisel::PreampPanel> (model, PreampRole::host);
    window.addAndMakeVisible (*panel);
    panel->setBounds (20, 20, 360, 300);
    lightbox.toFront (false);
    auto* controls = panel->getMainControls();
    REQUIRE (controls != nullptr);
    auto& slider = controls->getGainSlider();

    // The user drags the gain to 35 dB: the device's member follows.
    preamptest::PanelFixture::dragIn (window, slider, slider.getThumbPosition (slider.getValue()), slider.getThumbPosition (35.0));
    CHECK (slider.getValue() == 35.0);
    CHECK (uitest::runUntil ([&] { return emulator.get (device->id, "preampGainStage", 0) == 35; }));

    // Auto Gain from the panel: the countdown shows while the device listens.
    auto& autoGain = controls->getButtonGroup().getAutoGainButton();
    window.click (autoGain.getInnerButton());
    auto& countdown = controls->getAutoGainView();
    CHECK (countdown.isVisible());
    CHECK (countdown.isTimerRunning());
    CHECK (countdown.getCountdownLabel().getText().startsWith ("Speak at your normal volume for"));
    CHECK (panel->getParentComponent() == &lightbox);
    CHECK (uitest::runUntil ([&] { return emulator.get (device->id, "autogainInProgress", 0) == 1; }));

    REQUIRE (uitest::runUntil ([&] { return ! model.isAutoGainInProgress (PreampRole::host); }, 30000));
    CHECK (model.getAutoGainExitStatus (PreampRole::host) == orbisel::AutoGainExitStatus::success);
    CHECK_FALSE (countdown.isVisible());
    CHECK (panel->getParentComponent() == &window);

    // The gain the device settled on is what the slider shows.
    const auto settled = emulator.get (device->id, "preampGainStage", 0);
    CHECK (uitest::runUntil ([&] { return std::lround (preamptest::gainDecibels (model, PreampRole::host)) == settled; }));
    CHECK (slider.getValue() == static_cast<double> (settled));

    // The registry goes first, as when the application quits with a device attached.
    panel.reset();
    mediator.reset();
}
