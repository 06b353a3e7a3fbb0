/*
 * Builds the editor for the enhancement of one preamp: a header above a body with the preset
 * choice, the sliders and the rumble reduction. User actions are written to the Model or to the
 * selected preset's view, and listener callbacks bring changes back to the controls. When another
 * preset is selected, EnhancePresetControls binds itself to the new preset, while Body throws its
 * two editors away and builds new ones. Callbacks that name a preamp role are ignored unless it is
 * the editor's own.
 */
#include "orbisel/preamp/AdvancedPreampControls.h"

#include <orbisel/main-window/Painters.h>

#include <cmath>

namespace orbisel
{
namespace
{
    // Passed as the width when a label's height is measured, so that the measurement is not
    // limited by the label's current bounds.
    constexpr float unlimitedWidth = 10'000'000.0f;
    constexpr kestrane::TextStyleId rumbleLabelTextStyle = 0x0F00000A;

    float textHeight (const kestrane::Label& label)
    {
        return label.getRequiredHeight (unlimitedWidth);
    }

    // The position in this table is also the index of the radio button. setUp adds the buttons in
    // this order, and both directions of the conversion read it, so high is button 2 throughout.
    constexpr enhance::RumbleReduction rumbleReductions[] { enhance::RumbleReduction::none,
                                                            enhance::RumbleReduction::low,
                                                            enhance::RumbleReduction::high };
} // namespace

//==============================================================================
EnhancePresetControls::EnhancePresetControls (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
{
    // Comes first because updateRestoreButton, further down, reads the bound preset.
    bindSelectedPreset();

    restoreButton.setAccessibleTitle (TRANS ("Restore preset defaults"));
    restoreButton.setIcon (getResetIconSvg());
    restoreButton.setIconSize (17, 17);
    restoreButton.setPadding ({ 2, 6, 2, 6 });
    updateRestoreButton();
    // Registered after the button's first state is set, so that this initial change does not reach
    // componentEnablementChanged.
    restoreButton.addComponentListener (this);
    restoreButton.onClick = [this] {
        // The preset is looked up at the time of the click, so the button acts on the one bound
        // then, not on the one bound at construction.
        if (preset.has_value())
            preset->restoreDefaults();
    };
    addAndMakeVisible (restoreButton);

    dropdown.setIconSize (11, 11);
    dropdown.setPopupMenuOffset ({ 0, 0 });
    dropdown.setPadding ({ 0, 16, 0, 6 });
    updateDropdownText();
    dropdown.setSelectedItemIndex (model.getEnhancePresetIndex (role), juce::dontSendNotification);
    // Assigned after the first index is shown. Picking a preset also switches the enhancement on,
    // so the choice takes effect even if it was off before.
    dropdown.onChange = [this] {
        model.setEnhancePresetIndex (role, dropdown.getSelectedItemIndex());
        model.setPreampEnhanced (role, true);
    };
    addAndMakeVisible (dropdown);

    model.addListener (this);
}

EnhancePresetControls::~EnhancePresetControls()
{
    // The button is a member and outlives this body, so the registration is taken back before the
    // members are destroyed.
    restoreButton.removeComponentListener (this);
}

PushButton& EnhancePresetControls::getRestoreButton()
{
    return restoreButton;
}

EnhancePresetsDropdown& EnhancePresetControls::getDropdown()
{
    return dropdown;
}

// The button and the dropdown stand side by side, so the taller one decides.
int EnhancePresetControls::getMinimumRequiredHeight()
{
    return juce::jmax (restoreButton.getMinimumRequiredHeight(), dropdown.getMinimumRequiredHeight());
}

// Ties the controls to the preset selected now. If the Model has none for the index, preset stays
// empty, and the functions that use it must check for that.
void EnhancePresetControls::bindSelectedPreset()
{
    // A view cannot drop a listener: the old view goes, and its registration with it.
    preset.reset();

    if (auto selected = model.getEnhancePresetModel (role, model.getEnhancePresetIndex (role)))
    {
        preset.emplace (*selected);
        // The listener goes on the stored view; the local one is gone at the end of this block.
        preset->addListener (this);
    }
}

// There is something to restore when a preset is bound and differs from its defaults. Moving one
// value away enables the button, and moving it back disables it again.
void EnhancePresetControls::updateRestoreButton()
{
    restoreButton.setEnabled (preset.has_value() && ! preset->hasDefaultParameters());
}

void EnhancePresetControls::updateDropdownText()
{
    const auto factoryPreset = enhance::getFactoryPreset (model.getEnhancePresetIndex (role));
    // An index without a factory preset clears the text, so the name of the previous preset does
    // not remain.
    dropdown.setText (factoryPreset.has_value() ? factoryPreset->name : juce::String());
}

void EnhancePresetControls::enhancePresetChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    // Binding comes before the button update, which would otherwise judge the old preset.
    bindSelectedPreset();
    updateRestoreButton();
    updateDropdownText();
    // A selection made elsewhere (the device) is shown too.
    dropdown.setSelectedItemIndex (model.getEnhancePresetIndex (role), juce::dontSendNotification);
}

void EnhancePresetControls::compressionAmountChanged (EnhancePresetModel&)
{
    // Any edit can move the preset away from its defaults or back to them, so the three parameter
    // callbacks all repeat this check.
    updateRestoreButton();
}

void EnhancePresetControls::eqBandLevelChanged (EnhancePresetModel&, int)
{
    updateRestoreButton();
}

void EnhancePresetControls::rumbleReductionChanged (EnhancePresetModel&)
{
    updateRestoreButton();
}

// Keeps keyboard users in place: when the restore button becomes disabled while it has the focus,
// the focus moves to the dropdown beside it.
void EnhancePresetControls::componentEnablementChanged (juce::Component& component)
{
    // Called before the framework moves the focus off the disabled button.
    if (&component == &restoreButton && ! restoreButton.isEnabled() && restoreButton.hasKeyboardFocus (true))
        dropdown.grabKeyboardFocus();
}

void EnhancePresetControls::resized()
{
    // The pair uses the middle half of the width: of 300 pixels it gets 150, with 75 free on each
    // side.
    const auto area = getLocalBounds().withSizeKeepingCentre (getWidth() / 2, getHeight());

    juce::FlexBox box;
    // The button keeps its minimum width and a gap of 6 to its right; the dropdown takes the rest.
    box.items.add (juce::FlexItem (restoreButton)
                       .withWidth (static_cast<float> (restoreButton.getMinimumRequiredWidth()))
                       .withMargin ({ 0.0f, 6.0f, 0.0f, 0.0f }));
    box.items.add (juce::FlexItem (dropdown).withFlex (1.0f));
    box.performLayout (area);
}

//==============================================================================
RumbleReductionControls::RumbleReductionControls (const EnhancePresetModel& presetToUse)
    : preset (std::in_place, presetToUse)
{
    setUp();
}

// Without a preset the controls are shown for their looks and stay disabled.
RumbleReductionControls::RumbleReductionControls()
{
    setUp();
}

RumbleReductionControls::~RumbleReductionControls() = default;

// Shared by both constructors. The buttons and the label are made in either case; the connection
// to a preset is made when there is one.
void RumbleReductionControls::setUp()
{
    for (const auto setting : rumbleReductions)
    {
        auto button = std::make_unique<RadioButton>();
        button->setText (enhance::getRumbleReductionName (setting));
        button->setAccessibleTitle (enhance::getRumbleReductionText (setting));
        // There is no parent yet during construction, so the colour comes from the default
        // LookAndFeel and is then fixed on the button.
        button->setColour (Button::fillColourId, getLookAndFeel().findColour (preampColourIds::blueAccent));
        radioGroup.addButton (std::move (button));
    }

    label.setText (TRANS ("Rumble Reduction"));
    label.setJustification (juce::Justification::centred);
    label.setAccessible (false);
    label.setTextStyle (rumbleLabelTextStyle);

    addAndMakeVisible (radioGroup);
    addAndMakeVisible (label);

    // Returning here leaves onChange unset and adds no listener, so the code that dereferences
    // preset is not reached through them.
    if (! preset.has_value())
    {
        setEnabled (false);
        return;
    }

    // Shown before onChange is assigned, so that the first selection is not written back to the
    // preset.
    showPreset();
    radioGroup.onChange = [this] {
        const auto index = radioGroup.getSelectedIndex();

        // Guards the table access below: with three settings, indices 0 to 2 pass, and a negative
        // index or 3 does not.
        if (juce::isPositiveAndBelow (index, static_cast<int> (std::size (rumbleReductions))))
            preset->setRumbleReduction (rumbleReductions[index]);
    };
    preset->addListener (this);
}

RadioGroup& RumbleReductionControls::getRadioGroup()
{
    return radioGroup;
}

kestrane::Label& RumbleReductionControls::getLabel()
{
    return label;
}

int RumbleReductionControls::getMinimumRequiredHeight()
{
    // The 2 is the gap that resized puts under the radio group, so both must change together. A
    // group of 20 and a label of 13.2 need 20 + 2 + 14 = 36.
    return radioGroup.getMinimumRequiredHeight() + 2 + static_cast<int> (std::ceil (textHeight (label)));
}

void RumbleReductionControls::rumbleReductionChanged (EnhancePresetModel&)
{
    showPreset();
}

// Needs a bound preset. The setting's position in the table becomes the button index, so low
// selects 1; a setting missing from the table would give 3, one past the last button.
void RumbleReductionControls::showPreset()
{
    const auto current = preset->getRumbleReduction();
    const auto found = std::find (std::begin (rumbleReductions), std::end (rumbleReductions), current);
    radioGroup.setSelectedIndex (static_cast<int> (std::distance (std::begin (rumbleReductions), found)));
}

void RumbleReductionControls::resized()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.items.add (juce::FlexItem (radioGroup)
                       .withHeight (static_cast<float> (radioGroup.getMinimumRequiredHeight()))
                       .withMargin ({ 0.0f, 0.0f, 2.0f, 0.0f }));
    box.items.add (juce::FlexItem (label).withHeight (textHeight (label)));
    box.performLayout (getLocalBounds());
}

//==============================================================================
AdvancedPreampControls::Header::Header (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
{
    title.setText (model.getPreampName (role));

    enhanceButton.setStyle (Button::Style::push);
    enhanceButton.setPadding ({ 2, 3, 4, 3 });
    // Set without notification, so that opening the editor does not send the state back to the
    // Model.
    enhanceButton.setToggleState (model.isPreampEnhanced (role), juce::dontSendNotification);
    enhanceButton.onClick = [this] { model.setPreampEnhanced (role, enhanceButton.getToggleState()); };

    closeButton.setStyle (Button::Style::push);
    closeButton.setIcon (getCloseIconSvg());
    closeButton.setIconSize (13, 13);
    closeButton.setAccessibleTitle (TRANS ("Close edit"));
    closeButton.setPadding ({ 3, 8, 3, 8 });
    // Deletes this editor: nothing may follow the setter.
    closeButton.onClick = [this] { model.setEnhanceEditPanelVisible (role, false); };

    addAndMakeVisible (title);
    addAndMakeVisible (enhanceButton);
    addAndMakeVisible (closeButton);

    model.addListener (this);
}

AdvancedPreampControls::Header::~Header() = default;

PreampTitleLabel& AdvancedPreampControls::Header::getTitle()
{
    return title;
}

PreampEnhanceButton& AdvancedPreampControls::Header::getEnhanceButton()
{
    return enhanceButton;
}

PushButton& AdvancedPreampControls::Header::getCloseButton()
{
    return closeButton;
}

// The three parts stand in one row, so the tallest sets the height. The title's fractional height
// is rounded up so that its text is not cut.
int AdvancedPreampControls::Header::getPreferredHeight()
{
    const auto titleHeight = static_cast<int> (std::ceil (textHeight (title)));
    return juce::jmax (titleHeight, enhanceButton.getMinimumRequiredHeight(), closeButton.getMinimumRequiredHeight());
}

void AdvancedPreampControls::Header::preampEnhanceChanged (PreampRole changedRole)
{
    if (changedRole == role)
        enhanceButton.setToggleState (model.isPreampEnhanced (role), juce::dontSendNotification);
}

void AdvancedPreampControls::Header::resized()
{
    // Mirrors the main controls' header: Enhance where phantom power is, Close where Edit is.
    juce::FlexBox box;
    box.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
    box.items.add (juce::FlexItem (title).withWidth (52.0f).withMargin ({ 0.0f, 0.0f, 0.0f, 2.0f }).withOrder (0));
    // An empty item that takes the free width and pushes the buttons to the right. It shares order
    // 1 with the Enhance button, and items of equal order keep the order in which they were added,
    // so it stays to the left of it.
    box.items.add (juce::FlexItem().withFlex (1.0f).withOrder (1));
    box.items.add (juce::FlexItem (enhanceButton).withWidth (36.0f).withOrder (1));
    box.items.add (juce::FlexItem (closeButton)
                       .withWidth (static_cast<float> (closeButton.getMinimumRequiredWidth()))
                       .withMargin ({ 0.0f, 0.0f, 0.0f, 8.0f })
                       .withOrder (2));
    box.performLayout (getLocalBounds());
}

//==============================================================================
AdvancedPreampControls::Body::Body (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
    , presetControls (modelToUse, roleToUse)
{
    // The editors must exist before anything else uses Body, because resized and the getters
    // dereference them without a check. The bounds are still empty at this point, so the function
    // skips its own layout.
    buildPresetEditors();
    addAndMakeVisible (presetControls);
    model.addListener (this);
}

AdvancedPreampControls::Body::~Body() = default;

EnhancePresetControls& AdvancedPreampControls::Body::getPresetControls()
{
    return presetControls;
}

// The reference is good until the next preset change, when the slider group is replaced; fetch it
// again instead of keeping it. The same holds for getRumbleControls.
EnhanceSliderGroup& AdvancedPreampControls::Body::getSliderGroup()
{
    return *sliderGroup;
}

RumbleReductionControls& AdvancedPreampControls::Body::getRumbleControls()
{
    return *rumbleControls;
}

void AdvancedPreampControls::Body::buildPresetEditors()
{
    // Editors bound to the preset shown before must go even when the new selection has no
    // preset: they would otherwise write into a preset the user no longer sees. Without a
    // preset the editors are shown disabled and bound to nothing.
    if (auto selected = model.getEnhancePresetModel (role, model.getEnhancePresetIndex (role)))
    {
        // The new editor is complete before the assignment destroys the old one, which leaves the
        // parent as it goes.
        sliderGroup = std::make_unique<EnhanceSliderGroup> (*selected);
        rumbleControls = std::make_unique<RumbleReductionControls> (*selected);
    }
    else
    {
        sliderGroup = std::make_unique<EnhanceSliderGroup>();
        rumbleControls = std::make_unique<RumbleReductionControls>();
    }

    addAndMakeVisible (*sliderGroup);
    addAndMakeVisible (*rumbleControls);

    // The new editors start with no size, and the bounds of Body have not changed, so no resize
    // would follow by itself. Before the first layout there is nothing to divide yet.
    if (! getLocalBounds().isEmpty())
        resized();
}

void AdvancedPreampControls::Body::enhancePresetChanged (PreampRole changedRole)
{
    if (changedRole == role)
        buildPresetEditors();
}

// The preset row and the rumble controls get the height they ask for, and the sliders share what
// is left after two gaps of 10. The 54 trimmed from each side turns a width of 400 into 292.
void AdvancedPreampControls::Body::resized()
{
    const auto presetControlsHeight = static_cast<float> (presetControls.getMinimumRequiredHeight());
    const auto rumbleHeight = static_cast<float> (rumbleControls->getMinimumRequiredHeight());

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.items.add (juce::FlexItem (presetControls).withHeight (presetControlsHeight).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    box.items.add (juce::FlexItem (*sliderGroup).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    box.items.add (juce::FlexItem (*rumbleControls).withHeight (rumbleHeight));
    box.performLayout (getLocalBounds().withTrimmedLeft (54).withTrimmedRight (54));
}

//==============================================================================
AdvancedPreampControls::AdvancedPreampControls (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
    , header (std::make_unique<Header> (modelToUse, roleToUse))
    , body (std::make_unique<Body> (modelToUse, roleToUse))
{
    addAndMakeVisible (*header);
    addAndMakeVisible (*body);
}

AdvancedPreampControls::~AdvancedPreampControls() = default;

AdvancedPreampControls::Header& AdvancedPreampControls::getHeader()
{
    return *header;
}

AdvancedPreampControls::Body& AdvancedPreampControls::getBody()
{
    return *body;
}

void AdvancedPreampControls::resized()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.items.add (juce::FlexItem (*header).withHeight (static_cast<float> (header->getPreferredHeight())));
    box.items.add (juce::FlexItem (*body).withFlex (1.0f));
    // The margin of 8 goes off every side first. A height of 200 leaves 184, so a header of 24
    // gives the body 160.
    box.performLayout (getLocalBounds().reduced (8));
}
} // namespace orbisel
