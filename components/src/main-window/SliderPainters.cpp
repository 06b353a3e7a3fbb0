/*
 * Paints slider tracks and thumbs. SliderPainter chooses a track strategy from the slider's
 * orientation and range at each draw, so a changed range takes effect with the next paint. The
 * strategies draw the filled part of the track and take its ends from the slider's
 * getThumbPosition, so that fill and thumb agree. The thumb is a component of its own with its own
 * painter.
 */
#include "orbisel/main-window/Painters.h"
#include "orbisel/main-window/Theme.h"

#include <cmath>

namespace orbisel
{
namespace
{
    /** Where the track lies: inside the margins the thumb's shadow needs, 2 pixels in. */
    struct TrackGeometry
    {
        int left, top, width, height;
    };

    TrackGeometry trackOf (const Slider& slider)
    {
        // A slider 30 wide with shadow margins of 3 on the left and right has its track at 5 with
        // a width of 30 - 6 - 4 = 20.
        const auto margins = Slider::getShadowMargins();
        return { margins.getLeft() + 2,
                 margins.getTop() + 2,
                 juce::jmax (0, slider.getWidth() - margins.getLeftAndRight() - 4),
                 slider.getHeight() - margins.getTopAndBottom() - 4 };
    }
} // namespace

void LinearHorizontalSliderPainterStrategy::drawTrack (juce::Graphics&, Slider&)
{
}

template <>
void LinearVerticalSliderPainterStrategy<VerticalTrack::fromBottom>::drawTrack (juce::Graphics& g, Slider& slider)
{
    const auto track = trackOf (slider);
    // Counted downwards from the top of the track. In a track 100 high, a position of 30 leaves
    // the top 30 empty and fills the 70 below.
    const auto t = slider.getThumbPosition (slider.getValue()).y;

    g.setColour (slider.findColour (sliderTrackColourId, false));
    g.fillPath (makeRoundedRectangle (juce::Rectangle<int> { track.left, track.top + t, track.width, juce::jmax (0, track.height - t) },
                                      6.0f,
                                      corners::bottomLeft | corners::bottomRight));
}

template <>
void LinearVerticalSliderPainterStrategy<VerticalTrack::fromZero>::drawTrack (juce::Graphics& g, Slider& slider)
{
    const auto fill = slider.findColour (sliderTrackColourId, false);

    // A transparent track colour turns off the centre line as well.
    if (fill.isTransparent())
        return;

    const auto track = trackOf (slider);
    const auto y0 = slider.getThumbPosition (0.0).y;
    const auto y1 = slider.getThumbPosition (slider.getValue()).y;

    g.setColour (fill);
    // Works on both sides of zero: with zero at 50, a thumb at 20 fills 30 pixels from 20, and a
    // thumb at 80 fills 30 pixels from 50.
    g.fillRect (track.left, juce::jmin (y0, y1), track.width, std::abs (y0 - y1));

    g.setColour (slider.findColour (sliderCentreLineColourId, false));
    // Drawn after the fill, so the zero mark stays visible on top of it and also at zero, where
    // the fill has no height.
    g.fillRect (track.left, y0, track.width, 1);
}

template <>
void LinearVerticalSliderPainterStrategy<VerticalTrack::none>::drawTrack (juce::Graphics&, Slider&)
{
}

std::unique_ptr<SliderPainterStrategy> makeSliderPainterStrategy (const Slider& slider)
{
    if (! slider.isVertical())
        return std::make_unique<LinearHorizontalSliderPainterStrategy>();

    // A range of 0 to 10 fills from the bottom, -12 to 12 fills from zero, and -60 to 0, which
    // ends at zero, gets no fill.
    const auto range = slider.getRange();

    if (range.start == 0.0)
        return std::make_unique<LinearVerticalSliderPainterStrategy<VerticalTrack::fromBottom>>();

    if (range.end != 0.0)
        return std::make_unique<LinearVerticalSliderPainterStrategy<VerticalTrack::fromZero>>();

    return std::make_unique<LinearVerticalSliderPainterStrategy<VerticalTrack::none>>();
}

void SliderPainter::drawSlider (juce::Graphics& g, Slider& slider)
{
    makeSliderPainterStrategy (slider)->drawTrack (g, slider);
}

// A thumb without the property gets a radius of 0, which means square corners.
float SliderThumbPainter::getSliderThumbCornerRadius (SliderThumbComponent& thumb)
{
    return static_cast<float> (thumb.getProperties().getWithDefault ("cornerRadius", 0.0f));
}

void SliderThumbPainter::drawSliderThumb (juce::Graphics& g, SliderThumbComponent& thumb)
{
    const auto bounds = thumb.getLocalBounds().toFloat();
    const auto shape = makeRoundedRectangle (bounds, getSliderThumbCornerRadius (thumb), corners::all);

    // The gradient is radial, centred on the top-left corner and reaching its end colour at the
    // bottom-right one. A disabled thumb is flat and slightly see-through.
    if (thumb.isEnabled())
        g.setGradientFill ({ thumb.findColour (sliderThumbColourId, false), bounds.getTopLeft(), thumb.findColour (sliderThumbGradientEndColourId, false), bounds.getBottomRight(), true });
    else
        g.setColour (thumb.findColour (sliderThumbColourId, false).withAlpha (0.75f));

    g.fillPath (shape);
}
} // namespace orbisel
