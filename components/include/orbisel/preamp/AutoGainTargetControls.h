#pragma once

#include <orbisel/Model.h>
#include <orbisel/widgets/RadioGroup.h>

#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>

namespace orbisel
{
class AutoGainTargetControlsTitle : public kestrane::Label
{
};

/** One choice per automatic-gain target, in target order. */
class AutoGainTargetRadioGroup : public RadioGroup
{
};

/** The chooser of the level automatic gain aims at, shown in the device section of the
    settings page: a title, an explanation and the "Default", "Stream" and "Camera" choices.
    Shows the Model's target and writes only what the user chooses. Message thread only. */
class AutoGainTargetControls : public kestrane::IgnoredComponent
    , private Model::Listener
{
public:
    explicit AutoGainTargetControls (const Model& model);
    ~AutoGainTargetControls() override;

    AutoGainTargetControlsTitle& getTitle();
    kestrane::Label& getLabel();
    AutoGainTargetRadioGroup& getRadioGroup();

    /** What `resized` lays out: the title's and the label's text heights, the gaps and the
        radio group's preferred height. */
    int getMinimumRequiredHeight();

    void resized() override;

private:
    void autoGainTargetChanged() override;
    void showModelTarget();

    Model model;
    std::unique_ptr<AutoGainTargetControlsTitle> title;
    kestrane::Label label;
    std::unique_ptr<AutoGainTargetRadioGroup> radioGroup;
    // Set while the group shows the Model's target, so that showing it writes nothing back.
    bool showingModelTarget = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGainTargetControls)
};
} // namespace orbisel
