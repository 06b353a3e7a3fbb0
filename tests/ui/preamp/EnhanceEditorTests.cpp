/*
 * Drives the enhance editor of the host preamp with real drags, clicks and key presses and
 * compares its controls with the presets in the Model, in both directions. EditorFixture selects a
 * preset, opens the editor and then builds the panel; its accessors walk from the editor down to
 * the sliders on every call, because a change of preset can replace the slider group. Tests with
 * an unknown preset index check that nothing is written through controls that have no preset. The
 * last tests leave the Model's presets aside and cover drop-down names, overlong strip names and
 * the overflow applicator that makes room for them.
 */
#include "PreampTestSupport.h"

#include <orbisel/Localisation.h>

#include <kestrane/widgets/OverflowApplicator.h>

using orbisel::EnhancePresetModel;
using orbisel::PreampRole;
using preamptest::PanelFixture;

namespace
{
constexpr auto host = PreampRole::host;

/** The enhance editor of the host preamp, open on the selected preset. */
struct EditorFixture : PanelFixture
{
    // The preset and the open editor are set in the Model before the panel exists, so the panel is
    // built straight into that state. An index without a preset is allowed and gives an editor
    // bound to nothing.
    explicit EditorFixture (int presetIndex = 0)
    {
        model.setEnhancePresetIndex (host, presetIndex);
        model.setEnhanceEditPanelVisible (host, true);
        addPanel (host);
        // The sliders report their first values later; let them.
        uitest::runPending();
    }

    orbisel::AdvancedPreampControls::Body& body()
    {
        return editor (host).getBody();
    }
    // Looks the group up anew each time. A reference kept from an earlier call must not be used
    // after the preset index changes, since the editor then builds another group.
    orbisel::EnhanceSliderGroup& sliders()
    {
        return body().getSliderGroup();
    }
    orbisel::EnhancePresetControls& presetControls()
    {
        return body().getPresetControls();
    }
    // The returned object is a view onto the Model's preset and not a detached copy: tests write
    // through it and see the sliders move. An index without a preset ends the test here.
    EnhancePresetModel preset (int index)
    {
        auto found = model.getEnhancePresetModel (host, index);
        REQUIRE (found.has_value());
        return *found;
    }
    double bandDecibels (int index, int band)
    {
        return static_cast<double> (preset (index).getEqBandLevel (band).getDecibels());
    }
};

/** The factory value of a band, as the slider shows it. */
double factoryBandDecibels (int presetIndex, int band)
{
    // Both the factory preset and the level are dereferenced unchecked, so the index must be that
    // of a factory preset. Rounding to tenths matches the slider's step: 2.04 dB becomes 20.4,
    // then 20, then 2.0.
    const auto level = orbisel::enhance::getBandLevel (orbisel::enhance::getFactoryPreset (presetIndex)->eqBands[static_cast<size_t> (band)]);
    return std::round (static_cast<double> (level->getDecibels()) * 10.0) / 10.0;
}

void checkSlidersShowFactory (orbisel::EnhanceSliderGroup& sliders, int presetIndex)
{
    // Every factory preset tested here has 75 % compression, so the value does not depend on
    // presetIndex; the bands do.
    CHECK (sliders.getCompressStrip().getSlider().getValue() == 75.0);

    for (int band = 0; band < EnhancePresetModel::numBands; ++band)
        CHECK (sliders.getEqStrip (band).getSlider().getValue() == Approx (factoryBandDecibels (presetIndex, band)).margin (1e-9));
}

void checkStripsEnabled (orbisel::EnhanceSliderGroup& sliders, bool enabled)
{
    // isEnabled() of a JUCE component also asks its parents, so the strip may be disabled at any
    // level above the inner slider.
    CHECK (sliders.getCompressStrip().getSlider().getFrameworkSlider().isEnabled() == enabled);

    for (int band = 0; band < EnhancePresetModel::numBands; ++band)
        CHECK (sliders.getEqStrip (band).getSlider().getFrameworkSlider().isEnabled() == enabled);
}

/** Sets a translation of the strip names for as long as it lives. */
struct ScopedTranslations
{
    explicit ScopedTranslations (const juce::String& strings)
    {
        // JUCE takes ownership of the new mappings and keeps them for the whole process. The false
        // makes the keys case-sensitive.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (strings, false));
    }
    ~ScopedTranslations()
    {
        // Goes back to no translation at all, not to one that was set before, so these objects
        // must not be nested.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }
};
} // namespace

TEST_CASE ("Compression runs from 0 to 100 % in whole steps with 75 % at mid-travel; the bands from -6 to +6 dB in tenths")
{
    EditorFixture fixture;
    auto& compress = fixture.sliders().getCompressStrip();
    auto& compressSlider = compress.getSlider().getFrameworkSlider();

    CHECK (compress.getName() == "Compress");
    CHECK (compressSlider.proportionOfLengthToValue (0.0) == Approx (0.0));
    // The travel is skewed: its lower half covers 0 to 75 and its upper half only 75 to 100.
    CHECK (compressSlider.proportionOfLengthToValue (0.5) == Approx (75.0));
    CHECK (compressSlider.proportionOfLengthToValue (1.0) == Approx (100.0));
    CHECK (compressSlider.getInterval() == 1.0);
    CHECK (compress.getMaximumLabel().getText().isEmpty());
    CHECK (compress.getMinimumLabel().getText().isEmpty());
    CHECK (compressSlider.findColour (orbisel::Slider::trackColourId) == uitest::TestLookAndFeel::stripFill);

    // The order fixes the meaning of the band index used throughout: 0 is bass, 1 mid, 2 treble,
    // in the sliders as in the preset.
    const char* names[] { "Bass", "Mid", "Treble" };

    for (int band = 0; band < EnhancePresetModel::numBands; ++band)
    {
        auto& strip = fixture.sliders().getEqStrip (band);
        auto& slider = strip.getSlider().getFrameworkSlider();
        CHECK (strip.getName() == names[band]);
        CHECK (slider.getTitle() == names[band]);
        CHECK (slider.getMinimum() == -6.0);
        CHECK (slider.getMaximum() == 6.0);
        CHECK (slider.getInterval() == 0.1);
        CHECK (strip.getMaximumLabel().getText() == "+6");
        CHECK (strip.getMinimumLabel().getText() == "-6");
        CHECK (slider.findColour (orbisel::Slider::trackColourId) == uitest::TestLookAndFeel::radioFill);
    }

    using orbisel::EqControlStrip;
    // Zero counts as positive and gets a plus sign, and a decimal is shown only where there is
    // one.
    CHECK (EqControlStrip::formatRangeEnd (0.0) == "+0");
    CHECK (EqControlStrip::formatRangeEnd (2.5) == "+2.5");
    CHECK (EqControlStrip::formatRangeEnd (-12.0) == "-12");

    // Keys step the focused band by a tenth of a decibel.
    auto& bass = fixture.sliders().getEqStrip (0).getSlider();
    const auto before = bass.getValue();
    // Keys go to the focused component, so without focus the key press would test nothing. The
    // bass of preset 0 must also start below +6 dB, or there would be no step left to take.
    REQUIRE (fixture.window.focus (bass.getFrameworkSlider()));
    CHECK (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::upKey)));
    CHECK (bass.getValue() == Approx (before + 0.1).margin (1e-9));
    // The slider's own value is compared to 1e-9, but the preset's passes through the Level type
    // and its decibel conversion, so it gets a wider margin.
    CHECK (fixture.bandDecibels (0, 0) == Approx (before + 0.1).margin (1e-4));
}

TEST_CASE ("A slider writes the selected preset, and a change of the preset from anywhere moves it")
{
    EditorFixture fixture;
    auto& compress = fixture.sliders().getCompressStrip().getSlider();
    auto& treble = fixture.sliders().getEqStrip (2).getSlider();

    // Near 30 the skewed travel moves a few percent a pixel.
    fixture.drag (compress, compress.getThumbPosition (75.0), compress.getThumbPosition (30.0));
    CHECK (compress.getValue() == Approx (30.0).margin (3.0));
    // The pixel where the drag ends decides the exact percentage, so the preset is compared with
    // what the slider shows and not with 30.
    CHECK (fixture.preset (0).getCompressionAmount().getValue() == static_cast<float> (compress.getValue()));

    fixture.drag (treble, treble.getThumbPosition (treble.getValue()), treble.getThumbPosition (-4.0));
    // The band snaps to tenths, which absorbs the rounding to whole pixels, so here the target is
    // met exactly.
    CHECK (treble.getValue() == Approx (-4.0).margin (1e-9));
    CHECK (fixture.bandDecibels (0, 2) == Approx (-4.0).margin (1e-4));

    // The preset file or the device changes the preset.
    auto other = fixture.preset (0);
    // Writes through the second view must reach the sliders at once: no messages are run between
    // these changes and the checks.
    other.setEqBandLevel (1, utils::Level::fromDecibels (utils::Decibels { -3.0 }));
    other.setCompressionAmount (orbisel::enhance::CompressionAmount { 40.0f });
    CHECK (fixture.sliders().getEqStrip (1).getSlider().getValue() == Approx (-3.0).margin (1e-9));
    CHECK (compress.getValue() == 40.0);

    auto& rumble = fixture.body().getRumbleControls().getRadioGroup();
    // Button 2 stands for high and button 0 for none. The click tests the way from control to
    // preset, the write after it the way back.
    fixture.window.click (PanelFixture::inner (*rumble.getButton (2)));
    CHECK (fixture.preset (0).getRumbleReduction() == orbisel::enhance::RumbleReduction::high);
    other.setRumbleReduction (orbisel::enhance::RumbleReduction::none);
    CHECK (rumble.getSelectedIndex() == 0);
}

TEST_CASE ("Restore preset defaults is usable only on a changed preset; it writes the factory values and passes the focus on")
{
    EditorFixture fixture;
    auto& restore = fixture.presetControls().getRestoreButton();
    CHECK_FALSE (restore.isEnabled());
    checkSlidersShowFactory (fixture.sliders(), 0);

    auto& mid = fixture.sliders().getEqStrip (1).getSlider();
    REQUIRE (fixture.window.focus (mid.getFrameworkSlider()));
    // One step of a tenth is enough to count as changed. The drag of the compression that follows
    // makes sure that restoring covers both kinds of value.
    CHECK (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::downKey)));
    CHECK (restore.isEnabled());
    auto& compress = fixture.sliders().getCompressStrip().getSlider();
    // The drag has to begin on the thumb, which still stands at the factory value of 75.
    fixture.drag (compress, compress.getThumbPosition (75.0), compress.getThumbPosition (10.0));
    CHECK_FALSE (fixture.preset (0).hasDefaultParameters());

    // The button is pressed from the keyboard because it disables itself by working: a disabled
    // button cannot keep the focus, and a keyboard user would lose their place. The last check
    // expects the focus on the preset drop-down.
    REQUIRE (fixture.window.focus (PanelFixture::inner (restore)));
    CHECK (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey)));
    REQUIRE (uitest::runUntil ([&] { return ! restore.isEnabled(); }));

    CHECK (fixture.preset (0).hasDefaultParameters());
    checkSlidersShowFactory (fixture.sliders(), 0);
    CHECK (PanelFixture::focused() == &fixture.presetControls().getDropdown().getFrameworkComboBox());
}

TEST_CASE ("Choosing another preset in the editor rebuilds the sliders over it and turns Enhance on")
{
    EditorFixture fixture;
    // Kept only to compare addresses. The group behind it may be gone after the choice, so it must
    // not be dereferenced.
    auto* before = &fixture.sliders();
    REQUIRE_FALSE (fixture.model.isPreampEnhanced (host));
    auto& dropdown = fixture.presetControls().getDropdown();
    CHECK (dropdown.getButton().getText() == "Radio");

    preamptest::chooseFromDropdown (fixture.window, dropdown, "Bright");
    // "Bright" is the fourth entry, so index 3.
    CHECK (fixture.model.getEnhancePresetIndex (host) == 3);
    CHECK (fixture.model.isPreampEnhanced (host));
    CHECK (fixture.editor (host).getHeader().getEnhanceButton().getToggleState());
    CHECK (&fixture.sliders() != before);
    checkSlidersShowFactory (fixture.sliders(), 3);
    CHECK (dropdown.getButton().getText() == "Bright");
    // A newly made component has empty bounds, so a rebuild without a new layout pass would leave
    // the sliders invisible.
    CHECK (fixture.sliders().getBounds().getHeight() > 0);
    uitest::saveSnapshot (uitest::snapshot (*fixture.panels[0]), "enhance-editor.png");
}

TEST_CASE ("The editor follows the selection at every moment and never writes into the preset it showed before")
{
    EditorFixture fixture;
    // createCopy() makes a deep copy that later writes cannot reach, and isEquivalentTo() compares
    // contents. Together they reveal any change to the preset, not just one in the values a test
    // happens to read.
    const auto radioBefore = fixture.preset (0).getNode().createCopy();

    // The device reports a preset the application has no view of.
    fixture.model.setEnhancePresetIndex (host, 7);
    // Fetched after the index changed, so this is the group of the unknown preset and not the one
    // that edited preset 0.
    auto& unbound = fixture.sliders();
    checkStripsEnabled (unbound, false);
    CHECK_FALSE (fixture.body().getRumbleControls().isEnabled());
    CHECK_FALSE (fixture.presetControls().getRestoreButton().isEnabled());
    CHECK (fixture.presetControls().getDropdown().getButton().getText().isEmpty());

    auto& compress = unbound.getCompressStrip().getSlider();
    fixture.drag (compress, compress.getThumbPosition (compress.getValue()), compress.getThumbPosition (20.0));
    fixture.window.click (PanelFixture::inner (*fixture.body().getRumbleControls().getRadioGroup().getButton (2)));
    // Lets deferred writes happen before the comparison; a late write into the old preset would
    // otherwise go unseen.
    uitest::runPending();
    CHECK (fixture.preset (0).getNode().isEquivalentTo (radioBefore));

    // Back on a preset: the sliders edit that one only.
    fixture.model.setEnhancePresetIndex (host, 1);
    auto& bound = fixture.sliders();
    checkStripsEnabled (bound, true);
    checkSlidersShowFactory (bound, 1);
    auto& treble = bound.getEqStrip (2).getSlider();
    fixture.drag (treble, treble.getThumbPosition (treble.getValue()), treble.getThumbPosition (-5.0));
    CHECK (fixture.bandDecibels (1, 2) == Approx (-5.0).margin (1e-4));
    // The same drag must change preset 1 and leave preset 0 alone, which rules out a slider still
    // tied to the earlier preset.
    CHECK (fixture.preset (0).getNode().isEquivalentTo (radioBefore));
}

TEST_CASE ("An editor opened on a role without the selected preset shows its controls disabled and bound to nothing")
{
    // No preset 9 exists, so preset() and bandDecibels() cannot be used with this index; only the
    // controls are examined. Unlike in the test before, no valid preset was ever shown.
    EditorFixture fixture { 9 };
    checkStripsEnabled (fixture.sliders(), false);
    CHECK_FALSE (fixture.body().getRumbleControls().isEnabled());
    CHECK (fixture.body().getRumbleControls().getRadioGroup().getSelectedIndex() == -1);
    CHECK_FALSE (fixture.presetControls().getRestoreButton().isEnabled());
    CHECK (fixture.presetControls().getDropdown().getButton().getText().isEmpty());
    CHECK (fixture.sliders().getHeight() > 0);
}

TEST_CASE ("Opening the editor on an untouched factory preset leaves it untouched")
{
    const auto index = GENERATE (0, 1, 2, 3);
    EditorFixture fixture { index };
    // The copy is taken after the fixture has already run pending messages. A write during opening
    // is caught by hasDefaultParameters(), a later one by the comparison with this copy.
    const auto node = fixture.preset (index).getNode().createCopy();
    uitest::runPending();
    CHECK (fixture.preset (index).hasDefaultParameters());
    CHECK (fixture.preset (index).getNode().isEquivalentTo (node));
    CHECK_FALSE (fixture.presetControls().getRestoreButton().isEnabled());
}

TEST_CASE ("Enhance switched in the editor's header shows on the main controls once the editor closes")
{
    EditorFixture fixture;
    auto& header = fixture.editor (host).getHeader();
    CHECK (header.getTitle().getText() == "Host");

    fixture.window.click (PanelFixture::inner (header.getEnhanceButton()));
    CHECK (fixture.model.isPreampEnhanced (host));
    // Changing the Model directly, without a click, shows that the header button follows it and
    // does not merely keep its own state.
    fixture.model.setPreampEnhanced (host, false);
    CHECK_FALSE (header.getEnhanceButton().getToggleState());
    // Enhance goes on, off and on again. Ending on "on" matters because it starts off, so main
    // controls that had missed the change would be noticed.
    fixture.window.click (PanelFixture::inner (header.getEnhanceButton()));

    fixture.window.click (PanelFixture::inner (header.getCloseButton()));
    CHECK (fixture.mainControls (host).getButtonGroup().getEnhanceButton().getToggleState());
}

TEST_CASE ("The preset drop-down lists the factory presets by their own names in every language")
{
    uitest::TestLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    orbisel::Model model;
    orbisel::Localisation localisation { model };
    model.getValueTree().setProperty (orbisel::applicationTreeConstant::language, static_cast<int> (orbisel::Language::german), nullptr);
    // Proves that German is really in force. Otherwise the untranslated names below would be no
    // evidence that the drop-down leaves them alone.
    REQUIRE (TRANS ("Compress") == "Kompression");

    orbisel::EnhancePresetsDropdown dropdown;
    auto& items = dropdown.getFrameworkComboBox();
    REQUIRE (items.getNumItems() == 4);
    const char* names[] { "Radio", "Clean", "Warm", "Bright" };

    for (int i = 0; i < 4; ++i)
    {
        CHECK (items.getItemText (i) == names[i]);
        // In a JUCE combo box the id 0 means that nothing is selected, so ids start at 1 and the
        // preset index is the id minus 1.
        CHECK (items.getItemId (i) == i + 1);
    }

    // The current translation belongs to the process, not to this Model, so it is set back to keep
    // German out of later tests.
    model.getValueTree().setProperty (orbisel::applicationTreeConstant::language, static_cast<int> (orbisel::Language::english), nullptr);
}

TEST_CASE ("A long translated strip name is drawn whole, centred under its strip and overhanging its neighbours' space")
{
    // Must come before the group is built, so that the strip finds the long name when it looks its
    // text up.
    ScopedTranslations translations { "\"Compress\" = \"Dynamikkompressionsregelung\"" };
    uitest::TestLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    uitest::DesktopWindow window { 420, 260, &lookAndFeel };
    // The base look and feel writes light text.
    window.background = juce::Colours::black;

    orbisel::EnhanceSliderGroup group;
    window.addAndMakeVisible (group);
    const juce::Rectangle<int> nominal { 100, 20, 220, 220 };
    group.setBounds (nominal);

    auto& strip = group.getCompressStrip();
    auto& name = strip.getNameLabel();
    const auto nameWidth = static_cast<int> (std::ceil (name.getRequiredWidth()));
    // 45 is the strip's nominal width. A name that fitted inside it would leave nothing to
    // overhang and make the test empty.
    REQUIRE (nameWidth > 45);

    // The strip keeps its nominal place; only its bounds grow by half the name on each side.
    auto& overflow = strip.getOverflowApplicator();
    // With a name 180 wide the margin is 90. The name is centred on the strip, at about 90 + 22 =
    // 112, and so spans roughly 22 to 202, inside the enlarged strip of 225.
    CHECK (overflow.left == nameWidth / 2);
    CHECK (overflow.getNominalBounds().getWidth() == 45);
    // The group grows by the same margin, so the strip's overhang stays inside it.
    CHECK (group.getOverflowApplicator().left == overflow.left);
    // For the same 180 wide name the group moves from x = 100 to 10, and the strip's nominal left
    // edge lies at 90 inside it. The two shifts cancel, so the strip stays where it was on screen.
    CHECK (group.getX() == nominal.getX() - overflow.left);
    CHECK (overflow.getNominalBounds().getX() == overflow.left);
    CHECK (strip.getX() == 0);

    const auto nameOnScreen = window.getLocalArea (&strip, name.getBounds());
    // Nominal bounds are in the coordinates of the parent, so they are converted from the group,
    // while the name's bounds are converted from the strip.
    const auto stripOnScreen = window.getLocalArea (&group, overflow.getNominalBounds());
    CHECK (nameOnScreen.getWidth() == nameWidth);
    CHECK (std::abs (nameOnScreen.getCentreX() - stripOnScreen.getCentreX()) <= 1);
    // JUCE clips a child's drawing to each parent's bounds, so the name must fit inside both the
    // strip and the group to be drawn whole.
    CHECK (strip.getLocalBounds().contains (name.getBounds()));
    CHECK (group.getLocalBounds().contains (group.getLocalArea (&strip, name.getBounds())));

    // Text is drawn beyond the strip's left edge (its right neighbour, the separator, is drawn
    // over whatever lies beside it).
    const auto image = uitest::snapshot (window);
    uitest::saveSnapshot (image, "enhance-strips-long-name.png");
    // True as soon as one pixel in the columns from fromX up to but not including toX differs
    // clearly from the background, looking only at the rows of the name.
    const auto inked = [&] (int fromX, int toX) {
        for (int y = nameOnScreen.getY(); y < nameOnScreen.getBottom(); ++y)
            for (int x = fromX; x < toX; ++x)
                if (! uitest::isClose (image.getPixelAt (x, y), window.background, 40))
                    return true;
        return false;
    };
    CHECK (inked (nameOnScreen.getX(), stripOnScreen.getX()));
}

TEST_CASE ("An overflow applicator enlarges its component by its margins from the bounds its parent gives")
{
    juce::Component parent, child;
    parent.setBounds (0, 0, 200, 200);
    parent.addAndMakeVisible (child);
    kestrane::OverflowApplicator overflow { child };
    // Set before the first setBounds(), so no apply() is needed yet. The bottom margin is left
    // alone, and the expected heights show that it adds nothing.
    overflow.left = 10;
    overflow.right = 6;
    overflow.top = 2;

    child.setBounds (50, 40, 30, 20);
    // 50 - 10 = 40 and 40 - 2 = 38 for the corner; 30 + 10 + 6 = 46 and 20 + 2 = 22 for the size.
    CHECK (child.getBounds() == juce::Rectangle<int> (40, 38, 46, 22));
    CHECK (overflow.getNominalBounds() == juce::Rectangle<int> (50, 40, 30, 20));
    // The same rectangle seen from inside the child: its corner is the left and top margin.
    CHECK (overflow.getNominalArea() == juce::Rectangle<int> (10, 2, 30, 20));

    // A move keeps the nominal size, a resize the nominal position.
    child.setTopLeftPosition (60, 40);
    // The new position is read as nominal, giving 60 - 10 = 50 and 40 - 2 = 38. The size must not
    // be enlarged a second time, although the child already carried its margins when it was moved.
    CHECK (child.getBounds() == juce::Rectangle<int> (50, 38, 46, 22));
    child.setSize (40, 20);
    // Here only the size is new: 40 + 16 = 56 wide, while the corner stays at 50 and not 40,
    // because the nominal position is remembered.
    CHECK (child.getBounds() == juce::Rectangle<int> (50, 38, 56, 22));
    CHECK (overflow.getNominalBounds() == juce::Rectangle<int> (60, 40, 40, 20));

    overflow.left = 0;
    // The margins are plain fields, so a change needs this call to be worked into the bounds. It
    // starts from the remembered nominal bounds: x becomes 60 - 0 and the width 40 + 0 + 6 = 46.
    overflow.apply();
    CHECK (child.getBounds() == juce::Rectangle<int> (60, 38, 46, 22));
}
