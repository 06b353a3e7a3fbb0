#include "orbisel/settings/SettingsPanel.h"

#include "SettingsLayout.h"

#include <orbisel/ApplicationInfo.h>
#include <orbisel/main-window/Painters.h>

#include <cmath>

namespace orbisel
{
//==============================================================================
SettingsSection::SettingsSection (const juce::String& title, std::unique_ptr<kestrane::ComponentWithMinimumRequiredSize> contentToOwn)
    : content (std::move (contentToOwn))
{
    jassert (content != nullptr);

    titleLabel.setText (title);
    titleLabel.setTextStyle (settingsLayout::sectionTitleStyle);
    titleLabel.setWantsKeyboardFocus (true);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (*content);

    setTitle (title);
}

SettingsSection::~SettingsSection() = default;

int SettingsSection::getMinimumRequiredHeight()
{
    return 10 + settingsLayout::textHeight (titleLabel) + content->getMinimumRequiredHeight();
}

int SettingsSection::getMinimumRequiredWidth()
{
    return juce::jmax (settingsLayout::textWidth (titleLabel), content->getMinimumRequiredWidth());
}

std::unique_ptr<juce::AccessibilityHandler> SettingsSection::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

void SettingsSection::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    column.items.add (juce::FlexItem (titleLabel)
                          .withHeight (static_cast<float> (settingsLayout::textHeight (titleLabel)))
                          .withMargin (juce::FlexItem::Margin (0, 0, 10, 0)));
    column.items.add (juce::FlexItem (*content).withHeight (static_cast<float> (content->getMinimumRequiredHeight())));

    column.performLayout (getLocalBounds());
}

//==============================================================================
SettingsPanel::SettingsPanel (const Model& modelToUse)
    : applicationSection (std::make_unique<SettingsSection> (getApplicationName(), std::make_unique<ApplicationStatusComponent> (modelToUse)))
    , deviceSettings (modelToUse)
    , analyticsSection (std::make_unique<SettingsSection> (juce::translate ("Analytics"), std::make_unique<AnalyticsConsentComponent> (Model (modelToUse).getAnalyticsModel())))
    , logo (getMakerLogoSvg())
    , model (modelToUse)
{
    // Tab runs on from the window's header into the page.
    setFocusContainerType (juce::Component::FocusContainerType::none);
    setTitle (juce::translate ("Settings"));

    auto closeButton = std::make_unique<PushButton>();
    closeButton->setIcon (getCloseIconSvg());
    closeButton->setAccessibleTitle (juce::translate ("Close Settings"));
    closeButton->onClick = [this] { model.setSettingsPanelVisible (false); };
    setHeaderButton (std::move (closeButton));

    addAndMakeVisible (*applicationSection);
    addAndMakeVisible (deviceSettings);
    addAndMakeVisible (*analyticsSection);

    logo.setAccessible (false);
    logo.placement = juce::RectanglePlacement (juce::RectanglePlacement::xRight);
    addAndMakeVisible (logo);

    model.addListener (this);
}

SettingsPanel::~SettingsPanel()
{
    model.removeListener (this);
}

ApplicationStatusComponent& SettingsPanel::getApplicationStatus()
{
    return static_cast<ApplicationStatusComponent&> (applicationSection->getContent());
}

AnalyticsConsentComponent& SettingsPanel::getAnalyticsConsent()
{
    return static_cast<AnalyticsConsentComponent&> (analyticsSection->getContent());
}

void SettingsPanel::deviceAdded()
{
    layOutContent();
}

void SettingsPanel::deviceSpecificationChanged()
{
    layOutContent();
}

void SettingsPanel::deviceRemoved()
{
    layOutContent();
}

void SettingsPanel::resized()
{
    auto bounds = getLocalBounds();

    logo.setBounds (bounds.removeFromBottom (juce::jmin (bounds.getHeight(), 35)).withTrimmedLeft (15).withTrimmedRight (15).withTrimmedBottom (15));

    layOutHeader (40);
    bounds.removeFromTop (juce::jmin (bounds.getHeight(), 40));

    contentBounds = bounds.reduced (30, 10);
    layOutContent();
}

void SettingsPanel::layOutContent()
{
    if (contentBounds.isEmpty())
        return;

    const juce::FlexItem::Margin gap (0, 0, 25, 0);

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    column.items.add (juce::FlexItem (*applicationSection).withHeight (static_cast<float> (applicationSection->getMinimumRequiredHeight())).withMargin (gap));
    column.items.add (juce::FlexItem (deviceSettings).withHeight (deviceSettings.getPreferredHeight()).withMargin (gap));
    column.items.add (juce::FlexItem (*analyticsSection).withHeight (static_cast<float> (analyticsSection->getMinimumRequiredHeight())).withMargin (gap));

    column.performLayout (contentBounds);
}
} // namespace orbisel
