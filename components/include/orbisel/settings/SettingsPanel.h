#pragma once

#include "orbisel/settings/AnalyticsConsentComponent.h"
#include "orbisel/settings/ApplicationStatusComponent.h"
#include "orbisel/settings/DeviceSettingsComponent.h"

#include <orbisel/Model.h>
#include <orbisel/base-components/PanelComponent.h>
#include <orbisel/widgets/IconComponent.h>

#include <kestrane/widgets/ComponentWithMinimumRequiredSize.h>
#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>

#include <memory>

namespace orbisel
{
/** A titled block of the settings page; its content sits 10 pixels below the title and is
    named for assistive technology by the title. */
class SettingsSection : public kestrane::ComponentWithMinimumRequiredSize
{
public:
    SettingsSection (const juce::String& title, std::unique_ptr<kestrane::ComponentWithMinimumRequiredSize> content);
    ~SettingsSection() override;

    kestrane::Label& getTitleLabel()
    {
        return titleLabel;
    }
    kestrane::ComponentWithMinimumRequiredSize& getContent()
    {
        return *content;
    }

    int getMinimumRequiredHeight() override;
    int getMinimumRequiredWidth() override;
    void resized() override;
    /** A container: assistive technology reads its children, not it. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    kestrane::Label titleLabel;
    std::unique_ptr<kestrane::ComponentWithMinimumRequiredSize> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsSection)
};

/** The settings page: the application block (version, licences, colour scheme), the device
    block (connection, versions, factory reset, automatic-gain target) and the analytics block
    (consent, privacy policy), with the maker's logo at the bottom.

    The window creates it while the Model's "settingsIsVisible" is set and no device update
    runs, and deletes it when it chooses another page. It reads and writes only the Model
    (and through it the consent); "Close Settings" clears the flag. Message thread only. */
class SettingsPanel : public PanelComponent
    , private Model::Listener
    , private juce::FocusChangeListener
{
public:
    explicit SettingsPanel (const Model& model);
    ~SettingsPanel() override;

    SettingsSection& getApplicationSection()
    {
        return *applicationSection;
    }
    ApplicationStatusComponent& getApplicationStatus();
    DeviceSettingsComponent& getDeviceSettings()
    {
        return deviceSettings;
    }
    SettingsSection& getAnalyticsSection()
    {
        return *analyticsSection;
    }
    AnalyticsConsentComponent& getAnalyticsConsent();
    IconComponent& getLogo()
    {
        return logo;
    }
    juce::Rectangle<int> getContentBounds() const
    {
        return contentBounds;
    }
    /** Holds the three blocks over the content rectangle; it scrolls them when they need more
        height than the page has, so no block is squeezed below what it needs. */
    juce::Viewport& getContentView()
    {
        return contentView;
    }

    void resized() override;

private:
    void deviceAdded() override;
    void deviceSpecificationChanged() override;
    void deviceRemoved() override;
    void globalFocusChanged (juce::Component* focused) override;
    void layOutContent();

    /** The scroll view, left out by assistive technology: the blocks are its elements. */
    class ContentView : public juce::Viewport
    {
    public:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    };

    kestrane::IgnoredComponent blocks;
    ContentView contentView;
    std::unique_ptr<SettingsSection> applicationSection;
    DeviceSettingsComponent deviceSettings;
    std::unique_ptr<SettingsSection> analyticsSection;
    IconComponent logo;
    // Made after the device block's own handle, so that a device change reaches the block
    // first and the panel then measures the block as it now is.
    Model model;
    juce::Rectangle<int> contentBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
} // namespace orbisel
