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
    outline. */
class TabbedComponent : public juce::TabbedComponent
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
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabbedComponent)
};
} // namespace orbisel
