#include "orbisel/main-window/Painters.h"
#include "orbisel/main-window/Theme.h"

#include <cmath>

namespace orbisel
{
namespace
{
    constexpr int horizontal = 0;
    constexpr int vertical = 1;

    float gainFromDecibels (float decibels)
    {
        return decibels <= -128.0f ? 0.0f : std::pow (10.0f, decibels / 20.0f);
    }

    // The corners a bar rounds, so that the two bars of a pair read as one.
    int cornerMaskFor (int orientation, int channelPosition)
    {
        if (orientation == horizontal)
            return channelPosition == 1 ? (corners::topLeft | corners::topRight) : channelPosition == 2 ? (corners::bottomLeft | corners::bottomRight)
                                                                                                        : corners::all;

        return channelPosition == 1 ? (corners::topLeft | corners::bottomLeft) : channelPosition == 2 ? (corners::topRight | corners::bottomRight)
                                                                                                      : corners::all;
    }
} // namespace

float getLevelMeterProportion (float gain, const LevelMeter::Meter& meter)
{
    const auto& range = meter.getRange();
    // Silence, and anything that is not a positive gain, sits at the bottom of the scale.
    const auto decibels = gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), range.start) : range.start;
    return range.convertTo0to1 (range.snapToLegalValue (decibels));
}

std::vector<LevelMeterStop> makeLevelMeterStops (const LevelMeter::Meter& meter)
{
    const auto& range = meter.getRange();
    const auto green = meter.findColour (meterGreenColourId, false);
    const auto yellow = meter.findColour (meterYellowColourId, false);
    const auto at = [&meter] (float gain) { return static_cast<double> (getLevelMeterProportion (gain, meter)); };

    std::vector<LevelMeterStop> stops {
        { at (gainFromDecibels (range.start)), green },
        { at (std::pow (10.0f, -0.6f)), green },
        { at (std::pow (10.0f, -0.3f)), yellow },
        { at (gainFromDecibels (range.end)), yellow },
    };

    // Vertical bars grow upwards, gradients run downwards.
    if (meter.getOrientation() == vertical)
    {
        for (auto& stop : stops)
            stop.proportion = 1.0 - stop.proportion;

        std::reverse (stops.begin(), stops.end());
    }

    return stops;
}

juce::ColourGradient makeLevelMeterGradient (juce::Rectangle<float> bounds, const std::vector<LevelMeterStop>& stops, int orientation)
{
    juce::ColourGradient gradient;
    gradient.isRadial = false;
    gradient.point1 = bounds.getTopLeft();
    gradient.point2 = orientation == horizontal ? bounds.getTopRight() : bounds.getBottomLeft();

    for (const auto& stop : stops)
        gradient.addColour (stop.proportion, stop.colour);

    return gradient;
}

void LevelMeterPainter::drawLevelMeter (juce::Graphics& g, LevelMeter::Meter& meter)
{
    const auto orientation = meter.getOrientation();

    if (orientation != horizontal && orientation != vertical)
        return;

    const auto bounds = meter.getLocalBounds();

    if (meter.isEnabled())
        g.setGradientFill (makeLevelMeterGradient (bounds.toFloat(), makeLevelMeterStops (meter), orientation));
    else
        g.setColour (meter.findColour (meterDisabledColourId, false));

    const auto p = static_cast<double> (getLevelMeterProportion (meter.getLevel().getGain(), meter));
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();

    // The level uncovers a bar whose colours stay where they are.
    if (orientation == horizontal)
    {
        g.reduceClipRegion (bounds.withWidth (juce::jmin (w, static_cast<int> (std::floor (w * p)))));
    }
    else
    {
        const auto k = juce::jmin (h, static_cast<int> (std::floor (h * p)));
        g.reduceClipRegion ({ bounds.getX(), bounds.getY() + h - k, w, k });
    }

    g.fillPath (makeRoundedRectangle (bounds, 6.0f, cornerMaskFor (orientation, meter.getChannelPosition())));
}

void ClipIndicatorPainter::drawClipIndicator (juce::Graphics& g, ClipIndicator& indicator)
{
    const auto bounds = indicator.getLocalBounds().toFloat();
    const auto isVertical = indicator.getOrientation() != horizontal;
    const auto edge = indicator.findColour (dropShadowColourId, false).withMultipliedAlpha (0.5f);
    const auto transparent = juce::Colours::transparentBlack;

    // A soft edge where the indicator meets the bars.
    if (isVertical)
    {
        const auto strip = juce::jmin (bounds.getHeight(), 4.0f);
        g.setGradientFill ({ transparent, 0.0f, bounds.getBottom() - strip, edge, 0.0f, bounds.getBottom(), false });
    }
    else
    {
        g.setGradientFill ({ edge, bounds.getX(), 0.0f, transparent, bounds.getX() + 4.0f, 0.0f, false });
    }

    g.fillAll();

    if (! indicator.getToggleState())
        return;

    const auto lit = bounds.reduced (2.0f);
    const auto mask = isVertical ? (corners::topLeft | corners::topRight) : (corners::topRight | corners::bottomRight);
    g.setColour (indicator.findColour (clipIndicatorColourId, false));
    g.fillPath (makeRoundedRectangle (lit, 6.0f, mask));
}
} // namespace orbisel
