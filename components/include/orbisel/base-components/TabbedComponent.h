#pragma once

#include <orbisel/widgets/LookAndFeelView.h>

#include <kestrane/widgets/Label.h>

namespace orbisel
{
/** A tab showing its name in an in-house label, with the pointing-hand cursor. */
class TabButton : public juce::TabBarButton
{
public:
    TabButton (const juce::String& name, juce::TabbedButtonBar& bar);
    ~TabButton() override;

    void resized() override;

private:
    kestrane::Label label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabButton)
};

/** Tabs at the top, made of `TabButton`s; the look and feel decides the bar's depth and the
    outline. Nothing on the tab bar is exposed to assistive technology, whenever it was added
    (tabs, the framework's button for tabs that do not fit). */
class TabbedComponent : public juce::TabbedComponent
    , private juce::ComponentListener
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual int getTabBarDepth() = 0;
        virtual int getTabOutlineThickness() = 0;
    };

    TabbedComponent();
    ~TabbedComponent() override;

protected:
    juce::TabBarButton* createTabButton (const juce::String& tabName, int tabIndex) override;

private:
    void componentChildrenChanged (juce::Component& bar) override;
    void hideBarChildren();

    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabbedComponent)
};
} // namespace orbisel
