#pragma once

#include "orbisel/preamp/AutoGainInProgress.h"
#include "orbisel/preamp/PreampButtonGroup.h"
#include "orbisel/preamp/PreampComponentStateMachine.h"
#include "orbisel/preamp/PreampControls.h"

#include <orbisel/Model.h>

#include <kestrane/events/FrameTimer.h>
#include <kestrane/widgets/IgnoredComponent.h>

#include <memory>

namespace orbisel
{
/** A preamp's main controls: title, phantom power, the edit button that opens the enhance
    editor, the input meter with the gain slider over it, and the button row, which gives way
    to the auto-gain countdown while a run is in progress. Holds no state: everything is read
    from the Model and every action is a Model setter; the state machine decides what is
    enabled and shown. Rebuilt by the panel each time the enhance editor closes. The meter is
    refreshed 60 times a second while the Model has a device and the meter moves, as the
    mixer's strips are.
    Message thread only (Model callbacks and the meter timer). */
class MainPreampControls : public kestrane::IgnoredComponent
    , public kestrane::FrameTimer
    , private Model::Listener
{
public:
    MainPreampControls (const Model& model, PreampRole role);
    ~MainPreampControls() override;

    PreampTitleLabel& getTitle();
    PhantomPowerButton& getPhantomPowerButton();
    EnhanceEditButton& getEditButton();
    PreampLevelMeter& getLevelMeter();
    PreampGainSlider& getGainSlider();
    PreampSliderLabel& getSliderLabel();
    PreampButtonGroup& getButtonGroup();
    AutoGainInProgress& getAutoGainView();
    PreampComponentStateMachine& getStateMachine();

    /** Hands the role's input levels to the meter. */
    void timerCallback() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;

private:
    void preampGainChanged (PreampRole role) override;
    void autoGainChanged (PreampRole role) override;
    void preampMuteChanged (PreampRole role) override;
    void phantomPowerChanged (PreampRole role) override;
    void meterClipIndicatorsCleared() override;
    void meterSignalChanged (MixerChannelRole role) override;
    void deviceSpecificationChanged() override;
    void deviceRemoved() override;

    void tellMachineIfShown();
    double getModelGainDecibels() const;

    // First, so that this handle is told of a change before those of the children below: the
    // state machine then shows the button row before the row itself hears the change.
    Model model;
    PreampRole role;
    PreampTitleLabel title;
    std::unique_ptr<PhantomPowerButton> phantomPowerButton;
    std::unique_ptr<EnhanceEditButton> editButton;
    std::unique_ptr<PreampLevelMeter> levelMeter;
    std::unique_ptr<PreampGainSlider> gainSlider;
    std::unique_ptr<PreampSliderLabel> sliderLabel;
    PreampButtonGroup buttonGroup;
    AutoGainInProgress autoGainView;
    juce::Grid grid;
    std::unique_ptr<PreampComponentStateMachine> stateMachine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPreampControls)
};
} // namespace orbisel
