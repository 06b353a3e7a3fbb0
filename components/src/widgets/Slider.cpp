#include "orbisel/widgets/Slider.h"

#include <cmath>

namespace orbisel
{
namespace
{
    const juce::Identifier thumbThicknessProperty { "thumbThickness" };
    const juce::Identifier cornerRadiusProperty { "cornerRadius" };
} // namespace

SliderThumbComponent::SliderThumbComponent (Slider& owner)
    : slider (owner)
{
    // Laid out before its look and feel was found, it would otherwise stay without shadows
    // until the next resize.
    view.onLookAndFeelChanged = [this] { updateShadows(); };
}

SliderThumbComponent::~SliderThumbComponent() = default;

Slider& SliderThumbComponent::getSlider() const
{
    return slider;
}

void SliderThumbComponent::paint (juce::Graphics& g)
{
    if (auto* methods = view.getMethods())
        methods->drawSliderThumb (g, *this);
}

void SliderThumbComponent::resized()
{
    updateShadows();
}

void SliderThumbComponent::updateShadows()
{
    auto* methods = view.getMethods();

    if (methods == nullptr)
        return;

    const auto shape = makeRoundedRectangle (getLocalBounds(), methods->getSliderThumbCornerRadius (*this), corners::all);
    softShadow.applyShadowShape ({ juce::DropShadow (findColour (outerShadowColourId, false), 4, { 2, 4 }), shape });
    edgeShadow.applyShadowShape ({ juce::DropShadow (findColour (innerShadowColourId, false), 1, { 1, 1 }), shape });
}

//==============================================================================
Slider::Slider()
{
    thumb.setAccessible (false);
    thumb.setInterceptsMouseClicks (false, false);

    track.setPaintFunction ([this] (juce::Graphics& g) {
        if (auto* methods = view.getMethods())
            methods->drawSlider (g, *this);
    });
    addAndMakeVisible (track);

    innerSlider.setWantsKeyboardFocus (true);
    innerSlider.setSliderStyle (juce::Slider::LinearVertical);
    innerSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    innerSlider.onValueChange = [this] {
        // The callback may delete this slider (and this lambda with it): nothing may follow then.
        const juce::Component::SafePointer<Slider> safeThis (this);

        if (auto callback = onValueChange)
            callback();

        if (safeThis != nullptr)
            safeThis->moveThumb();
    };
    addAndMakeVisible (innerSlider);
    innerSlider.setNormalisableRange ({ -128.0, 0.0, 1.0, decibelSkew, false });
    innerSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);

    addAndMakeVisible (thumb);
}

Slider::~Slider() = default;

void Slider::setSliderStyle (juce::Slider::SliderStyle style)
{
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical)
        return;

    vertical = style == juce::Slider::LinearVertical;
    innerSlider.setSliderStyle (style);
    resized();
}

void Slider::setRange (const juce::NormalisableRange<double>& newRange)
{
    range = newRange;
    innerSlider.setNormalisableRange (range);
    innerSlider.setDoubleClickReturnValue (range.start <= 0.0 && 0.0 <= range.end, 0.0, juce::ModifierKeys::altModifier);
}

juce::NormalisableRange<double> Slider::getRange() const
{
    return range;
}

void Slider::setValue (double value, juce::NotificationType notification)
{
    // The framework slider would keep a NaN, and compare it unequal to itself for ever.
    if (std::isnan (value))
        return;

    innerSlider.setValue (value, notification);
}

void Slider::showValue (double value)
{
    innerSlider.setValue (value, juce::dontSendNotification);
    moveThumb();
}

double Slider::getValue() const
{
    return innerSlider.getValue();
}

void Slider::setThumbThickness (int thickness)
{
    innerSlider.getProperties().set (thumbThicknessProperty, thickness);
    // The framework slider reads its thumb radius only when laid out.
    innerSlider.resized();
    resized();
}

void Slider::setThumbCornerRadius (float radius)
{
    thumb.getProperties().set (cornerRadiusProperty, radius);
    thumb.repaint();
}

void Slider::setAccessibleTitle (const juce::String& title)
{
    innerSlider.setTitle (title);
}

void Slider::setControlsEnabled (bool enabled)
{
    thumb.setEnabled (enabled);
    innerSlider.setEnabled (enabled);
}

bool Slider::isVertical() const
{
    return vertical;
}

juce::Point<int> Slider::getThumbPosition (double value) const
{
    const auto position = static_cast<int> (std::lround (innerSlider.getPositionOfValue (value)));
    const auto bounds = innerSlider.getBounds();

    if (vertical)
        return { bounds.getX() + bounds.getWidth() / 2, bounds.getY() + position };

    return { bounds.getX() + position, bounds.getY() + bounds.getHeight() / 2 };
}

juce::BorderSize<int> Slider::getShadowMargins()
{
    return { 0, 2, 8, 6 };
}

juce::Slider& Slider::getFrameworkSlider()
{
    return innerSlider;
}

SliderThumbComponent& Slider::getThumb()
{
    return thumb;
}

bool Slider::hitTest (int x, int y)
{
    // Across the travel the thumb covers the margins too: a press wherever it is painted is
    // taken, by the framework slider beneath it, which spans the same breadth.
    return getShadowMargins().subtractedFrom (getLocalBounds()).contains (x, y) || thumb.getBounds().contains (x, y);
}

void Slider::resized()
{
    track.setBounds (getLocalBounds());

    // The thumb travels the track, and only its shadow reaches into the margins: at either end
    // it stops level with the track's end, off whatever the owner put beyond it.
    const auto margins = getShadowMargins();
    const auto bounds = getLocalBounds();
    innerSlider.setBounds (vertical ? bounds.withTrimmedTop (margins.getTop()).withTrimmedBottom (margins.getBottom())
                                    : bounds.withTrimmedLeft (margins.getLeft()).withTrimmedRight (margins.getRight()));

    const auto radius = getLookAndFeel().getSliderThumbRadius (innerSlider);

    if (vertical)
        thumb.setSize (innerSlider.getWidth(), 2 * radius);
    else
        thumb.setSize (2 * radius, innerSlider.getHeight());

    moveThumb();
}

void Slider::colourChanged()
{
    innerSlider.setColour (trackColourId, findColour (trackColourId, false));
}

std::unique_ptr<juce::AccessibilityHandler> Slider::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

void Slider::moveThumb()
{
    thumb.setCentrePosition (getThumbPosition (innerSlider.getValue()));
}
} // namespace orbisel
