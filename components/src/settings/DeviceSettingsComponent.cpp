/*
 * Shows the connected device, its details and a button that restores its factory defaults, and
 * asks for confirmation before the reset. Device added, device removed and specification changed
 * all lead to one refresh, which reads the Model again and shows, hides or rebuilds the rows. Rows
 * that depend on the specification start hidden. getPreferredHeight and resized walk the same
 * visible rows and must be kept in step.
 */
#include "orbisel/settings/DeviceSettingsComponent.h"

#include "SettingsLayout.h"

namespace orbisel
{
FactoryDefaultButton::FactoryDefaultButton()
{
    setPadding ({ 5, 10, 5, 10 });
    setText (juce::translate ("Restore factory defaults"));
    setStyle (Style::toggle);
    onClick = [this] { askForConfirmation(); };
}

FactoryDefaultButton::~FactoryDefaultButton()
{
    // Makes the weak references to this button null, so that a confirmation box still open finds
    // that it is gone.
    masterReference.clear();
}

// Returns at once, before the user has answered. The reset itself is left to onConfirmed, which
// the owner sets.
void FactoryDefaultButton::askForConfirmation()
{
    // The box answers later; the settings page may be gone by then.
    juce::WeakReference<FactoryDefaultButton> button (this);

    juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::WarningIcon,
                                             juce::translate ("Restore factory defaults"),
                                             juce::translate ("Press OK to restore all the settings on your Orbisel."),
                                             // Over the window: the framework looks for its own kind of window otherwise.
                                             getTopLevelComponent(),
                                             juce::ModalCallbackFunction::create ([button] (int result) {
                                                 // The box gives 1 for OK and 0 for Cancel.
                                                 const auto confirmed = result == 1;

                                                 // The order matters: the button must be known to
                                                 // exist before its onConfirmed is read, and
                                                 // onConfirmed may be empty.
                                                 if (confirmed && button != nullptr && button->onConfirmed)
                                                     button->onConfirmed();
                                             }));
}

//==============================================================================
namespace
{
    // The device type is asked for after a device is known to be there. The switch has no default,
    // so compilers can warn when a new type is not handled; a value outside its cases ends in the
    // last return.
    juce::String connectionText (const Model& model)
    {
        if (! model.hasDevice())
            return juce::translate ("Disconnected");

        switch (model.getDeviceType())
        {
            case deviceConstants::DeviceType::orbiselOne:
                return juce::translate ("Connected:") + " Orbisel One";
            case deviceConstants::DeviceType::orbiselTwo:
                return juce::translate ("Connected:") + " Orbisel Two";
        }

        return "Unknown";
    }
} // namespace

DeviceSettingsComponent::DeviceSettingsComponent (const Model& modelToUse)
    : model (modelToUse)
    , title (std::make_unique<DeviceSettingsTitleLabel>())
    , factoryDefaultButton (std::make_unique<FactoryDefaultButton>())
{
    // The family's name, in every language.
    title->setText ("Orbisel");
    title->setTextStyle (settingsLayout::sectionTitleStyle);
    title->setWantsKeyboardFocus (true);
    addAndMakeVisible (*title);

    updateConnectionText();
    connectionLabel.setWantsKeyboardFocus (true);
    addAndMakeVisible (connectionLabel);

    // The device always runs at 48 kHz.
    sampleRateLabel.setText ("Sample rate: 48kHz");

    // Added without being made visible: deviceSpecificationChanged shows them once there is
    // something to tell.
    for (auto* info : { &sampleRateLabel, &firmwareLabel, &driverLabel })
    {
        info->setWantsKeyboardFocus (true);
        addChildComponent (*info);
    }

    addChildComponent (*factoryDefaultButton);
    // Capturing this is fine here because the component owns the button, and the button drops the
    // answer once it has been destroyed.
    factoryDefaultButton->onConfirmed = [this] { model.requestFactoryDefaults(); };

    // Replays deviceSpecificationChanged at once when the specification is known.
    model.addListener (this);
}

DeviceSettingsComponent::~DeviceSettingsComponent()
{
    model.removeListener (this);
}

void DeviceSettingsComponent::updateConnectionText()
{
    connectionLabel.setText (connectionText (model));
}

void DeviceSettingsComponent::deviceAdded()
{
    // A device that needs a firmware update never gets a specification: it is connected all
    // the same.
    deviceSpecificationChanged();
}

void DeviceSettingsComponent::deviceRemoved()
{
    // The page stays open when the device goes: it must not go on offering a reset of it.
    deviceSpecificationChanged();
}

// Brings the whole page in line with the Model, whatever the event was, so it can be called
// repeatedly. With a device but no specification, the connection text says connected while the
// other rows are hidden.
void DeviceSettingsComponent::deviceSpecificationChanged()
{
    updateConnectionText();

    const auto known = model.deviceSpecificationKnown();

    if (known)
    {
        sampleRateLabel.setVisible (true);

        firmwareLabel.setText (juce::translate ("Firmware version:") + " " + model.getFirmwareVersion());
        firmwareLabel.setVisible (true);

        const auto driverVersion = model.getDriverVersion();

        // The driver version is optional: without one the label keeps its old text but is hidden,
        // and takes no room in the layout.
        if (driverVersion.has_value())
            driverLabel.setText (juce::translate ("Driver version:") + " " + *driverVersion);

        driverLabel.setVisible (driverVersion.has_value());

        // Built anew at each refresh with a known specification. The assignment destroys the
        // previous controls, so no pointer to them may be kept.
        targetControls = std::make_unique<AutoGainTargetControls> (model);
        addAndMakeVisible (*targetControls);
    }
    else
    {
        sampleRateLabel.setVisible (false);
        firmwareLabel.setVisible (false);
        driverLabel.setVisible (false);
        targetControls.reset();
    }

    factoryDefaultButton->setVisible (known);

    // The set of rows may have changed while the size has not, so no resize would come by itself.
    // Before the component has its first bounds, as during construction, there is nothing to lay
    // out yet.
    if (! getLocalBounds().isEmpty())
        resized();
}

// Adds up the rows and margins that resized uses. With a title of 30, a connection line of 20,
// three info lines of 20, a button of 30 and target controls of 60, the result is 60 + 60 + 45 +
// 60 = 225.
float DeviceSettingsComponent::getPreferredHeight() const
{
    auto height = title->getRequiredHeight (settingsLayout::unlimitedWidth) + 10.0f + connectionLabel.getRequiredHeight (settingsLayout::unlimitedWidth);

    for (auto* info : { &sampleRateLabel, &firmwareLabel, &driverLabel })
        if (info->isVisible())
            height += info->getRequiredHeight (settingsLayout::unlimitedWidth);

    // The 5 and the 10 are the margins above and below the button in resized.
    if (factoryDefaultButton->isVisible())
        height += static_cast<float> (factoryDefaultButton->getMinimumRequiredHeight() + 5 + 10);

    // All the chooser lays out, its inner gaps included, so its choices are never squeezed.
    if (targetControls != nullptr)
        height += static_cast<float> (targetControls->getMinimumRequiredHeight());

    return height;
}

void DeviceSettingsComponent::resized()
{
    const auto lineHeight = [] (const kestrane::Label& label) { return label.getRequiredHeight (settingsLayout::unlimitedWidth); };

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    // The labels are given a height but no width, so they take the width of the column, whereas
    // the button further down gets its own.
    column.items.add (juce::FlexItem (*title).withHeight (lineHeight (*title)).withMargin (juce::FlexItem::Margin (0, 0, 10, 0)));
    column.items.add (juce::FlexItem (connectionLabel).withHeight (lineHeight (connectionLabel)));

    // Hidden rows are left out altogether, so they leave no gap in the column.
    for (auto* info : { &sampleRateLabel, &firmwareLabel, &driverLabel })
        if (info->isVisible())
            column.items.add (juce::FlexItem (*info).withHeight (lineHeight (*info)));

    if (factoryDefaultButton->isVisible())
        column.items.add (juce::FlexItem (*factoryDefaultButton)
                              .withHeight (static_cast<float> (factoryDefaultButton->getMinimumRequiredHeight()))
                              .withWidth (static_cast<float> (factoryDefaultButton->getMinimumRequiredWidth()))
                              .withMargin (juce::FlexItem::Margin (5, 0, 10, 0)));

    if (targetControls != nullptr)
        column.items.add (juce::FlexItem (*targetControls).withHeight (static_cast<float> (targetControls->getMinimumRequiredHeight())));

    column.performLayout (getLocalBounds());
}
} // namespace orbisel
