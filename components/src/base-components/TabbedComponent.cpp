/*
 * Gives JUCE's tabbed component tab buttons that carry their own label, and takes the bar's depth
 * and outline from the look and feel. A listener on the bar hides its children from screen
 * readers, including those added later.
 */
#include "orbisel/base-components/TabbedComponent.h"

namespace orbisel
{
TabButton::TabButton (const juce::String& name, juce::TabbedButtonBar& bar)
    : juce::TabBarButton (name, bar)
{
    label.setText (name);
    label.setJustification (juce::Justification::centred);
    label.setAccessible (false);
    addAndMakeVisible (label);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

TabButton::~TabButton() = default;

void TabButton::resized()
{
    // The base class places its own extra component here, so it must still run.
    juce::TabBarButton::resized();
    label.setBounds (getLocalBounds());
}

//==============================================================================
TabbedComponent::TabbedComponent()
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
    setIndent (0);
    setOutline (0);

    // The bar adds tabs and its overflow button long after construction.
    hideBarChildren();
    getTabbedButtonBar().addComponentListener (this);

    // Without look-and-feel methods the current depth and outline stay as they are.
    view.onLookAndFeelChanged = [this] {
        if (auto* methods = view.getMethods())
        {
            setTabBarDepth (methods->getTabBarDepth());
            setOutline (methods->getTabOutlineThickness());
        }
    };
}

TabbedComponent::~TabbedComponent()
{
    getTabbedButtonBar().removeComponentListener (this);
}

// Going over all the children again is fine, since hiding them adds and removes none.
void TabbedComponent::componentChildrenChanged (juce::Component&)
{
    hideBarChildren();
}

void TabbedComponent::hideBarChildren()
{
    for (auto* child : getTabbedButtonBar().getChildren())
        child->setAccessible (false);
}

juce::TabBarButton* TabbedComponent::createTabButton (const juce::String& tabName, int)
{
    // The tab bar takes ownership of the returned button.
    return new TabButton (tabName, getTabbedButtonBar());
}
} // namespace orbisel
