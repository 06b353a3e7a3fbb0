#pragma once

#include <orbisel/Model.h>
#include <orbisel/preamp/AutoGainTargetControls.h>
#include <orbisel/widgets/Button.h>

#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>

#include <functional>
#include <memory>

namespace orbisel
{
class DeviceSettingsTitleLabel : public kestrane::Label
{
};

/** "Restore factory defaults": asks for confirmation in a message box (painted by the default
    look and feel) and runs `onConfirmed` only when the user answers OK while the button still
    exists. */
class FactoryDefaultButton : public PushButton
{
public:
    FactoryDefaultButton();
    ~FactoryDefaultButton() override;

    /** Run on OK; Cancel does nothing. */
    std::function<void()> onConfirmed;

private:
    void askForConfirmation();

    JUCE_DECLARE_WEAK_REFERENCEABLE (FactoryDefaultButton)
};

/** The device block of the settings page: the family name, the connection, and while the
    device's specification is known its sample rate, firmware and driver versions, the factory
    reset and the automatic-gain target chooser. Follows the Model's device. Message thread
    only. */
class DeviceSettingsComponent : public kestrane::IgnoredComponent
    , private Model::Listener
{
public:
    explicit DeviceSettingsComponent (const Model& model);
    ~DeviceSettingsComponent() override;

    DeviceSettingsTitleLabel& getTitle()
    {
        return *title;
    }
    kestrane::Label& getConnectionLabel()
    {
        return connectionLabel;
    }
    kestrane::Label& getSampleRateLabel()
    {
        return sampleRateLabel;
    }
    kestrane::Label& getFirmwareLabel()
    {
        return firmwareLabel;
    }
    kestrane::Label& getDriverLabel()
    {
        return driverLabel;
    }
    FactoryDefaultButton& getFactoryDefaultButton()
    {
        return *factoryDefaultButton;
    }
    /** Null while the device's specification is not known. */
    AutoGainTargetControls* getTargetControls() const
    {
        return targetControls.get();
    }

    /** The height `resized` lays out: it grows and shrinks with what is shown. */
    float getPreferredHeight() const;

    void resized() override;

private:
    void deviceAdded() override;
    void deviceSpecificationChanged() override;
    void deviceRemoved() override;
    void updateConnectionText();

    Model model;
    std::unique_ptr<DeviceSettingsTitleLabel> title;
    kestrane::Label connectionLabel;
    kestrane::Label sampleRateLabel;
    kestrane::Label firmwareLabel;
    kestrane::Label driverLabel;
    std::unique_ptr<FactoryDefaultButton> factoryDefaultButton;
    std::unique_ptr<AutoGainTargetControls> targetControls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSettingsComponent)
};
} // namespace orbisel
