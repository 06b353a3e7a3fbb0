/*
 * Builds the row of mute, enhance and auto gain buttons for one preamp role, with captions below
 * and a small preset dropdown on the enhance button. Clicks write to the Model, and the Model's
 * listener callbacks write back into the buttons without notification, so an update from the Model
 * does not return to it as a user action. A strategy picked from the device type in the
 * constructor gives the order of the buttons and of the keyboard focus. Layout places the buttons
 * first, then derives the positions of the captions and the dropdown from them.
 */
#include "orbisel/preamp/PreampButtonGroup.h"

#include <orbisel/main-window/Painters.h>

#include <kestrane/widgets/FocusOrder.h>

#include <cmath>

namespace orbisel
{
namespace
{
    constexpr int buttonRowHeight = 55;
    constexpr int presetsDropdownSize = 25;
    constexpr int presetsDropdownInset = 2;

    // Four spacers of weight 1 and three buttons of weight 3 share the row in 13 parts: a row 260
    // wide gives each spacer 20 and each button 60.
    juce::FlexItem spacer()
    {
        return juce::FlexItem().withFlex (1.0f);
    }

    juce::FlexItem button (juce::Component& component)
    {
        return juce::FlexItem (component).withFlex (3.0f);
    }
} // namespace

// Keeps a reference to the group, which owns the strategy, so the reference stays valid for as
// long as the strategy exists.
PreampButtonGroup::DeviceTypeStrategy::DeviceTypeStrategy (PreampButtonGroup& groupToUse)
    : group (groupToUse)
{
}

class PreampButtonGroup::OrbiselOneStrategy final : public DeviceTypeStrategy
{
public:
    using DeviceTypeStrategy::DeviceTypeStrategy;

    juce::Array<juce::FlexItem> getFlexItems() override
    {
        return { spacer(), button (group.autoGainButton), spacer(), button (group.enhanceButton), spacer(), button (*group.muteButton), spacer() };
    }

    void applyFocusOrder() override
    {
        // The dropdown has no flex item because it sits on top of the enhance button, but it does
        // need its own focus step, right after that button.
        kestrane::setFocusOrder (group.autoGainButton, group.enhanceButton, group.presetsDropdown, *group.muteButton);
    }
};

class PreampButtonGroup::OrbiselTwoStrategy final : public DeviceTypeStrategy
{
public:
    using DeviceTypeStrategy::DeviceTypeStrategy;

    juce::Array<juce::FlexItem> getFlexItems() override
    {
        // Mirrors the other strategy: mute comes first and auto gain last. Keep this order in step
        // with applyFocusOrder, or the keyboard would move differently from what is seen.
        return { spacer(), button (*group.muteButton), spacer(), button (group.enhanceButton), spacer(), button (group.autoGainButton), spacer() };
    }

    void applyFocusOrder() override
    {
        kestrane::setFocusOrder (*group.muteButton, group.enhanceButton, group.presetsDropdown, group.autoGainButton);
    }
};

//==============================================================================
PreampButtonGroup::PreampButtonGroup (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
    , muteButton (std::make_unique<PreampMuteButton>())
{
    muteButton->setToggleState (model.isPreampMuted (role), juce::dontSendNotification);
    // Sends the button's own toggle state, so the click must have flipped it before this runs.
    muteButton->onClick = [this] { model.setPreampMuted (role, muteButton->getToggleState()); };
    addAndMakeVisible (*muteButton);
    muteCaption.setText (TRANS ("Mute"));
    addAndMakeVisible (muteCaption);

    enhanceButton.setToggleState (model.isPreampEnhanced (role), juce::dontSendNotification);
    // The dropdown does not follow the enhance button's colour by itself, so it is recoloured
    // after the toggle.
    enhanceButton.onClick = [this] {
        model.setPreampEnhanced (role, enhanceButton.getToggleState());
        applyDropdownColour();
    };
    addAndMakeVisible (enhanceButton);

    presetsDropdown.setSelectedItemIndex (model.getEnhancePresetIndex (role), juce::dontSendNotification);
    presetsDropdown.setPopupMenuOffset ({ presetsDropdown.getPopupMenuOffset().x, 5 });
    // Picking a preset also turns enhancement on. The index is written first, so that enhancement
    // is switched on with the new preset already chosen.
    presetsDropdown.onChange = [this] {
        model.setEnhancePresetIndex (role, presetsDropdown.getSelectedItemIndex());
        model.setPreampEnhanced (role, true);
    };
    addAndMakeVisible (presetsDropdown);

    enhanceCaption.setText (TRANS ("Enhance"));
    addAndMakeVisible (enhanceCaption);

    autoGainButton.setAccessibleTitle (TRANS ("Auto Gain"));
    autoGainButton.setIcon (getAutoGainIconSvg());
    autoGainButton.setIconSize (35, 35);
    autoGainButton.setStyle (Button::Style::toggle);
    autoGainButton.setToggleState (model.isAutoGainInProgress (role), juce::dontSendNotification);
    // A click just asks for a run. The toggle state is taken from the Model in autoGainChanged,
    // not read here.
    autoGainButton.onClick = [this] { model.startAutoGain (role); };
    addAndMakeVisible (autoGainButton);
    autoGainCaption.setText (TRANS ("Auto Gain"));
    addAndMakeVisible (autoGainCaption);

    // The buttons carry the same words as accessible titles, so a screen reader would otherwise
    // meet each name twice.
    for (auto* caption : { &muteCaption, &enhanceCaption, &autoGainCaption })
    {
        caption->setJustification (juce::Justification::centred);
        caption->setAccessible (false);
    }

    // Device types other than orbiselOne get the second order.
    if (model.getDeviceType() == deviceConstants::DeviceType::orbiselOne)
        strategy = std::make_unique<OrbiselOneStrategy> (*this);
    else
        strategy = std::make_unique<OrbiselTwoStrategy> (*this);

    // Needs the strategy set above. The listener is added last, so that a callback finds the
    // controls ready.
    strategy->applyFocusOrder();
    applyDropdownColour();

    model.addListener (this);
}

PreampButtonGroup::~PreampButtonGroup() = default;

PreampMuteButton& PreampButtonGroup::getMuteButton()
{
    return *muteButton;
}

PreampEnhanceButton& PreampButtonGroup::getEnhanceButton()
{
    return enhanceButton;
}

EnhancePresetsDropdown& PreampButtonGroup::getPresetsDropdown()
{
    return presetsDropdown;
}

PushButton& PreampButtonGroup::getAutoGainButton()
{
    return autoGainButton;
}

// Gives the dropdown the colour the enhance icon has in its present state. Call it after each
// change of that toggle, including silent ones, which do not reach onClick.
void PreampButtonGroup::applyDropdownColour()
{
    const auto iconColourId = enhanceButton.getToggleState() ? Button::toggledTextColourId : Button::textColourId;
    presetsDropdown.setColour (Button::textColourId, enhanceButton.findColour (iconColourId, true));
}

void PreampButtonGroup::autoGainChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    const auto inProgress = model.isAutoGainInProgress (role);
    autoGainButton.setToggleState (inProgress, juce::dontSendNotification);

    // Back from the countdown: the keyboard user lands where the run was started.
    if (! inProgress && autoGainButton.isShowing())
        autoGainButton.grabKeyboardFocus();
}

void PreampButtonGroup::preampEnhanceChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    enhanceButton.setToggleState (model.isPreampEnhanced (role), juce::dontSendNotification);
    applyDropdownColour();
}

void PreampButtonGroup::preampMuteChanged (PreampRole changedRole)
{
    if (changedRole == role)
        muteButton->setToggleState (model.isPreampMuted (role), juce::dontSendNotification);
}

void PreampButtonGroup::enhancePresetChanged (PreampRole changedRole)
{
    // A preset chosen elsewhere (the device, the editor) is the one ticked here.
    if (changedRole == role)
        presetsDropdown.setSelectedItemIndex (model.getEnhancePresetIndex (role), juce::dontSendNotification);
}

void PreampButtonGroup::resized()
{
    auto bounds = getLocalBounds();
    // What is left below the row is the caption area: a height of 80 gives 55 to the buttons and
    // 25 to the captions, while a height of 40 leaves the captions none.
    const auto row = bounds.removeFromTop (juce::jmin (bounds.getHeight(), buttonRowHeight));

    juce::FlexBox box;
    box.flexWrap = juce::FlexBox::Wrap::wrap;
    box.items = strategy->getFlexItems();
    box.performLayout (row);

    const std::pair<juce::Component*, kestrane::Label*> captioned[] { { muteButton.get(), &muteCaption },
                                                                      { &enhanceButton, &enhanceCaption },
                                                                      { &autoGainButton, &autoGainCaption } };

    for (const auto& [captionedButton, caption] : captioned)
    {
        // Rounded up so that a fractional text width is not cut. The caption is centred on its
        // button: a centre of 50 and a width of 31 put its left edge at 35.
        const auto width = static_cast<int> (std::ceil (caption->getRequiredWidth()));
        caption->setBounds (bounds.withWidth (width).withX (captionedButton->getBounds().getCentreX() - width / 2));
    }

    // Uses the bounds just set by performLayout, so it must come after it. With a right edge of
    // 100 and a bottom of 55, the dropdown starts at 73, 28 and ends 2 pixels inside both edges.
    const auto enhanceBounds = enhanceButton.getBounds();
    presetsDropdown.setBounds (enhanceBounds.getRight() - presetsDropdownInset - presetsDropdownSize,
                               enhanceBounds.getBottom() - presetsDropdownInset - presetsDropdownSize,
                               presetsDropdownSize,
                               presetsDropdownSize);
}
} // namespace orbisel
