/*
 * Declares one look and feel that serves the custom widgets' drawing interfaces together with the
 * framework's own, so a single object can be installed for a whole test window. Its colours are
 * public constants: the painters draw with them and tests can compare pixels against the same
 * names. Palette entries take effect through the ids the constructor registers, whereas the face
 * colours are used by the painters directly. Several framework drawing hooks are overridden with
 * empty bodies, so pixels inside composite widgets come from the widgets' own painters.
 */
#pragma once

#include <kestrane/lookandfeel/LookAndFeel.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/base-components/PanelComponent.h>
#include <orbisel/base-components/ShadowContainer.h>
#include <orbisel/base-components/TabbedComponent.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/IconComponent.h>
#include <orbisel/widgets/LevelMeter.h>
#include <orbisel/widgets/ProgressBar.h>
#include <orbisel/widgets/RadioGroup.h>
#include <orbisel/widgets/Separator.h>
#include <orbisel/widgets/ShadowComponent.h>
#include <orbisel/widgets/Slider.h>
#include <orbisel/widgets/SurfaceCutout.h>

namespace uitest
{
/** Implements the widgets' methods interfaces plainly, with flat, distinct colours that
    pixel probes can tell apart. Like the application's look and feel it leaves the framework
    widgets inside the composite ones undrawn. */
class TestLookAndFeel : public kestrane::LookAndFeel
    , public orbisel::InnerShadowComponent::LookAndFeelMethods
    , public orbisel::OuterShadowComponent::LookAndFeelMethods
    , public orbisel::SurfaceCutout::LookAndFeelMethods
    , public orbisel::Separator::LookAndFeelMethods
    , public orbisel::IconComponent::LookAndFeelMethods
    , public orbisel::ProgressBar::LookAndFeelMethods
    , public orbisel::Button::Painter
    , public orbisel::RadioGroupPainter
    , public orbisel::Slider::LookAndFeelMethods
    , public orbisel::SliderThumbComponent::LookAndFeelMethods
    , public orbisel::ClipIndicator::LookAndFeelMethods
    , public orbisel::LevelMeter::LookAndFeelMethods
    , public orbisel::Lightbox::LookAndFeelMethods
    , public orbisel::PanelComponent::LookAndFeelMethods
    , public orbisel::ShadowContainer::ShadowContainerLookAndFeelMethods
    , public orbisel::TabbedComponent::LookAndFeelMethods
{
public:
    // Values are written as alpha, red, green, blue. Being inline statics, they can be defined in
    // this header and shared by each source file that includes it.
    static inline const juce::Colour surface { 0xff202080 };
    static inline const juce::Colour icon { 0xff10a010 };
    static inline const juce::Colour shadow { 0xff000000 };
    static inline const juce::Colour separator { 0xffc03030 };
    // Shared by the progress bar's background and the slider's groove, so changing it affects
    // probes of both.
    static inline const juce::Colour track { 0xff404040 };
    static inline const juce::Colour fill { 0xff30a0e0 };

    // Colour ids of the application's palette, as the widgets look them up.
    static inline const juce::Colour surfaceStart { 0xfff8f8f0 }; // 1
    // The trailing number is only a note. The constructor's table does the registering, so a
    // changed id has to be changed there too.
    static inline const juce::Colour surfaceEnd { 0xffe8e8d8 };   // 2
    static inline const juce::Colour enhanceIcon { 0xff303000 };  // 3
    static inline const juce::Colour controlsIcon { 0xffe0e0ff }; // 4
    static inline const juce::Colour stripFill { 0xffd08020 };    // 16
    static inline const juce::Colour edgeShadow { 0xff606060 };   // 7
    // The one colour here that is not opaque. Its alpha of 128 out of 255 lets about half of what
    // lies beneath show through: over white a probe reads roughly 127 in each channel, not the
    // constant itself.
    static inline const juce::Colour veil { 0x80000000 };         // 8
    static inline const juce::Colour outline { 0xff806040 };      // 9
    static inline const juce::Colour mutedIcon { 0xffa000a0 };    // 11
    static inline const juce::Colour sliderFill { 0xff20b0b0 };   // 14
    static inline const juce::Colour radioFill { 0xff2060c0 };    // 17
    static inline const juce::Colour clip { 0xffe02020 };         // 22
    static inline const juce::Colour text { 0xff202020 };         // 24
    static inline const juce::Colour toggledText { 0xfff0f0f0 };  // 25
    static inline const juce::Colour buttonFill { 0xff2060c0 };   // 27

    // Faces the painters draw.
    static inline const juce::Colour buttonFace { 0xffd0d0d0 };
    // Seen only while a toggle is off. When it is on, drawButton takes the button's fill colour
    // instead, and buttonFace works the same way for push buttons.
    static inline const juce::Colour toggleFace { 0xffb0b0e0 };
    static inline const juce::Colour checkFace { 0xffffffff };
    static inline const juce::Colour groupFace { 0xffe8e0c0 };
    // A disabled thumb is drawn with this at an alpha of 0.75, so its pixels mix with whatever is
    // behind them.
    static inline const juce::Colour thumb { 0xffe0e000 };
    static inline const juce::Colour meter { 0xff20c040 };
    // Differs from the white of checkFace in the blue channel alone, 224 against 255, so a probe
    // needs a tolerance smaller than that gap to separate them.
    static inline const juce::Colour panel { 0xffffffe0 };
    static inline const juce::Colour frontTab { 0xff8080ff };
    static inline const juce::Colour backTab { 0xffc0c0c0 };

    // getTabBarDepth returns this same constant, so a test can work out tab positions from it
    // without repeating the number.
    static constexpr int tabBarDepth = 30;

    TestLookAndFeel();

    /** Lets tests see disabled widgets dimmed. */
    using kestrane::LookAndFeel::setDimmedAlpha;

    void drawInnerShadow (juce::Graphics&, const orbisel::ShadowShape&) override;
    void drawOuterShadow (juce::Graphics&, const juce::Path&, const juce::DropShadow&, int inset) override;
    void drawSurfaceCutout (juce::Graphics&, orbisel::SurfaceCutout&) override;
    void drawSeparator (juce::Graphics&, orbisel::Separator&) override;
    // The caller owns the result, which is null when the SVG cannot be turned into a drawable.
    std::unique_ptr<juce::Drawable> createIconDrawable (const juce::XmlElement& svg, orbisel::IconComponent&) override;
    void drawIcon (juce::Graphics&, orbisel::IconComponent&, juce::Drawable*) override;
    orbisel::ShadowShape getProgressBarShadowShape (orbisel::ProgressBar&) override;
    void drawProgressBarBackground (juce::Graphics&, orbisel::ProgressBar&) override;
    void drawProgressBarForeground (juce::Graphics&, orbisel::ProgressBar&) override;

    void drawButton (juce::Graphics&, orbisel::Button&) override;
    void drawRadioGroup (juce::Graphics&, orbisel::RadioGroup&) override;
    void drawSlider (juce::Graphics&, orbisel::Slider&) override;
    // Reads the "cornerRadius" property of the thumb component and falls back to 0, which gives
    // square corners. drawSliderThumb calls it as well, so the painted shape follows the same
    // value.
    float getSliderThumbCornerRadius (orbisel::SliderThumbComponent&) override;
    void drawSliderThumb (juce::Graphics&, orbisel::SliderThumbComponent&) override;
    void drawClipIndicator (juce::Graphics&, orbisel::ClipIndicator&) override;
    void drawLevelMeter (juce::Graphics&, orbisel::LevelMeter::Meter&) override;
    void drawLightbox (juce::Graphics&, orbisel::Lightbox&) override;
    void drawPanel (juce::Graphics&, orbisel::PanelComponent&) override;
    juce::BorderSize<int> getShadowContainerInsets() override;
    int getTabBarDepth() override;
    int getTabOutlineThickness() override;

    // The framework's own drawings of the composite widgets' inner parts stay empty.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override
    {
    }
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override
    {
    }
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override
    {
    }
    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle, juce::Slider&) override
    {
    }
    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override
    {
    }
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override
    {
    }
    // Unlike the empty overrides around it, this one paints: it fills the tab with frontTab or
    // backTab and ignores the hover and pressed flags, so moving the mouse does not change the
    // pixels.
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool, bool) override;
    /** Half the slider's "thumbThickness", halves to the even neighbour. */
    int getSliderThumbRadius (juce::Slider&) override;

    // Goes up by one for each createIconDrawable call and is not reset by this class. To count the
    // creations caused by one step, compare the value before and after it.
    int iconDrawablesCreated = 0;
};

/** A square icon whose whole face is black, so a recoloured icon shows its colour at its centre. */
std::unique_ptr<juce::XmlElement> makeSquareIconSvg();
} // namespace uitest
