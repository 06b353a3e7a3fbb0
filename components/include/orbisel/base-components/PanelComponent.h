#pragma once

#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/ShadowComponent.h>

#include <kestrane/widgets/Canvas.h>
#include <kestrane/widgets/Label.h>

namespace orbisel
{
/** The frame of pages and panels: a painted surface with a drop shadow, a title and an optional
    header button. A focus container; assistive technology reads its title from the panel, not
    from the title label. Message thread only. */
class PanelComponent : public juce::Component
    , private juce::ComponentListener
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        /** Called by the background canvas; draws in the panel's local bounds. */
        virtual void drawPanel (juce::Graphics&, PanelComponent&) = 0;
    };

    static constexpr kestrane::TextStyleId titleTextStyle = 0x0F000002;

    PanelComponent();
    ~PanelComponent() override;

    /** The title label's text and the panel's accessible title. */
    void setTitle (const juce::String& title);

    /** Replaces (and deletes) the header button; null removes it. */
    void setHeaderButton (std::unique_ptr<Button> button);
    Button* getHeaderButton() const;

    /** Lays the title and the header button out in the top `headerHeight` pixels; for the
        subclasses' `resized`. */
    void layOutHeader (int headerHeight);

protected:
    kestrane::Label& getTitleLabel();

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void updateShadow();

    OuterShadowComponent outerShadow { *this };
    kestrane::Canvas background;
    kestrane::Label titleLabel;
    std::unique_ptr<Button> headerButton;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelComponent)
};
} // namespace orbisel
