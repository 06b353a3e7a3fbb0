/*
 * Offers a check box for sharing usage data and a link to the privacy policy. A click writes the
 * consent to the analytics model, and consentChanged brings the model's value back to the tick.
 * Margins and the tick size come from the view's methods and are zero when there are none.
 */
#include "orbisel/settings/AnalyticsConsentComponent.h"

#include <orbisel/WebPages.h>

namespace orbisel
{
using Consent = kestrane::analytics::Model::Consent;

AnalyticsConsentComponent::AnalyticsConsentComponent (const kestrane::analytics::Model& model)
    : analyticsModel (model)
{
    checkBox.setText (juce::translate ("Share Orbisel Hub usage data"));
    // Granted is the one value that ticks the box. A click, though, writes either granted or
    // declined.
    checkBox.setToggleState (analyticsModel.getConsent() == Consent::granted, juce::dontSendNotification);
    // The framework has already flipped the tick when this runs.
    checkBox.onClick = [this] { analyticsModel.setConsent (checkBox.getToggleState() ? Consent::granted : Consent::declined); };
    addAndMakeVisible (checkBox);

    link.setText (juce::translate ("Privacy Policy"));
    link.setURL (getPrivacyPolicyAddress());
    addAndMakeVisible (link);

    // The tick size can differ from one look and feel to the next, so it is fetched again after a
    // change.
    view.onLookAndFeelChanged = [this] { checkBox.setTickBoxSize (getCheckBoxTickSize()); };
    analyticsModel.addListener (this);
}

AnalyticsConsentComponent::~AnalyticsConsentComponent() = default;

void AnalyticsConsentComponent::consentChanged (kestrane::analytics::Model&)
{
    // Set silently, so that a value coming from the model is not written back to it.
    checkBox.setToggleState (analyticsModel.getConsent() == Consent::granted, juce::dontSendNotification);
}

juce::FlexItem::Margin AnalyticsConsentComponent::getCheckBoxMargin()
{
    auto* methods = view.getMethods();
    return methods != nullptr ? methods->getCheckBoxMargin() : juce::FlexItem::Margin (0);
}

int AnalyticsConsentComponent::getCheckBoxTickSize()
{
    auto* methods = view.getMethods();
    return methods != nullptr ? methods->getCheckBoxTickSize() : 0;
}

juce::FlexItem::Margin AnalyticsConsentComponent::getLinkMargin()
{
    auto* methods = view.getMethods();
    return methods != nullptr ? methods->getLinkMargin() : juce::FlexItem::Margin (0);
}

// A tick size of 16, a gap of 8, a link height of 20 and a bottom margin of 4 give 48.
int AnalyticsConsentComponent::getMinimumRequiredHeight()
{
    return link.getMinimumRequiredHeight() + static_cast<int> (getCheckBoxMargin().bottom) + getCheckBoxTickSize()
           + static_cast<int> (getLinkMargin().bottom);
}

int AnalyticsConsentComponent::getMinimumRequiredWidth()
{
    const auto margin = getCheckBoxMargin();
    return juce::jmax (static_cast<int> (margin.left + margin.right), link.getMinimumRequiredWidth(), checkBox.getMinimumRequiredWidth());
}

std::unique_ptr<juce::AccessibilityHandler> AnalyticsConsentComponent::createAccessibilityHandler()
{
    // Leaves this container out of what a screen reader announces, while the check box and the
    // link remain reachable.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

void AnalyticsConsentComponent::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    // The tick size serves as the height of the row, and the margin below it makes the gap to the
    // link.
    column.items.add (juce::FlexItem (checkBox)
                          .withHeight (static_cast<float> (getCheckBoxTickSize()))
                          .withWidth (static_cast<float> (checkBox.getMinimumRequiredWidth()))
                          .withMargin (juce::FlexItem::Margin (0, 0, getCheckBoxMargin().bottom, 0)));
    column.items.add (juce::FlexItem (link)
                          .withHeight (static_cast<float> (link.getMinimumRequiredHeight()))
                          .withWidth (static_cast<float> (link.getMinimumRequiredWidth())));

    column.performLayout (getLocalBounds());
}
} // namespace orbisel
