/*
 * Draws a titled panel with an optional header button, a background and an outer shadow. The
 * background and shadow follow the panel's size through a listener on itself, while the header is
 * placed when layOutHeader() is called. A look-and-feel change also rebuilds the shadow.
 */
#include "orbisel/base-components/PanelComponent.h"
#include "orbisel/ComponentIds.h"

#include <orbisel/widgets/Occlusion.h>

namespace orbisel
{
PanelComponent::PanelComponent()
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    background.setPaintFunction ([this] (juce::Graphics& g) {
        // Level meters in the strips repaint themselves many times a second, in front of it.
        if (isHiddenByOpaqueComponentsInFront (background, g))
            return;

        if (auto* methods = view.getMethods())
            methods->drawPanel (g, *this);
    });
    addAndMakeVisible (background);

    titleLabel.setComponentID (componentIds::titleLabel);
    titleLabel.setTextStyle (titleTextStyle);
    // The panel carries the same title for screen readers, which would otherwise read it twice.
    titleLabel.setAccessible (false);
    addAndMakeVisible (titleLabel);

    view.onLookAndFeelChanged = [this] { updateShadow(); };
    addComponentListener (this);
}

PanelComponent::~PanelComponent()
{
    removeComponentListener (this);
}

void PanelComponent::setTitle (const juce::String& title)
{
    titleLabel.setText (title);
    juce::Component::setTitle (title);
}

// Null takes the button away. The old button leaves the children before the assignment destroys
// it.
void PanelComponent::setHeaderButton (std::unique_ptr<Button> button)
{
    if (headerButton != nullptr)
        removeChildComponent (headerButton.get());

    headerButton = std::move (button);

    if (headerButton != nullptr)
    {
        headerButton->setComponentID (componentIds::headerButton);
        addAndMakeVisible (*headerButton);
    }
}

Button* PanelComponent::getHeaderButton() const
{
    return headerButton.get();
}

// A panel 300 wide with a header height of 40 leaves an inner area 282 by 24 at (10, 8). A button
// 80 wide takes its right end and the title gets the remaining 202. Padding and icon size are set
// before the button is measured.
void PanelComponent::layOutHeader (int headerHeight)
{
    const auto header = getLocalBounds().withHeight (juce::jmin (headerHeight, getHeight()));
    auto inner = juce::BorderSize<int> (8, 10, 8, 8).subtractedFrom (header);

    if (headerButton != nullptr)
    {
        headerButton->setPadding ({ 3, 9, 3, 9 });
        headerButton->setIconSize (12, 12);
        const auto width = juce::jmin (headerButton->getMinimumRequiredWidth(), inner.getWidth());
        headerButton->setBounds (inner.removeFromRight (width));
    }

    titleLabel.setBounds (inner);
}

kestrane::Label& PanelComponent::getTitleLabel()
{
    return titleLabel;
}

// Listening instead of overriding resized() lets a subclass write its own resized() without having
// to call a base version.
void PanelComponent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized)
        return;

    background.setBounds (getLocalBounds());
    updateShadow();
}

void PanelComponent::updateShadow()
{
    outerShadow.applyShadowShape (makeShadowShape (*this));
}
} // namespace orbisel
