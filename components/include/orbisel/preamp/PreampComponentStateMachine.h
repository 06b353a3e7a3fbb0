#pragma once

#include <orbisel/Model.h>
#include <orbisel/Roles.h>

#include <memory>

namespace orbisel
{
class AutoGainInProgress;
class PreampButtonGroup;
class PreampGainSlider;

/** Decides which of a preamp's main controls are enabled and visible: nothing before the
    controls are live, neither Auto Gain nor the gain slider while muted, and the countdown in
    place of the button row while automatic gain runs. Owned by `orbisel::MainPreampControls`,
    which forwards its events; reads the Model, never writes it. Message thread only. */
class PreampComponentStateMachine
{
public:
    /** One state: what it enables and shows, and how it answers events. An event a state does
        not handle does nothing. A handler that changes the state calls `setPreampState` as its
        last act, since that destroys the handler's own object. */
    class State
    {
    public:
        State (PreampComponentStateMachine& machine, const Model& model, PreampRole role);
        virtual ~State() = default;

        virtual bool isMuteButtonEnabled() const = 0;
        virtual bool isAutoGainButtonEnabled() const = 0;
        virtual bool isGainSliderEnabled() const = 0;
        virtual bool isButtonGroupVisible() const = 0;
        virtual bool isAutoGainViewVisible() const = 0;

        virtual void onStart()
        {
        }
        virtual void onShown()
        {
        }
        virtual void onMuteChanged()
        {
        }
        virtual void onAutoGainChanged()
        {
        }

    protected:
        /** The state the Model calls for: running, else muted, else default. */
        int stateFromModel() const;

        PreampComponentStateMachine& machine;
        Model model;
        PreampRole role;

    private:
        JUCE_DECLARE_NON_COPYABLE (State)
    };

    class InactiveState;
    class DefaultState;
    class MutedState;
    class AutoGainRunningState;

    /** The numbers `setPreampState` takes. */
    enum StateNumber : int
    {
        inactive = 0,
        defaultState = 1,
        muted = 2,
        autoGainRunning = 3,
    };

    /** Starts without a state; the owner sets the first one. The widgets must outlive the machine. */
    PreampComponentStateMachine (PreampButtonGroup& buttonGroup,
                                 AutoGainInProgress& autoGainView,
                                 PreampGainSlider& gainSlider,
                                 const Model& model,
                                 PreampRole role);
    ~PreampComponentStateMachine();

    /** Replaces the state with state `number` (0 to 3; others are ignored) and applies its answers
        to the widgets. */
    void setPreampState (int number);

    /** The current state's number; -1 before the first state is set. */
    int getStateNumber() const;

    void onStart();
    void onShown();
    void onMuteChanged();
    void onAutoGainChanged();

private:
    void apply();

    std::unique_ptr<State> state;
    int stateNumber = -1;
    PreampButtonGroup& buttonGroup;
    AutoGainInProgress& autoGainView;
    PreampGainSlider& gainSlider;
    Model model;
    PreampRole role;

    JUCE_DECLARE_NON_COPYABLE (PreampComponentStateMachine)
};
} // namespace orbisel
