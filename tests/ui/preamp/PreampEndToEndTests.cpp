#include "DeviceEnvironment.h"
#include "EmulatorProgram.h"
#include "PreampTestSupport.h"

#include <orbisel/AdaMediator.h>
#include <orbisel/EnhancePresetAutoSave.h>
#include <orbisel/OrbiselDevice.h>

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

TEST_CASE ("End to end: opening and closing the enhance editor writes nothing to the device and leaves the preset's file as it was")
{
    // On attach the preset in use is read back from the device, its levels a little off the
    // sliders' tenths (Radio's treble comes back as 1.49996936 dB): showing them is no edit.
    const auto* emulatedModel = GENERATE ("orbisel-one", "orbisel-two");
    const auto presetIndex = GENERATE (0, 1, 2, 3);
    CAPTURE (emulatedModel, presetIndex);

    apptest::DeviceEnvironment environment { "kdev-ui" };
    uitest::TestLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    orbisel::Model model;
    uitest::DesktopWindow window { 400, 340, &lookAndFeel };

    apptest::EmulatorProgram emulator { { "--model", emulatedModel, "--instance", "ui-editor" } };
    const auto device = emulator.find();
    REQUIRE (device.has_value());
    emulator.set (device->id, "DSPPreset", presetIndex, 0);

    orbisel::enhance::EnhancePresetAutoSave autoSave { model };
    auto mediator = std::make_unique<orbisel::AdaMediator>();
    mediator->setModel (model);
    REQUIRE (uitest::runUntil ([&] { return model.hasDevice() && model.deviceSpecificationKnown(); }, 30000));
    REQUIRE (model.getEnhancePresetIndex (PreampRole::host) == presetIndex);

    const auto file = orbisel::makeEnhancePresetFile (autoSave.getPresetFolder(), *model.getEnhancePresetModel (PreampRole::host, presetIndex));

    // Device writes are queued on its worker: a read queued behind them finds them done.
    const auto settled = [&] {
        REQUIRE (mediator->getDeviceMediator().getDevice()->getDspForChannel (0).get().has_value());
        autoSave.flush();
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        std::vector<int> writes;

        for (const auto* member : { "compressorParams", "preCompFilterCoeffs", "PEQCoeffs", "filterParameters", "DSPPreset", "inputDSP" })
            writes.push_back (emulator.writes (device->id, member));

        return std::make_pair (bytes, writes);
    };

    const auto before = settled();

    orbisel::PreampPanel panel { model, PreampRole::host };
    window.addAndMakeVisible (panel);
    panel.setBounds (20, 20, 360, 300);
    model.setEnhanceEditPanelVisible (PreampRole::host, true);
    REQUIRE (panel.getAdvancedControls() != nullptr);
    uitest::runPending();
    model.setEnhanceEditPanelVisible (PreampRole::host, false);
    REQUIRE (panel.getMainControls() != nullptr);
    uitest::runPending();

    const auto after = settled();
    CHECK (after.second == before.second);
    CHECK (after.first == before.first);

    // The registry goes first, as when the application quits with a device attached.
    mediator.reset();
}
