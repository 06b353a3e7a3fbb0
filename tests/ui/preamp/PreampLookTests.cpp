/*
 * Draws the preamp panel and the auto-gain target chooser under the application's look and feel
 * and measures the result: texts must fit their labels, sampled pixels must have the theme's
 * colours, and the countdown sentence must fit its view in five languages. LookFixture supplies a
 * model with a device attached, a window with a lightbox and at most one host panel, and
 * checkDrawnWhole is the text measurement the first two cases share. Those two cases also save PNG
 * images, which are for looking at and which no check reads back.
 */
#include "AppLookAndFeelSupport.h"
#include "PreampTestSupport.h"

#include <orbisel/Localisation.h>
#include <orbisel/main-window/Theme.h>
#include <orbisel/preamp/AutoGainTargetControls.h>

using orbisel::PreampRole;

namespace
{
constexpr auto host = PreampRole::host;
constexpr int panelWidth = preamptest::PanelFixture::panelWidth;
constexpr int panelHeight = preamptest::PanelFixture::panelHeight;

/** A host panel under the application's look and feel in the scheme, as a hub page shows it. */
struct LookFixture : uitest::AppLookAndFeelFixture
{
    // The window is 40 larger each way than the panel, which addPanel places at 20, 20, so a
    // margin of 20 is left on every side.
    explicit LookFixture (int scheme)
        : AppLookAndFeelFixture (scheme, orbisel::Language::english, panelWidth + 40, panelHeight + 40)
    {
        // The device is attached before addPanel constructs the panel, so the panel starts from a
        // model that already knows its device.
        preamptest::attachDevice (model);
        window.addChildComponent (lightbox);
        lightbox.setBounds (window.getLocalBounds());
    }

    ~LookFixture()
    {
        panel.reset();
    }

    orbisel::PreampPanel& addPanel()
    {
        panel = std::make_unique<orbisel::PreampPanel> (model, host);
        window.addAndMakeVisible (*panel);
        panel->setBounds (20, 20, panelWidth, panelHeight);
        // The panel joined the window after the lightbox and would lie above it, so the lightbox
        // is brought to the front again. It has to cover the window once a run makes it visible.
        lightbox.toFront (false);
        uitest::runPending();
        return *panel;
    }

    juce::Image snapshot (const juce::String& fileName)
    {
        // The image is of the panel alone, so its pixel coordinates are the panel's own and not
        // the window's.
        auto image = uitest::snapshot (*panel);
        uitest::saveSnapshot (image, fileName);
        return image;
    }

    juce::Colour colour (int id) const
    {
        return lookAndFeel.findColour (id);
    }

    // Declared before the panel so that it outlives it: a lifted panel is a child of the lightbox.
    orbisel::Lightbox lightbox;
    std::unique_ptr<orbisel::PreampPanel> panel;
};

/** The label shows its whole text on one line in the width it was given. */
void checkDrawnWhole (kestrane::Label& label)
{
    INFO (label.getText());
    // The required size is fractional and the label's is whole, so it is rounded up: a text that
    // needs 80.2 fits in 81 but not in 80.
    CHECK (std::ceil (label.getRequiredWidth()) <= label.getWidth());
    // With so large a width there is no reason to wrap, so this is the height of a single line.
    CHECK (std::ceil (label.getRequiredHeight (10000000.0f)) <= label.getHeight());
}

const std::pair<int, const char*> schemes[] {
    { orbisel::colourScheme::light, "light" },
    { orbisel::colourScheme::dark, "dark" },
};
} // namespace

TEST_CASE ("Under the application's look and feel the panel shows its surface, its texts whole and Enhance in green")
{
    for (const auto& [scheme, schemeName] : schemes)
    {
        // Catch2 enters one section per run of the test case, so each scheme gets a fixture and a
        // model of its own.
        DYNAMIC_SECTION (schemeName)
        {
            LookFixture fixture { scheme };
            auto& panel = fixture.addPanel();
            auto* controls = panel.getMainControls();
            REQUIRE (controls != nullptr);

            checkDrawnWhole (controls->getTitle());
            checkDrawnWhole (controls->getSliderLabel());

            // Below the "Mic Level" label and above the buttons nothing covers the surface,
            // which is past the gradient's radius there.
            auto image = fixture.snapshot (juce::String ("preamp-panel-") + schemeName + ".png");
            // The multiplication comes first because 9 / 16 alone is 0 in whole numbers. A panel
            // 300 high would be sampled at 2700 / 16 + 5 = 173.
            CHECK (uitest::isClose (image.getPixelAt (panelWidth / 2, panelHeight * 9 / 16 + 5),
                                    fixture.colour (orbisel::surfaceGradientEndColourId),
                                    6));

            // The editor: the header's Enhance button lit in its own green once a preset is on.
            fixture.model.setPreampEnhanced (host, true);
            // Opening the editor replaces the main controls, so the controls pointer taken above
            // must not be used after this.
            fixture.model.setEnhanceEditPanelVisible (host, true);
            uitest::runPending();
            auto* editor = panel.getAdvancedControls();
            REQUIRE (editor != nullptr);
            checkDrawnWhole (editor->getHeader().getTitle());
            auto& enhance = editor->getHeader().getEnhanceButton();
            // Without the lit state the colour count below would measure the wrong look, so the
            // test stops here if it is off.
            REQUIRE (enhance.getToggleState());

            image = fixture.snapshot (juce::String ("enhance-editor-") + schemeName + ".png");
            // The button lies inside the editor's header; its area is converted to the panel's
            // coordinates to match the image.
            const auto enhanceArea = panel.getLocalArea (&enhance, enhance.getLocalBounds());
            // More than a third of the button must be green, which leaves room for its icon and
            // text. A button of 90 by 30 has 2700 pixels and needs over 900.
            CHECK (uitest::countPixelsNear (image, enhanceArea, juce::Colour (0xff51c63f), 8) > enhanceArea.getWidth() * enhanceArea.getHeight() / 3);

            auto& strips = editor->getBody().getSliderGroup();
            checkDrawnWhole (strips.getCompressStrip().getNameLabel());
            for (int band = 0; band < orbisel::EnhancePresetModel::numBands; ++band)
                checkDrawnWhole (strips.getEqStrip (band).getNameLabel());

            // The countdown in the lightbox.
            fixture.model.setEnhanceEditPanelVisible (host, false);
            fixture.model.startAutoGain (host);
            uitest::runPending();
            // Closing the editor built new main controls, so they are fetched again.
            controls = panel.getMainControls();
            REQUIRE (controls != nullptr);
            auto& view = controls->getAutoGainView();
            REQUIRE (view.isVisible());
            // Ticks the countdown by hand, so the label is measured without waiting for the real
            // timer.
            view.timerCallback();
            checkDrawnWhole (view.getCountdownLabel());
            fixture.snapshot (juce::String ("auto-gain-countdown-") + schemeName + ".png");
            fixture.model.stopAutoGain (host, orbisel::AutoGainExitStatus::success);
        }
    }
}

TEST_CASE ("Under the application's look and feel the target chooser shows its texts whole at its own height")
{
    LookFixture fixture { orbisel::colourScheme::light };
    orbisel::AutoGainTargetControls chooser { fixture.model };
    fixture.window.addAndMakeVisible (chooser);
    // The chooser gets exactly the height it asks for; the checks on the radio group below show
    // that this is enough without squeezing the group or pushing it out at the bottom.
    chooser.setBounds (20, 20, panelWidth, chooser.getMinimumRequiredHeight());
    uitest::runPending();

    checkDrawnWhole (chooser.getTitle());
    checkDrawnWhole (chooser.getLabel());
    auto& group = chooser.getRadioGroup();
    CHECK (group.getBottom() <= chooser.getHeight());
    CHECK (group.getHeight() >= group.getMinimumRequiredHeight());
    uitest::saveSnapshot (uitest::snapshot (chooser), "auto-gain-target-light.png");
}

TEST_CASE ("The countdown shows its whole sentence in every language, wrapped where it is wider than its view")
{
    const auto language = GENERATE (orbisel::Language::english, orbisel::Language::german, orbisel::Language::finnish, orbisel::Language::dutch, orbisel::Language::japanese);
    INFO ("language " << static_cast<int> (language));

    // A host panel as the Two's hub gives it: half the page's content less the gap.
    constexpr int width = 402, height = 291;
    // LookFixture is tied to English and to its own panel size, so this case builds on the base
    // fixture and does the lightbox and panel set-up itself.
    uitest::AppLookAndFeelFixture fixture (orbisel::colourScheme::light, language, width + 40, height + 40);
    // The fixture's model is in the language already: install its translations.
    orbisel::Localisation localisation { fixture.model };
    localisation.languageChanged();
    preamptest::attachDevice (fixture.model);
    orbisel::Lightbox lightbox;
    fixture.window.addChildComponent (lightbox);
    lightbox.setBounds (fixture.window.getLocalBounds());
    orbisel::PreampPanel panel (fixture.model, host);
    fixture.window.addAndMakeVisible (panel);
    panel.setBounds (20, 20, width, height);
    lightbox.toFront (false);

    fixture.model.startAutoGain (host);
    uitest::runPending();
    auto* controls = panel.getMainControls();
    REQUIRE (controls != nullptr);
    auto& view = controls->getAutoGainView();
    auto& label = view.getCountdownLabel();
    REQUIRE (label.isShowing());
    INFO (label.getText());

    // Inside the view, and tall enough for every line it wraps into.
    CHECK (view.getLocalBounds().contains (label.getBounds()));
    // The text is laid out again at the label's real width, so the height counts every wrapped
    // line.
    CHECK (label.createLayout (static_cast<float> (label.getWidth())).getHeight() <= static_cast<float> (label.getHeight()));
    // Catches a line that stays wider than the label even after wrapping, which the height alone
    // would not show.
    CHECK (label.createLayout (static_cast<float> (label.getWidth())).getWidth() <= static_cast<float> (label.getWidth()));
    // And the Cancel button below it.
    CHECK (label.getBottom() <= view.getCancelButton().getY());
    fixture.model.stopAutoGain (host, orbisel::AutoGainExitStatus::success);
}
