#pragma once

#include "orbisel/preamp/EnhanceControlStrips.h"
#include "orbisel/preamp/EnhancePresetsDropdown.h"
#include "orbisel/preamp/PreampControls.h"

#include <orbisel/Model.h>
#include <orbisel/widgets/RadioGroup.h>

#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>

#include <memory>
#include <optional>

namespace orbisel
{
/** The preset chooser of the enhance editor: "Restore preset defaults" and the preset
    drop-down. The restore button is usable exactly while the selected preset differs from its
    factory values. Follows the role's selection. Message thread only. */
class EnhancePresetControls : public kestrane::IgnoredComponent
    , private Model::Listener
    , private EnhancePresetModel::Listener
    , private juce::ComponentListener
{
public:
    EnhancePresetControls (const Model& model, PreampRole role);
    ~EnhancePresetControls() override;

    PushButton& getRestoreButton();
    EnhancePresetsDropdown& getDropdown();

    int getMinimumRequiredHeight();

    void resized() override;

private:
    void enhancePresetChanged (PreampRole role) override;
    void compressionAmountChanged (EnhancePresetModel&) override;
    void eqBandLevelChanged (EnhancePresetModel&, int band) override;
    void rumbleReductionChanged (EnhancePresetModel&) override;
    void componentEnablementChanged (juce::Component& component) override;

    void bindSelectedPreset();
    void updateRestoreButton();
    void updateDropdownText();

    Model model;
    PreampRole role;
    PushButton restoreButton;
    EnhancePresetsDropdown dropdown;
    std::optional<EnhancePresetModel> preset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnhancePresetControls)
};

/** The rumble-reduction choice of a preset: "None", "Low" and "High". Without a preset it
    shows no choice and is disabled. */
class RumbleReductionControls : public kestrane::IgnoredComponent
    , private EnhancePresetModel::Listener
{
public:
    explicit RumbleReductionControls (const EnhancePresetModel& preset);

    /** Bound to no preset: disabled, it writes nothing. */
    RumbleReductionControls();

    ~RumbleReductionControls() override;

    RadioGroup& getRadioGroup();
    kestrane::Label& getLabel();

    int getMinimumRequiredHeight();

    void resized() override;

private:
    void setUp();
    void rumbleReductionChanged (EnhancePresetModel&) override;
    void showPreset();

    std::optional<EnhancePresetModel> preset;
    RadioGroup radioGroup;
    kestrane::Label label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RumbleReductionControls)
};

/** The enhance editor, shown in a preamp's panel in place of its main controls while the
    role's "enhanceEditIsVisible" flag is set: a header with the role's name, Enhance on/off
    and "Close edit", and a body that edits the preset the role has selected. Holds no state
    of its own. Message thread only. */
class AdvancedPreampControls : public kestrane::IgnoredComponent
{
public:
    class Header : public kestrane::IgnoredComponent
        , private Model::Listener
    {
    public:
        Header (const Model& model, PreampRole role);
        ~Header() override;

        PreampTitleLabel& getTitle();
        PreampEnhanceButton& getEnhanceButton();
        PushButton& getCloseButton();

        int getPreferredHeight();

        void resized() override;

    private:
        void preampEnhanceChanged (PreampRole role) override;

        Model model;
        PreampRole role;
        PreampTitleLabel title;
        PreampEnhanceButton enhanceButton;
        PushButton closeButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
    };

    /** Edits the preset the role has selected at every moment: a change of the selection
        replaces the sliders and the rumble choice with ones bound to the new preset, or with
        disabled ones bound to nothing when the role has no such preset. */
    class Body : public kestrane::IgnoredComponent
        , private Model::Listener
    {
    public:
        Body (const Model& model, PreampRole role);
        ~Body() override;

        EnhancePresetControls& getPresetControls();
        EnhanceSliderGroup& getSliderGroup();
        RumbleReductionControls& getRumbleControls();

        void resized() override;

    private:
        void enhancePresetChanged (PreampRole role) override;
        void buildPresetEditors();

        Model model;
        PreampRole role;
        EnhancePresetControls presetControls;
        std::unique_ptr<EnhanceSliderGroup> sliderGroup;
        std::unique_ptr<RumbleReductionControls> rumbleControls;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Body)
    };

    AdvancedPreampControls (const Model& model, PreampRole role);
    ~AdvancedPreampControls() override;

    Header& getHeader();
    Body& getBody();

    void resized() override;

private:
    Model model;
    PreampRole role;
    std::unique_ptr<Header> header;
    std::unique_ptr<Body> body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPreampControls)
};
} // namespace orbisel
