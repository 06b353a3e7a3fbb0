#pragma once

#include "orbisel/main-window/PageLookAndFeelMethods.h"

#include <orbisel/DeviceRecords.h>
#include <orbisel/base-components/ComboBox.h>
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
#include <orbisel/widgets/ShadowShape.h>
#include <orbisel/widgets/Slider.h>
#include <orbisel/widgets/SurfaceCutout.h>

#include <memory>
#include <vector>

/* The painters of the application's widgets: one mix-in per widget family, each implementing
   that family's methods interface. `orbisel::LookAndFeel` derives from all of them. They keep
   no state between calls; colours are read from the component being painted (its own colour,
   else its look and feel's), so a component can override any colour id for itself. */

namespace orbisel
{
//==============================================================================
// Shared helpers.

/** The raised-surface look: radial, centred on the top-left corner, reaching colour id 2 at
    the centre of the bounds from colour id 1 (the component's own ids, not inherited). */
juce::ColourGradient makeBackgroundGradient (const juce::Component& component);

/** The SVG as a drawable, with opaque black replaced by `colour`. */
std::unique_ptr<juce::Drawable> createRecolouredDrawable (const juce::XmlElement& svg, juce::Colour colour);

// Buttons.
juce::Path getButtonShape (const Button& button);
juce::FillType getButtonFill (const Button& button);
/** Colour id 26 over dark fills; black at id 26's alpha over fills brighter than 0.2. */
void drawButtonHoverOverlay (juce::Graphics& g, const Button& button, const juce::FillType& fill);
void drawToggleStyleButton (juce::Graphics& g, const Button& button);
void drawCheckBoxFrame (juce::Graphics& g, const CheckBox& checkBox);
void drawCheckBox (juce::Graphics& g, const CheckBox& checkBox);

// Level meters.
struct LevelMeterStop
{
    double proportion;
    juce::Colour colour;
};
/** Where a gain falls on the meter's scale, 0 to 1. */
float getLevelMeterProportion (float gain, const LevelMeter::Meter& meter);
/** Green to -12 dB, blending to yellow by -6 dB, yellow above; fixed along the bar. */
std::vector<LevelMeterStop> makeLevelMeterStops (const LevelMeter::Meter& meter);
juce::ColourGradient makeLevelMeterGradient (juce::Rectangle<float> bounds, const std::vector<LevelMeterStop>& stops, MeterOrientation orientation);

//==============================================================================
// Slider tracks: one strategy per paint, chosen by the slider's orientation and range.

class SliderPainterStrategy
{
public:
    virtual ~SliderPainterStrategy() = default;
    virtual void drawTrack (juce::Graphics&, Slider&) = 0;
};

/** Horizontal sliders have no track. */
class LinearHorizontalSliderPainterStrategy : public SliderPainterStrategy
{
public:
    void drawTrack (juce::Graphics&, Slider&) override;
};

/** Vertical sliders: `fromBottom` (range starts at 0) fills from the thumb down; `fromZero`
    (range round 0) fills between 0 and the thumb and draws the zero line; `none` (range ends
    at 0) draws nothing. */
enum class VerticalTrack : int
{
    fromBottom = 0,
    fromZero = 1,
    none = 2,
};

template <VerticalTrack kind>
class LinearVerticalSliderPainterStrategy : public SliderPainterStrategy
{
public:
    void drawTrack (juce::Graphics&, Slider&) override;
};

template <>
void LinearVerticalSliderPainterStrategy<VerticalTrack::fromBottom>::drawTrack (juce::Graphics&, Slider&);
template <>
void LinearVerticalSliderPainterStrategy<VerticalTrack::fromZero>::drawTrack (juce::Graphics&, Slider&);
template <>
void LinearVerticalSliderPainterStrategy<VerticalTrack::none>::drawTrack (juce::Graphics&, Slider&);

std::unique_ptr<SliderPainterStrategy> makeSliderPainterStrategy (const Slider& slider);

//==============================================================================
// The mix-ins, in the order `orbisel::LookAndFeel` derives from them.

class AutoGainInProgressLookAndFeel : public AutoGainInProgressLookAndFeelMethods
{
public:
    int getAutoGainFirstInt() override;
    int getAutoGainSecondInt() override;
    juce::BorderSize<int> getAutoGainFirstBorder() override;
    juce::BorderSize<int> getAutoGainSecondBorder() override;
    int getAutoGainThirdInt() override;
};

class ButtonPainter : public Button::Painter
{
public:
    void drawButton (juce::Graphics&, Button&) override;
};

class ClipIndicatorPainter : public ClipIndicator::LookAndFeelMethods
{
public:
    void drawClipIndicator (juce::Graphics&, ClipIndicator&) override;
};

class IconLookAndFeel : public IconComponent::LookAndFeelMethods
{
public:
    /** Black becomes the icon's colour id 5, looked up through its parents. */
    std::unique_ptr<juce::Drawable> createIconDrawable (const juce::XmlElement& svg, IconComponent&) override;
    /** Half opacity while the icon is disabled. */
    void drawIcon (juce::Graphics&, IconComponent&, juce::Drawable*) override;
};

class LevelMeterPainter : public LevelMeter::LookAndFeelMethods
{
public:
    void drawLevelMeter (juce::Graphics&, LevelMeter::Meter&) override;

private:
    /** A whole bar, filled, at one size, scale, shape and set of colours. */
    struct Bar
    {
        int width = 0, height = 0, channelPosition = 0;
        MeterOrientation orientation = MeterOrientation::horizontal;
        float scale = 1.0f;
        bool enabled = true;
        std::vector<LevelMeterStop> stops;
        juce::Colour disabledColour;
        juce::Image image;
    };

    const juce::Image& getBarImage (LevelMeter::Meter&, float scale);

    // Bars are drawn up to a level many times a second; their gradient is built once per look
    // of a bar, most recently used first. Message thread only.
    std::vector<Bar> bars;
};

class LightboxLookAndFeel : public Lightbox::LookAndFeelMethods
{
public:
    void drawLightbox (juce::Graphics&, Lightbox&) override;
};

class MainWindowLookAndFeel : public MainWindowFooterLookAndFeelMethods
    , public WindowBackgroundLookAndFeelMethods
{
public:
    float getLogoHeight() override;
    void drawWindowBackground (juce::Graphics&, juce::Component& background, const juce::Image& texture) override;
};

class MixerLookAndFeel : public ChannelStripLookAndFeelMethods
{
public:
    juce::BorderSize<int> getChannelStripInsets() override;
};

class PanelLookAndFeel : public PanelComponent::LookAndFeelMethods
{
public:
    void drawPanel (juce::Graphics&, PanelComponent&) override;
};

class ProgressBarLookAndFeel : public ProgressBar::LookAndFeelMethods
{
public:
    ShadowShape getProgressBarShadowShape (ProgressBar&) override;
    void drawProgressBarBackground (juce::Graphics&, ProgressBar&) override;
    /** The fill shows the part still to go: full at 0, gone at 1 (the auto-gain countdown). */
    void drawProgressBarForeground (juce::Graphics&, ProgressBar&) override;
};

class RadioGroupLookAndFeel : public RadioGroupPainter
{
public:
    void drawRadioGroup (juce::Graphics&, RadioGroup&) override;
};

class SeparatorPainter : public Separator::LookAndFeelMethods
{
public:
    void drawSeparator (juce::Graphics&, Separator&) override;
};

class SettingsLookAndFeel : public AnalyticsConsentLookAndFeelMethods
{
public:
    juce::FlexItem::Margin getCheckBoxMargin() override;
    int getCheckBoxTickSize() override;
    juce::FlexItem::Margin getLinkMargin() override;
};

class ShadowLookAndFeel : public InnerShadowComponent::LookAndFeelMethods
    , public OuterShadowComponent::LookAndFeelMethods
    , public ShadowContainer::ShadowContainerLookAndFeelMethods
{
public:
    void drawInnerShadow (juce::Graphics&, const ShadowShape&) override;
    void drawOuterShadow (juce::Graphics&, const juce::Path& shape, const juce::DropShadow&, int inset) override;
    juce::BorderSize<int> getShadowContainerInsets() override;
};

class SliderPainter : public Slider::LookAndFeelMethods
{
public:
    void drawSlider (juce::Graphics&, Slider&) override;
};

class SliderThumbPainter : public SliderThumbComponent::LookAndFeelMethods
{
public:
    /** The thumb's property "cornerRadius"; 0 when absent. */
    float getSliderThumbCornerRadius (SliderThumbComponent&) override;
    void drawSliderThumb (juce::Graphics&, SliderThumbComponent&) override;
};

class SurfaceCutoutPainter : public SurfaceCutout::LookAndFeelMethods
{
public:
    void drawSurfaceCutout (juce::Graphics&, SurfaceCutout&) override;
};

class TabbedComponentLookAndFeel : public TabbedComponent::LookAndFeelMethods
{
public:
    int getTabBarDepth() override;
    int getTabOutlineThickness() override;
};

//==============================================================================
// Embedded artwork. Icons are drawn in opaque black, recoloured when drawn.

std::unique_ptr<juce::XmlElement> getAutoGainIconSvg();
std::unique_ptr<juce::XmlElement> getCloseIconSvg();
std::unique_ptr<juce::XmlElement> getDropDownArrowIconSvg();
std::unique_ptr<juce::XmlElement> getEnhanceEditIconSvg();
std::unique_ptr<juce::XmlElement> getEnhanceIconSvg();
std::unique_ptr<juce::XmlElement> getMakerLogoSvg();
std::unique_ptr<juce::XmlElement> getMicMuteIconSvg();
std::unique_ptr<juce::XmlElement> getPhantomPowerIconSvg();
std::unique_ptr<juce::XmlElement> getResetIconSvg();
std::unique_ptr<juce::XmlElement> getTickIconSvg();
std::unique_ptr<juce::XmlElement> getUpdatingIconSvg();

/** The picture of an Orbisel One or Two; a null image for other types. */
juce::Image getDeviceImage (deviceConstants::DeviceType deviceType);
juce::Image getDisconnectedImage();
juce::Image getTrayIconImage();
} // namespace orbisel
