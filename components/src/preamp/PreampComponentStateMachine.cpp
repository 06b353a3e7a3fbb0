/*
 * Decides which preamp controls can be seen and used, through four states: inactive, default,
 * muted and auto gain running. Events are passed to the current State, which reads the Model and
 * may ask the machine for another state by number. setPreampState then builds that State and
 * applies its answers to the widgets. The constructor sets no state, so events are ignored until
 * setPreampState has been called once.
 */
#include "orbisel/preamp/PreampComponentStateMachine.h"

#include "orbisel/preamp/AutoGainInProgress.h"
#include "orbisel/preamp/PreampButtonGroup.h"

namespace orbisel
{
PreampComponentStateMachine::State::State (PreampComponentStateMachine& machineToUse, const Model& modelToUse, PreampRole roleToUse)
    : machine (machineToUse)
    , model (modelToUse)
    , role (roleToUse)
{
}

// A run is checked before mute, so it wins when both are true: a muted preamp with a run in
// progress gives autoGainRunning, and muted once the run is over.
int PreampComponentStateMachine::State::stateFromModel() const
{
    if (model.isAutoGainInProgress (role))
        return autoGainRunning;

    return model.isPreampMuted (role) ? muted : defaultState;
}

/** Before the controls are live: nothing usable, nothing but the header and meter shown. */
class PreampComponentStateMachine::InactiveState final : public State
{
public:
    using State::State;

    bool isMuteButtonEnabled() const override
    {
        return false;
    }
    bool isAutoGainButtonEnabled() const override
    {
        return false;
    }
    bool isGainSliderEnabled() const override
    {
        return false;
    }
    bool isButtonGroupVisible() const override
    {
        return false;
    }
    bool isAutoGainViewVisible() const override
    {
        return false;
    }

    void onStart() override
    {
        // The Model is read before the call, and the call destroys this object. Nothing after it
        // may use a member.
        machine.setPreampState (stateFromModel());
    }

    // Unlike onStart, being shown is not enough to leave this state: without a device the controls
    // stay off.
    void onShown() override
    {
        if (model.hasDevice())
            machine.setPreampState (stateFromModel());
    }
};

// All controls are usable here. The handlers check the Model before moving on, so a notification
// that does not mean mute or a run leaves the state as it is.
class PreampComponentStateMachine::DefaultState final : public State
{
public:
    using State::State;

    bool isMuteButtonEnabled() const override
    {
        return true;
    }
    bool isAutoGainButtonEnabled() const override
    {
        return true;
    }
    bool isGainSliderEnabled() const override
    {
        return true;
    }
    bool isButtonGroupVisible() const override
    {
        return true;
    }
    bool isAutoGainViewVisible() const override
    {
        return false;
    }

    void onMuteChanged() override
    {
        if (model.isPreampMuted (role))
            machine.setPreampState (muted);
    }

    void onAutoGainChanged() override
    {
        if (model.isAutoGainInProgress (role))
            machine.setPreampState (autoGainRunning);
    }
};

/** Automatic gain needs the microphone: neither it nor the gain can be used while muted. */
class PreampComponentStateMachine::MutedState final : public State
{
public:
    using State::State;

    // Has to stay enabled, as this button is the user's way out of the muted state here.
    bool isMuteButtonEnabled() const override
    {
        return true;
    }
    bool isAutoGainButtonEnabled() const override
    {
        return false;
    }
    bool isGainSliderEnabled() const override
    {
        return false;
    }
    bool isButtonGroupVisible() const override
    {
        return true;
    }
    bool isAutoGainViewVisible() const override
    {
        return false;
    }

    void onMuteChanged() override
    {
        if (! model.isPreampMuted (role))
            machine.setPreampState (defaultState);
    }

    // A run started by the device itself while muted still shows its countdown.
    void onAutoGainChanged() override
    {
        machine.setPreampState (autoGainRunning);
    }
};

// Swaps the button group for the countdown view. There is no handler for mute here: a mute that
// changes during the run is picked up from the Model when auto gain next reports a change.
class PreampComponentStateMachine::AutoGainRunningState final : public State
{
public:
    using State::State;

    bool isMuteButtonEnabled() const override
    {
        return false;
    }
    bool isAutoGainButtonEnabled() const override
    {
        return true;
    }
    bool isGainSliderEnabled() const override
    {
        return false;
    }
    bool isButtonGroupVisible() const override
    {
        return false;
    }
    bool isAutoGainViewVisible() const override
    {
        return true;
    }

    // Muted meanwhile, or before a run the device started: Muted, not Default, so that Auto
    // Gain and the slider stay off while the microphone is.
    void onAutoGainChanged() override
    {
        // If the run is still in progress, this enters the same state again with a fresh object
        // and reapplies it.
        machine.setPreampState (stateFromModel());
    }
};

//==============================================================================
PreampComponentStateMachine::PreampComponentStateMachine (PreampButtonGroup& buttonGroupToUse,
                                                          AutoGainInProgress& autoGainViewToUse,
                                                          PreampGainSlider& gainSliderToUse,
                                                          const Model& modelToUse,
                                                          PreampRole roleToUse)
    : buttonGroup (buttonGroupToUse)
    , autoGainView (autoGainViewToUse)
    , gainSlider (gainSliderToUse)
    , model (modelToUse)
    , role (roleToUse)
{
}

PreampComponentStateMachine::~PreampComponentStateMachine() = default;

// Builds the new state, stores it and updates the widgets, in that order. An unknown number
// asserts in debug builds and returns early, leaving the old state and its number in place.
void PreampComponentStateMachine::setPreampState (int number)
{
    std::unique_ptr<State> next;

    switch (number)
    {
        case inactive:
            next = std::make_unique<InactiveState> (*this, model, role);
            break;
        case defaultState:
            next = std::make_unique<DefaultState> (*this, model, role);
            break;
        case muted:
            next = std::make_unique<MutedState> (*this, model, role);
            break;
        case autoGainRunning:
            next = std::make_unique<AutoGainRunningState> (*this, model, role);
            break;
        default:
            jassertfalse;
            return;
    }

    // When called from a state's handler, this destroys that handler's object.
    state = std::move (next);
    // Set before apply, so that anything asking for the number while the widgets change gets the
    // new one.
    stateNumber = number;
    apply();
}

int PreampComponentStateMachine::getStateNumber() const
{
    return stateNumber;
}

// Needs a state, so it runs after one has been stored. The enhance button and its dropdown are not
// switched one by one: they are affected through the visibility of the whole group.
void PreampComponentStateMachine::apply()
{
    buttonGroup.getAutoGainButton().setEnabled (state->isAutoGainButtonEnabled());
    buttonGroup.getMuteButton().setEnabled (state->isMuteButtonEnabled());
    buttonGroup.setVisible (state->isButtonGroupVisible());
    autoGainView.setVisible (state->isAutoGainViewVisible());
    gainSlider.setControlsEnabled (state->isGainSliderEnabled());
}

// As in the other event methods, an event that comes before the first state is dropped. The
// handler may replace the state, so do not keep a pointer to it across the call.
void PreampComponentStateMachine::onStart()
{
    if (state != nullptr)
        state->onStart();
}

void PreampComponentStateMachine::onShown()
{
    if (state != nullptr)
        state->onShown();
}

void PreampComponentStateMachine::onMuteChanged()
{
    if (state != nullptr)
        state->onMuteChanged();
}

void PreampComponentStateMachine::onAutoGainChanged()
{
    if (state != nullptr)
        state->onAutoGainChanged();
}
} // namespace orbisel
