/*
 * Puts one preamp's controls together: a header, a level meter with the gain slider laid over it,
 * and below them the button group and the auto gain view. User actions are written to the model,
 * and the model's callbacks bring changes back to the widgets; those that name another role are
 * ignored. A state machine is given the button group, the auto gain view and the gain slider, and
 * is told of auto gain and mute changes and of being shown. A timer polls the meter's levels and
 * stops once the signal is gone and the meter has come to rest.
 */
#include "orbisel/preamp/MainPreampControls.h"

#include <orbisel/main-window/Painters.h>

#include <orbisel/RefreshRate.h>

#include <kestrane/values/GridHelpers.h>

#include <cmath>

namespace orbisel
{
namespace
{
    constexpr float unlimitedWidth = 10'000'000.0f;
    constexpr int headerInset = 8;
    constexpr int meterHeight = 40;
} // namespace

MainPreampControls::MainPreampControls (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
    , phantomPowerButton (std::make_unique<PhantomPowerButton>())
    , editButton (std::make_unique<EnhanceEditButton>())
    , levelMeter (std::make_unique<PreampLevelMeter>())
    , gainSlider (std::make_unique<PreampGainSlider>())
    , sliderLabel (std::make_unique<PreampSliderLabel>())
    , buttonGroup (modelToUse, roleToUse)
    , autoGainView (modelToUse, roleToUse)
{
    title.setText (model.getPreampName (role));

    phantomPowerButton->setComponentID ("phantomPowerButton");
    phantomPowerButton->setInnerButtonType (Button::InnerButtonType::toggleButton);
    phantomPowerButton->setStyle (Button::Style::push);
    phantomPowerButton->setColour (Button::toggledTextColourId, getLookAndFeel().findColour (preampColourIds::preampControls));
    phantomPowerButton->setIcon (getPhantomPowerIconSvg());
    phantomPowerButton->setAccessibleTitle (TRANS ("48V"));
    phantomPowerButton->setPadding ({ 0, 5, 0, 5 });
    phantomPowerButton->setToggleState (model.isPhantomPowerEnabled (role), juce::dontSendNotification);
    phantomPowerButton->onClick = [this] { model.setPhantomPowerEnabled (role, phantomPowerButton->getToggleState()); };

    editButton->setComponentID ("enhanceEditButton");
    editButton->setInnerButtonType (Button::InnerButtonType::textButton);
    editButton->setStyle (Button::Style::push);
    editButton->setIcon (getEnhanceEditIconSvg());
    editButton->setIconSize (13, 13);
    editButton->setAccessibleTitle (TRANS ("Edit"));
    editButton->setPadding ({ 3, 8, 3, 8 });
    // The panel replaces these controls with the editor: nothing may follow the setter.
    editButton->onClick = [this] { model.setEnhanceEditPanelVisible (role, true); };

    // The model is asked to clear the indicators without naming a role; this meter's own goes out
    // in meterClipIndicatorsCleared.
    levelMeter->onClipIndicatorClicked = [this] { model.clearMeterClipIndicators(); };

    // Silent, and before the action is set: building the view must not write a gain to the model.
    gainSlider->setValue (getModelGainDecibels(), juce::dontSendNotification);
    gainSlider->onValueChange = [this] {
        model.setPreampGainLevel (role, utils::Level::fromDecibels (utils::Decibels { gainSlider->getValue() }));
    };

    // This is also the stacking order: the slider comes after the meter it lies on, so it is drawn
    // on top and gets the mouse.
    for (auto* child : std::initializer_list<juce::Component*> { &title,
                                                                 phantomPowerButton.get(),
                                                                 editButton.get(),
                                                                 levelMeter.get(),
                                                                 gainSlider.get(),
                                                                 sliderLabel.get(),
                                                                 &buttonGroup,
                                                                 &autoGainView })
        addAndMakeVisible (child);

    // Built after the children have been made visible, since addAndMakeVisible would undo any
    // hiding done before it.
    stateMachine = std::make_unique<PreampComponentStateMachine> (buttonGroup, autoGainView, *gainSlider, model, role);
    stateMachine->setPreampState (PreampComponentStateMachine::inactive);
    stateMachine->onStart();
    sliderLabel->setVisible (! model.isAutoGainInProgress (role));

    // Last: with the device's specification known this starts the meter's refresh at once.
    model.addListener (this);
}

MainPreampControls::~MainPreampControls()
{
    // Stopped while the members still exist: the timer base is destroyed after them, and a tick
    // uses the meter.
    stopTimer();
}

PreampTitleLabel& MainPreampControls::getTitle()
{
    return title;
}

PhantomPowerButton& MainPreampControls::getPhantomPowerButton()
{
    return *phantomPowerButton;
}

EnhanceEditButton& MainPreampControls::getEditButton()
{
    return *editButton;
}

PreampLevelMeter& MainPreampControls::getLevelMeter()
{
    return *levelMeter;
}

PreampGainSlider& MainPreampControls::getGainSlider()
{
    return *gainSlider;
}

PreampSliderLabel& MainPreampControls::getSliderLabel()
{
    return *sliderLabel;
}

PreampButtonGroup& MainPreampControls::getButtonGroup()
{
    return buttonGroup;
}

AutoGainInProgress& MainPreampControls::getAutoGainView()
{
    return autoGainView;
}

PreampComponentStateMachine& MainPreampControls::getStateMachine()
{
    return *stateMachine;
}

double MainPreampControls::getModelGainDecibels() const
{
    return static_cast<double> (model.getPreampGainLevel (role).getDecibels());
}

// Both conditions are needed to stop: the signal can end while the meter is still moving, and
// stopping then would freeze it part of the way.
void MainPreampControls::timerCallback()
{
    const auto levels = model.getMeterLevels (role);

    for (size_t channel = 0; channel < levels.size(); ++channel)
        levelMeter->setLevel (static_cast<int> (channel), levels[channel]);

    // Nothing moves until the input has a signal again.
    if (! model.hasMeterSignal (role) && levelMeter->isStill())
        stopTimer();
}

// Only restarts the refresh; its end is left to timerCallback, which lets the meter settle first.
// A running timer is left alone because startTimerHz would begin its interval anew.
void MainPreampControls::meterSignalChanged (MixerChannelRole changed)
{
    if (changed == toMixerChannelRole (role) && model.hasMeterSignal (role) && ! isTimerRunning())
        startTimerHz (refreshRateHz);
}

// Starts without asking for a signal: if there is none and the meter is at rest, the first tick
// stops the timer again.
void MainPreampControls::deviceSpecificationChanged()
{
    startTimerHz (refreshRateHz);
}

void MainPreampControls::deviceRemoved()
{
    // Nothing to show without a device; an idle window wakes for nothing.
    stopTimer();
}

// A gain of 30.4 dB is shown as 30 and written back as 30, a value that needs no more snapping, so
// the exchange ends there.
void MainPreampControls::preampGainChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    // The slider snaps to whole decibels; when that moves the value it reports it later, and
    // its action writes the snapped gain back.
    gainSlider->setValue (getModelGainDecibels(), juce::sendNotification);
}

void MainPreampControls::autoGainChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    stateMachine->onAutoGainChanged();

    const auto inProgress = model.isAutoGainInProgress (role);
    sliderLabel->setVisible (! inProgress);

    if (inProgress)
    {
        // After the countdown has started (its view hears the change after this one).
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainPreampControls> (this)] {
            // The controls may be deleted before the posted call runs; the safe pointer is then
            // null.
            if (safeThis == nullptr)
                return;

            // The run may have ended or the view been hidden in the meantime, and focus should
            // only go to a component that is on screen.
            if (safeThis->model.isAutoGainInProgress (safeThis->role) && safeThis->autoGainView.isShowing())
                safeThis->autoGainView.grabKeyboardFocus();
        });
    }
}

void MainPreampControls::preampMuteChanged (PreampRole changedRole)
{
    if (changedRole == role)
        stateMachine->onMuteChanged();
}

void MainPreampControls::phantomPowerChanged (PreampRole changedRole)
{
    // Silent, so that a change coming from the model is not written back to it.
    if (changedRole == role)
        phantomPowerButton->setToggleState (model.isPhantomPowerEnabled (role), juce::dontSendNotification);
}

void MainPreampControls::meterClipIndicatorsCleared()
{
    levelMeter->clearClip();
}

// Called from two places because the controls come on screen either by turning visible themselves
// or by joining a parent already shown. The machine can be told more than once; the null check
// covers calls before the constructor has built it.
void MainPreampControls::tellMachineIfShown()
{
    if (isShowing() && stateMachine != nullptr)
        stateMachine->onShown();
}

void MainPreampControls::visibilityChanged()
{
    tellMachineIfShown();
}

void MainPreampControls::parentHierarchyChanged()
{
    tellMachineIfShown();
}

void MainPreampControls::resized()
{
    // Header: title, phantom power and Edit along the top.
    const auto titleHeight = static_cast<int> (std::ceil (title.getRequiredHeight (unlimitedWidth)));
    // The inset added here is trimmed off the top again: heights of 20 and 26 give 34 and leave 26
    // for the row. Controls lower than that limit the header to their own height.
    const auto headerHeight = juce::jmin (getHeight(), juce::jmax (titleHeight, editButton->getMinimumRequiredHeight()) + headerInset);
    const auto header = getLocalBounds().removeFromTop (headerHeight).withTrimmedLeft (headerInset).withTrimmedTop (headerInset).withTrimmedRight (headerInset);

    juce::FlexBox headerBox;
    headerBox.flexWrap = juce::FlexBox::Wrap::noWrap;
    headerBox.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
    headerBox.items.add (juce::FlexItem (title).withWidth (52.0f).withMargin ({ 0.0f, 0.0f, 0.0f, 2.0f }).withOrder (0));
    // The empty item takes the free width and pushes the two buttons to the right, leaving
    // spaceBetween nothing to share out. Items of equal order keep the order they were added in,
    // so it stays before phantom power.
    headerBox.items.add (juce::FlexItem().withFlex (1.0f).withOrder (1));
    headerBox.items.add (juce::FlexItem (*phantomPowerButton).withWidth (36.0f).withOrder (1));
    headerBox.items.add (juce::FlexItem (*editButton)
                             .withWidth (static_cast<float> (editButton->getMinimumRequiredWidth()))
                             .withMargin ({ 0.0f, 0.0f, 0.0f, 8.0f })
                             .withOrder (2));
    headerBox.performLayout (header);

    // Body: a 26 by 16 grid over the whole controls; the header lies over its empty top rows.
    grid.items.clear();
    // The numbers below are column, row, columns and rows: the meter starts at column 2 and spans
    // 22, leaving 2 free on each side. The grid outlives the call, so without the clearing each
    // resize would add four more items.
    kestrane::setGridTracks (grid, 26, 16);
    kestrane::addGridItem (grid, *levelMeter, { 2, 4, 22, 3 });
    kestrane::addGridItem (grid, *sliderLabel, { 2, 7, 22, 1 });
    kestrane::addGridItem (grid, buttonGroup, { 0, 11, 26, 5 });
    // Rows 8 to 15 take in the button group's rows 11 to 15, so the two views lie over each other
    // there.
    kestrane::addGridItem (grid, autoGainView, { 2, 8, 22, 8 });
    kestrane::performGridLayout (grid, getLocalBounds());

    // A fixed height, centred in the rows the grid gave: a cell 60 high leaves 10 above and below.
    // It must come before the slider, whose bounds are taken from the meter's area.
    levelMeter->setBounds (levelMeter->getBounds().withSizeKeepingCentre (levelMeter->getWidth(), meterHeight));

    // The slider's track lies on the meter's bar.
    gainSlider->setBounds (Slider::getShadowMargins().addedTo (levelMeter->getMeterArea()));
}
} // namespace orbisel
