#pragma once

#include "orbisel/preamp/EnhancePresetsDropdown.h"
#include "orbisel/preamp/PreampControls.h"

#include <orbisel/Model.h>

#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>

#include <memory>

namespace orbisel
{
/** The row of Mute, Enhance (with the preset drop-down in its corner) and Auto Gain under a
    preamp's level meter, each with its caption. The order of the row and of keyboard focus
    depends on the model of the device. Shows the Model and writes the user's actions to it.
    Message thread only. */
class PreampButtonGroup : public kestrane::IgnoredComponent
    , private Model::Listener
{
public:
    /** What differs between the device models: the row and the focus order. */
    class DeviceTypeStrategy
    {
    public:
        explicit DeviceTypeStrategy (PreampButtonGroup& group);
        virtual ~DeviceTypeStrategy() = default;

        virtual juce::Array<juce::FlexItem> getFlexItems() = 0;
        virtual void applyFocusOrder() = 0;

    protected:
        PreampButtonGroup& group;
    };

    /** Auto Gain left, Mute right. */
    class OrbiselOneStrategy;
    /** Mute left, Auto Gain right. */
    class OrbiselTwoStrategy;

    PreampButtonGroup (const Model& model, PreampRole role);
    ~PreampButtonGroup() override;

    PreampMuteButton& getMuteButton();
    PreampEnhanceButton& getEnhanceButton();
    EnhancePresetsDropdown& getPresetsDropdown();
    PushButton& getAutoGainButton();

    void resized() override;

private:
    void autoGainChanged (PreampRole role) override;
    void preampEnhanceChanged (PreampRole role) override;
    void preampMuteChanged (PreampRole role) override;
    void enhancePresetChanged (PreampRole role) override;

    /** The drop-down's icon takes the colour the Enhance button's icon has. */
    void applyDropdownColour();

    Model model;
    PreampRole role;
    std::unique_ptr<PreampMuteButton> muteButton;
    kestrane::Label muteCaption;
    PreampEnhanceButton enhanceButton;
    EnhancePresetsDropdown presetsDropdown;
    kestrane::Label enhanceCaption;
    PushButton autoGainButton;
    kestrane::Label autoGainCaption;
    std::unique_ptr<DeviceTypeStrategy> strategy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampButtonGroup)
};
} // namespace orbisel
