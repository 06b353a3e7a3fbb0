/*
 * Builds the scrolling settings page: an application block, the device settings and an analytics
 * block in one column, with a header above and a logo below. A resize stores the area left for the
 * blocks, and device changes later lay them out again inside that same area. The layout measures
 * the blocks first, then decides whether they fit or must scroll. Keyboard focus moves the scroll
 * position too. The two outer blocks are sections, which put a title over content they own.
 */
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
    // The content is dereferenced here and in the size methods, so a section cannot exist without
    // it.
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
    // The 10 is the margin that resized puts under the title, so the two must change together. A
    // title 21 high over content 80 high needs 111.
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

    blocks.addAndMakeVisible (*applicationSection);
    blocks.addAndMakeVisible (deviceSettings);
    blocks.addAndMakeVisible (*analyticsSection);
    // The false keeps ownership here: blocks is a member, so the view must not delete it.
    contentView.setViewedComponent (&blocks, false);
    contentView.setScrollBarsShown (true, false);
    contentView.setWantsKeyboardFocus (false);
    addAndMakeVisible (contentView);

    logo.setAccessible (false);
    logo.placement = juce::RectanglePlacement (juce::RectanglePlacement::xRight);
    addAndMakeVisible (logo);

    model.addListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

SettingsPanel::~SettingsPanel()
{
    // Both registrations hold a plain pointer to this page, so they must end before it goes.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    model.removeListener (this);
}

std::unique_ptr<juce::AccessibilityHandler> SettingsPanel::ContentView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

ApplicationStatusComponent& SettingsPanel::getApplicationStatus()
{
    // The cast holds as long as the constructor puts an ApplicationStatusComponent into this
    // section; change the two together.
    return static_cast<ApplicationStatusComponent&> (applicationSection->getContent());
}

AnalyticsConsentComponent& SettingsPanel::getAnalyticsConsent()
{
    return static_cast<AnalyticsConsentComponent&> (analyticsSection->getContent());
}

void SettingsPanel::deviceAdded()
{
    // The device block may want another height now, so all heights are read again within the
    // stored contentBounds.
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

    // The logo strip takes 35 pixels, of which the lowest 15 stay empty. On a 400 by 600 page, the
    // strip leaves 565, the header leaves 525, and the blocks get 340 by 505 at (30, 50). The jmin
    // calls stop a very low page from giving away more height than it has.
    logo.setBounds (bounds.removeFromBottom (juce::jmin (bounds.getHeight(), 35)).withTrimmedLeft (15).withTrimmedRight (15).withTrimmedBottom (15));

    layOutHeader (40);
    bounds.removeFromTop (juce::jmin (bounds.getHeight(), 40));

    contentBounds = bounds.reduced (30, 10);
    layOutContent();
}

void SettingsPanel::globalFocusChanged (juce::Component* focused)
{
    // Keyboard users see what they reach: a block scrolled out of view comes into it.
    if (focused == nullptr || ! blocks.isParentOf (focused))
        return;

    // Compared in the coordinates of blocks, which are also those of the view position. With 300
    // pixels shown from 0, an item from 500 to 550 scrolls to 250, so its bottom edge just shows.
    // One from 500 to 900 is taller than the view and scrolls to 500, its top, rather than to 600.
    const auto area = blocks.getLocalArea (focused, focused->getLocalBounds());
    const auto shown = contentView.getViewArea();

    if (area.getY() < shown.getY())
        contentView.setViewPosition (shown.getX(), area.getY());
    else if (area.getBottom() > shown.getBottom())
        contentView.setViewPosition (shown.getX(), juce::jmin (area.getY(), area.getBottom() - shown.getHeight()));
}

void SettingsPanel::layOutContent()
{
    // A device event can come before the first resize, when there is no area to fill yet.
    if (contentBounds.isEmpty())
        return;

    constexpr float gap = 25.0f;
    const float heights[] { static_cast<float> (applicationSection->getMinimumRequiredHeight()),
                            deviceSettings.getPreferredHeight(),
                            static_cast<float> (analyticsSection->getMinimumRequiredHeight()) };

    // Every block at its full height: what does not fit the page scrolls.
    auto needed = 0.0f;
    for (const auto height : heights)
        needed += height + gap;

    // The gap after the last block may be cut off without a need to scroll. Heights of 100, 200
    // and 80 give a needed height of 455, but a page 430 high still shows them all.
    const auto scrolls = needed - gap > static_cast<float> (contentBounds.getHeight());
    contentView.setBounds (contentBounds);
    // When scrolling, the width gives way to the scroll bar so that it does not cover the blocks.
    blocks.setSize (contentBounds.getWidth() - (scrolls ? contentView.getScrollBarThickness() : 0),
                    scrolls ? static_cast<int> (std::ceil (needed)) : contentBounds.getHeight());

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    size_t index = 0;
    // The order must match heights, which is read by index. Grow and shrink are both zero, so a
    // block keeps its measured height.
    for (auto* block : { static_cast<juce::Component*> (applicationSection.get()), static_cast<juce::Component*> (&deviceSettings), static_cast<juce::Component*> (analyticsSection.get()) })
        column.items.add (juce::FlexItem (*block).withHeight (heights[index++]).withFlex (0.0f, 0.0f).withMargin (juce::FlexItem::Margin (0, 0, gap, 0)));

    column.performLayout (blocks.getLocalBounds());
}
} // namespace orbisel
