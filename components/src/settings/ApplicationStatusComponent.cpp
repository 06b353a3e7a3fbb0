/*
 * Shows the application version, a link to the licences and a choice of theme, stacked in one
 * column. The selected theme index is the Model's colour scheme number, read once at construction
 * and written on each change. The minimum size methods measure the same four items that resized
 * lays out, so a change to one needs the same change in the other.
 */
#include "orbisel/settings/ApplicationStatusComponent.h"

#include "SettingsLayout.h"

#include <orbisel/ApplicationInfo.h>
#include <orbisel/WebPages.h>

namespace orbisel
{
ApplicationStatusComponent::ApplicationStatusComponent (const Model& modelToUse)
    : model (modelToUse)
    , themeHeading (std::make_unique<ThemeHeading>())
    , themeSelector (std::make_unique<ThemeSelector>())
{
    versionLabel.setText (juce::translate ("Version:") + " " + getApplicationVersion());
    // A plain label takes no keyboard focus by default. This lets keyboard and screen reader users
    // stop at the version, and the theme heading gets the same treatment.
    versionLabel.setWantsKeyboardFocus (true);
    addAndMakeVisible (versionLabel);

    licenceLink.setText (juce::translate ("Technology Licenses"));
    licenceLink.setURL (getTechnologyLicenceAddress());
    addAndMakeVisible (licenceLink);

    themeHeading->setText (juce::translate ("Theme"));
    themeHeading->setTextStyle (settingsLayout::headingStyle);
    themeHeading->setWantsKeyboardFocus (true);
    addAndMakeVisible (*themeHeading);

    // Colour schemes 0, 1 and 2.
    for (const auto* name : { "System", "Light", "Dark" })
    {
        // The order of the names sets the index, and the index is what the Model stores: moving an
        // entry would change what a saved number means. The selector takes ownership of each
        // button.
        auto button = std::make_unique<RadioButton>();
        button->setText (juce::translate (name));
        button->setPadding ({ 2, 10, 2, 10 });
        themeSelector->addButton (std::move (button));
    }

    // Done before onChange is attached. Otherwise, with scheme 2 in the Model, this first
    // selection could write 0 over it before it is read below.
    themeSelector->setSelectedIndex (0);
    themeSelector->onChange = [this] { model.setColourScheme (themeSelector->getSelectedIndex()); };
    // Writes the Model's own value back, which changes nothing.
    themeSelector->setSelectedIndex (model.getColourScheme());
    addAndMakeVisible (*themeSelector);
}

ApplicationStatusComponent::~ApplicationStatusComponent() = default;

// The 10 is the top margin that resized gives the theme heading. Change both together, or the
// column will not fit its minimum height.
int ApplicationStatusComponent::getMinimumRequiredHeight()
{
    return licenceLink.getMinimumRequiredHeight() + settingsLayout::textHeight (versionLabel) + settingsLayout::textHeight (*themeHeading)
           + themeSelector->getMinimumRequiredHeight() + 10;
}

// The items are stacked, so the widest one decides.
int ApplicationStatusComponent::getMinimumRequiredWidth()
{
    return juce::jmax (settingsLayout::textWidth (versionLabel),
                       licenceLink.getMinimumRequiredWidth(),
                       settingsLayout::textWidth (*themeHeading),
                       themeSelector->getMinimumRequiredWidth());
}

std::unique_ptr<juce::AccessibilityHandler> ApplicationStatusComponent::createAccessibilityHandler()
{
    // The container itself is not announced; its labels, link and buttons still are.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

void ApplicationStatusComponent::resized()
{
    using settingsLayout::textHeight;
    using settingsLayout::textWidth;

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    // Each item gets its own measured height and width, so none is stretched across the column.
    column.items.add (juce::FlexItem (versionLabel).withHeight (versionLabel.getRequiredHeight (settingsLayout::unlimitedWidth)).withWidth (versionLabel.getRequiredWidth()));
    column.items.add (juce::FlexItem (licenceLink)
                          .withHeight (static_cast<float> (licenceLink.getMinimumRequiredHeight()))
                          .withWidth (static_cast<float> (licenceLink.getMinimumRequiredWidth())));
    column.items.add (juce::FlexItem (*themeHeading)
                          .withHeight (themeHeading->getRequiredHeight (settingsLayout::unlimitedWidth))
                          .withWidth (themeHeading->getRequiredWidth())
                          .withMargin (juce::FlexItem::Margin (10, 0, 0, 0)));
    column.items.add (juce::FlexItem (*themeSelector)
                          .withHeight (static_cast<float> (themeSelector->getMinimumRequiredHeight()))
                          .withWidth (static_cast<float> (themeSelector->getMinimumRequiredWidth())));

    column.performLayout (getLocalBounds());
}
} // namespace orbisel
