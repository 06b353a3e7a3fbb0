#pragma once

#include <orbisel/Model.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/IconComponent.h>

#include <kestrane/widgets/IgnoredComponent.h>

namespace orbisel
{
/** The bar above every page: the product logo, the headphone and speaker mute buttons (shown
    only while the attached device's specification is known) and the button that opens the
    settings page. Message thread only. */
class MainWindowHeader : public kestrane::IgnoredComponent
    , private Model::Listener
{
public:
    /** Writes nothing into the model. */
    explicit MainWindowHeader (Model model);
    ~MainWindowHeader() override;

    void resized() override;

    IconComponent& getLogo() noexcept
    {
        return logo;
    }
    MuteButton& getHeadphoneMuteButton() noexcept
    {
        return headphoneMuteButton;
    }
    MuteButton& getSpeakerMuteButton() noexcept
    {
        return speakerMuteButton;
    }
    PushButton& getSettingsButton() noexcept
    {
        return settingsButton;
    }

private:
    void deviceSpecificationChanged() override;
    void deviceRemoved() override;
    void settingsPanelVisibilityChanged() override;
    void speakerMuteChanged() override;
    void headphonesMuteChanged() override;

    void showMuteButtons (bool shouldShow);

    Model model;
    IconComponent logo;
    MuteButton headphoneMuteButton;
    MuteButton speakerMuteButton;
    PushButton settingsButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindowHeader)
};
} // namespace orbisel
