#pragma once

#include "orbisel/widgets/LookAndFeelView.h"

namespace orbisel
{
/** An SVG icon, coloured by the look and feel from its colour id `iconColourId`; the
    coloured drawable is rebuilt when that colour or the look and feel changes. */
class IconComponent : public juce::Component
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual std::unique_ptr<juce::Drawable> createIconDrawable (const juce::XmlElement& svg, IconComponent&) = 0;
        /** `drawable` is null when there is nothing to draw. */
        virtual void drawIcon (juce::Graphics&, IconComponent&, juce::Drawable* drawable) = 0;
    };

    static constexpr int iconColourId = 5;

    /** `svg` may be null: the icon then draws nothing. */
    explicit IconComponent (std::unique_ptr<juce::XmlElement> svg);
    ~IconComponent() override;

    /** Where the icon sits in the component; read by the painter. */
    juce::RectanglePlacement placement { juce::RectanglePlacement::centred };

    void enablementChanged() override;
    /** Colour id 5 may have changed with the look and feel or its palette. */
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void colourChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void rebuildDrawable();

    std::unique_ptr<juce::Drawable> drawable;
    std::unique_ptr<juce::XmlElement> svg;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconComponent)
};
} // namespace orbisel
