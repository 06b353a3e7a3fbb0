#pragma once

#include <kestrane/lookandfeel/LookAndFeel.h>
#include <orbisel/widgets/IconComponent.h>
#include <orbisel/widgets/ProgressBar.h>
#include <orbisel/widgets/Separator.h>
#include <orbisel/widgets/ShadowComponent.h>
#include <orbisel/widgets/SurfaceCutout.h>

namespace uitest
{
/** Implements the widgets' methods interfaces plainly, with flat, distinct colours that
    pixel probes can tell apart. */
class TestLookAndFeel : public kestrane::LookAndFeel
    , public orbisel::InnerShadowComponent::LookAndFeelMethods
    , public orbisel::OuterShadowComponent::LookAndFeelMethods
    , public orbisel::SurfaceCutout::LookAndFeelMethods
    , public orbisel::Separator::LookAndFeelMethods
    , public orbisel::IconComponent::LookAndFeelMethods
    , public orbisel::ProgressBar::LookAndFeelMethods
{
public:
    static inline const juce::Colour surface { 0xff202080 };
    static inline const juce::Colour icon { 0xff10a010 };
    static inline const juce::Colour shadow { 0xff000000 };
    static inline const juce::Colour separator { 0xffc03030 };
    static inline const juce::Colour track { 0xff404040 };
    static inline const juce::Colour fill { 0xff30a0e0 };

    TestLookAndFeel();

    /** Lets tests see disabled widgets dimmed. */
    using kestrane::LookAndFeel::setDimmedAlpha;

    void drawInnerShadow (juce::Graphics&, const orbisel::ShadowShape&) override;
    void drawOuterShadow (juce::Graphics&, const juce::Path&, const juce::DropShadow&, int inset) override;
    void drawSurfaceCutout (juce::Graphics&, orbisel::SurfaceCutout&) override;
    void drawSeparator (juce::Graphics&, orbisel::Separator&) override;
    std::unique_ptr<juce::Drawable> createIconDrawable (const juce::XmlElement& svg, orbisel::IconComponent&) override;
    void drawIcon (juce::Graphics&, orbisel::IconComponent&, juce::Drawable*) override;
    orbisel::ShadowShape getProgressBarShadowShape (orbisel::ProgressBar&) override;
    void drawProgressBarBackground (juce::Graphics&, orbisel::ProgressBar&) override;
    void drawProgressBarForeground (juce::Graphics&, orbisel::ProgressBar&) override;

    int iconDrawablesCreated = 0;
};

/** A square icon whose whole face is black, so a recoloured icon shows its colour at its centre. */
std::unique_ptr<juce::XmlElement> makeSquareIconSvg();
} // namespace uitest
