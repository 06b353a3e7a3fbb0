/*
 * Turns meter levels into positions on a decibel scale and paints level bars and clip indicators.
 * The colour stops go through the same conversion as the levels, so a colour marks the same level
 * whatever the bar's length. Each bar is rendered fully lit into an image, and drawing a level
 * means showing the part of that image inside the meter's lit area. The images sit in a short list
 * ordered by last use, keyed by the attributes that affect their pixels.
 */
#include "orbisel/main-window/Painters.h"
#include "orbisel/main-window/Theme.h"

#include <algorithm>
#include <cmath>

namespace orbisel
{
namespace
{
    // The inverse of 20 * log10 (gain): -6 dB gives about 0.501. From -128 dB down the result is
    // exactly 0, which getLevelMeterProportion treats as silence.
    float gainFromDecibels (float decibels)
    {
        return decibels <= -128.0f ? 0.0f : std::pow (10.0f, decibels / 20.0f);
    }

    // The corners a bar rounds, so that the two bars of a pair read as one.
    int cornerMaskFor (MeterOrientation orientation, int channelPosition)
    {
        // Position 1 is the upper bar of a horizontal pair or the left bar of a vertical one, and
        // position 2 is its partner. Other positions stand alone and round all their corners.
        if (orientation == MeterOrientation::horizontal)
            return channelPosition == 1 ? (corners::topLeft | corners::topRight) : channelPosition == 2 ? (corners::bottomLeft | corners::bottomRight)
                                                                                                        : corners::all;

        return channelPosition == 1 ? (corners::topLeft | corners::bottomLeft) : channelPosition == 2 ? (corners::topRight | corners::bottomRight)
                                                                                                      : corners::all;
    }
} // namespace

// On an unskewed range from -60 to 0 dB without steps, a gain of 0.5 is about -6 dB and gives 0.9.
// The test for a positive gain also catches NaN, which would otherwise pass through the logarithm.
float getLevelMeterProportion (float gain, const LevelMeter::Meter& meter)
{
    const auto& range = meter.getRange();
    // Silence, and anything that is not a positive gain, sits at the bottom of the scale.
    const auto decibels = gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), range.start) : range.start;
    // Snapping also clamps at the top, so a gain above the end of the range gives 1.
    return range.convertTo0to1 (range.snapToLegalValue (decibels));
}

std::vector<LevelMeterStop> makeLevelMeterStops (const LevelMeter::Meter& meter)
{
    const auto& range = meter.getRange();
    const auto green = meter.findColour (meterGreenColourId, false);
    const auto yellow = meter.findColour (meterYellowColourId, false);
    const auto at = [&meter] (float gain) { return static_cast<double> (getLevelMeterProportion (gain, meter)); };

    // The two middle gains are about 0.25 and 0.5, or -12 and -6 dB. Pairs of equal colours keep
    // the ends solid, and the blend from green to yellow lies between those levels. On a -60 to 0
    // range the proportions are 0, 0.8, 0.9 and 1.
    std::vector<LevelMeterStop> stops {
        { at (gainFromDecibels (range.start)), green },
        { at (std::pow (10.0f, -0.6f)), green },
        { at (std::pow (10.0f, -0.3f)), yellow },
        { at (gainFromDecibels (range.end)), yellow },
    };

    // Vertical bars grow upwards, gradients run downwards.
    if (meter.getOrientation() == MeterOrientation::vertical)
    {
        for (auto& stop : stops)
            stop.proportion = 1.0 - stop.proportion;

        // Flipping turns 0, 0.8, 0.9, 1 into 1, 0.2, 0.1, 0; reversing restores rising order, now
        // with yellow first, at the top.
        std::reverse (stops.begin(), stops.end());
    }

    return stops;
}

juce::ColourGradient makeLevelMeterGradient (juce::Rectangle<float> bounds, const std::vector<LevelMeterStop>& stops, MeterOrientation orientation)
{
    juce::ColourGradient gradient;
    gradient.isRadial = false;
    // The line runs from left to right or from top to bottom, matching the direction in which
    // makeLevelMeterStops orders its stops.
    gradient.point1 = bounds.getTopLeft();
    gradient.point2 = orientation == MeterOrientation::horizontal ? bounds.getTopRight() : bounds.getBottomLeft();

    for (const auto& stop : stops)
        gradient.addColour (stop.proportion, stop.colour);

    return gradient;
}

void LevelMeterPainter::drawLevelMeter (juce::Graphics& g, LevelMeter::Meter& meter)
{
    // The level uncovers a bar whose colours stay where they are. The meter works out how far
    // (the level's proportion of the length, truncated to whole pixels) when the level arrives,
    // and repaints only what that changes.
    if (meter.getWidth() < 1 || meter.getHeight() < 1 || ! g.reduceClipRegion (meter.getLitArea()))
        return;

    // The image is made in physical pixels so that it need not be stretched: at a scale of 1.5, a
    // bar of 10 by 200 becomes 15 by 300.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    drawImageInsideClip (g, getBarImage (meter, scale), scale);
}

// Finds or renders the bar for this meter's size, shape, scale and colours. The returned reference
// points at the front of the list and holds until the next call, which may reorder the list or add
// to it.
const juce::Image& LevelMeterPainter::getBarImage (LevelMeter::Meter& meter, float scale)
{
    Bar wanted;
    wanted.width = meter.getWidth();
    wanted.height = meter.getHeight();
    wanted.orientation = meter.getOrientation();
    wanted.channelPosition = meter.getChannelPosition();
    wanted.scale = scale;
    wanted.enabled = meter.isEnabled();

    // Fills in just the colours this state uses. The others stay at their defaults on both sides
    // of the comparison, so they never prevent a match.
    if (wanted.enabled)
        wanted.stops = makeLevelMeterStops (meter);
    else
        wanted.disabledColour = meter.findColour (meterDisabledColourId, false);

    // Exact floating-point comparison is enough here: the same inputs give the same values, and a
    // tiny difference costs one more rendering, not a wrong image.
    const auto matches = [&wanted] (const Bar& bar) {
        return bar.width == wanted.width && bar.height == wanted.height && bar.orientation == wanted.orientation
               && bar.channelPosition == wanted.channelPosition && bar.scale == wanted.scale && bar.enabled == wanted.enabled
               && bar.disabledColour == wanted.disabledColour
               && std::equal (bar.stops.begin(), bar.stops.end(), wanted.stops.begin(), wanted.stops.end(), [] (const LevelMeterStop& a, const LevelMeterStop& b) {
                      return a.proportion == b.proportion && a.colour == b.colour;
                  });
    };

    auto found = std::find_if (bars.begin(), bars.end(), matches);

    if (found == bars.end())
    {
        const auto bounds = meter.getLocalBounds();
        wanted.image = juce::Image (juce::Image::ARGB,
                                    juce::roundToInt (static_cast<float> (wanted.width) * scale),
                                    juce::roundToInt (static_cast<float> (wanted.height) * scale),
                                    true);
        juce::Graphics g (wanted.image);
        // From here on the drawing uses the meter's own coordinates, with bounds and corner radius
        // unscaled.
        g.addTransform (juce::AffineTransform::scale (scale));

        if (wanted.enabled)
            g.setGradientFill (makeLevelMeterGradient (bounds.toFloat(), wanted.stops, wanted.orientation));
        else
            g.setColour (wanted.disabledColour);

        g.fillPath (makeRoundedRectangle (bounds, 6.0f, cornerMaskFor (wanted.orientation, wanted.channelPosition)));

        // A window shows a few sizes of bar in one look; a look change makes new ones.
        constexpr size_t kept = 16;

        // The last entry is the one unused for longest, because hits and new images both go to the
        // front.
        if (bars.size() >= kept)
            bars.pop_back();

        bars.insert (bars.begin(), std::move (wanted));
        return bars.front().image;
    }

    // Moves the hit to the front and keeps the rest in order: with A, B, C in the list, a hit on C
    // gives C, A, B.
    std::rotate (bars.begin(), found, found + 1);
    return bars.front().image;
}

void ClipIndicatorPainter::drawClipIndicator (juce::Graphics& g, ClipIndicator& indicator)
{
    const auto bounds = indicator.getLocalBounds().toFloat();
    const auto isVertical = indicator.getOrientation() == MeterOrientation::vertical;
    const auto edge = indicator.findColour (dropShadowColourId, false).withMultipliedAlpha (0.5f);
    const auto transparent = juce::Colours::transparentBlack;

    // A soft edge where the indicator meets the bars.
    if (isVertical)
    {
        // An indicator lower than 4 pixels gets a strip of its own height, so the gradient does
        // not start above it.
        const auto strip = juce::jmin (bounds.getHeight(), 4.0f);
        g.setGradientFill ({ transparent, 0.0f, bounds.getBottom() - strip, edge, 0.0f, bounds.getBottom(), false });
    }
    else
    {
        g.setGradientFill ({ edge, bounds.getX(), 0.0f, transparent, bounds.getX() + 4.0f, 0.0f, false });
    }

    // Past its end points a gradient continues in its end colour, here transparent, so filling the
    // whole component tints just the strip.
    g.fillAll();

    if (! indicator.getToggleState())
        return;

    const auto lit = bounds.reduced (2.0f);
    // Rounds the end away from the bars, the top when vertical and the right when horizontal, and
    // leaves the side facing them square.
    const auto mask = isVertical ? (corners::topLeft | corners::topRight) : (corners::topRight | corners::bottomRight);
    g.setColour (indicator.findColour (clipIndicatorColourId, false));
    g.fillPath (makeRoundedRectangle (lit, 6.0f, mask));
}
} // namespace orbisel
