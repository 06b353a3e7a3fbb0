#pragma once

#include "orbisel/widgets/ShadowComponent.h"

#include <kestrane/keyboard/KeyMapper.h>
#include <kestrane/widgets/Canvas.h>

namespace orbisel
{
class Slider;

/** The slider's thumb, painted by the look and feel and moved to the current value. Two drop
    shadows follow it; it ignores the mouse, which reaches the framework slider beneath. */
class SliderThumbComponent : public juce::Component
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual float getSliderThumbCornerRadius (SliderThumbComponent&) = 0;
        virtual void drawSliderThumb (juce::Graphics&, SliderThumbComponent&) = 0;
    };

    /** Application colour ids of the two shadows, read from the thumb itself. */
    static constexpr int outerShadowColourId = 6;
    static constexpr int innerShadowColourId = 7;

    explicit SliderThumbComponent (Slider& owner);
    ~SliderThumbComponent() override;

    Slider& getSlider() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void updateShadows();

    Slider& slider;
    OuterShadowComponent softShadow { *this };
    OuterShadowComponent edgeShadow { *this };
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderThumbComponent)
};

/** The application's linear fader: a painted track, an invisible framework slider that does
    the value handling, dragging, keyboard and accessibility, and a separately painted thumb.
    Holds decibels from -128 to 0 in whole steps until given another range. Message thread only. */
class Slider : public juce::Component
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        /** Called by the track canvas; draws in the slider's local bounds. */
        virtual void drawSlider (juce::Graphics&, Slider&) = 0;
    };

    /** Puts -18 dB at the middle of the travel: ln 0.5 / ln ((-18 + 128) / 128). */
    static constexpr double decibelSkew = 4.573722510708411;

    /** Application colour id of the track's fill, passed on to the framework slider. */
    static constexpr int trackColourId = 14;

    Slider();
    ~Slider() override;

    /** Called whenever the framework slider reports a new value, before the thumb moves. */
    std::function<void()> onValueChange;

    /** Only the two linear styles; others are ignored. */
    void setSliderStyle (juce::Slider::SliderStyle style);

    /** A double-click (or Alt-click) returns to 0 when the range holds 0. */
    void setRange (const juce::NormalisableRange<double>& newRange);
    juce::NormalisableRange<double> getRange() const;

    /** A value that is not a number is refused: the slider keeps its value. */
    void setValue (double value, juce::NotificationType notification);
    /** Puts a value the program holds into the slider: the thumb moves to it, and nothing is
        notified, so it never comes back as the user's change. */
    void showValue (double value);
    double getValue() const;

    /** The thumb's length along the travel; the travel is shortened by it. */
    void setThumbThickness (int thickness);
    void setThumbCornerRadius (float radius);

    void setAccessibleTitle (const juce::String& title);

    /** Enables the thumb and the framework slider; this component keeps its own state. */
    void setControlsEnabled (bool enabled);

    bool isVertical() const;

    /** The thumb's centre for `value`, in this slider's coordinates. */
    juce::Point<int> getThumbPosition (double value) const;

    /** Where the thumb's shadow may reach beyond the travel; the mouse is taken there only on
        the thumb. */
    static juce::BorderSize<int> getShadowMargins();

    juce::Slider& getFrameworkSlider();
    SliderThumbComponent& getThumb();

    bool hitTest (int x, int y) override;
    void resized() override;
    void colourChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void moveThumb();

    kestrane::Canvas track;
    juce::Slider innerSlider;
    // The framework slider has no getter for its range's skew and conversions.
    juce::NormalisableRange<double> range { -128.0, 0.0, 1.0, decibelSkew, false };
    SliderThumbComponent thumb { *this };
    kestrane::SliderKeyMapper<Slider> keyMapper { *this };
    bool vertical = true;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Slider)
};
} // namespace orbisel
