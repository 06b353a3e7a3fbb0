/*
 * Shows one or two level bars with a clip indicator that stays lit until it is cleared. Levels
 * enter through LevelMeter::setLevel, which feeds the channel's bar and asks the clip detector
 * whether to light the indicator. Each bar lets its level decay and repaints just the strip where
 * its lit edge moved. To make that cheap, a bar is opaque and keeps an image of the layers beneath
 * it, which it refreshes when a repaint has another cause. Orientation and channel layout decide
 * how the parts are arranged.
 */
#include "orbisel/widgets/LevelMeter.h"
#include "orbisel/widgets/Occlusion.h"

#include <orbisel/MeterFloor.h>

#include <algorithm>
#include <cmath>

namespace orbisel
{

void drawImageInsideClip (juce::Graphics& g, const juce::Image& image, float scale)
{
    // The clip is in logical units and the image in physical pixels. At scale 2, a clip of 30 by 5
    // at (10, 20) becomes 60 by 10 at (20, 40). Rounding outwards covers part pixels, and the
    // intersection keeps the area inside the image.
    const auto source = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());

    if (source.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    // The cut-out piece is moved back to its place in the image and then scaled down, so (20, 40)
    // at scale 2 lands on (10, 20) again.
    g.drawImageTransformed (image.getClippedImage (source),
                            juce::AffineTransform::translation (source.getPosition().toFloat()).scaled (1.0f / scale));
}

ClipIndicator::ClipIndicator()
    : juce::Button ({})
{
    // The indicator starts unlit, and an unlit indicator takes no clicks or focus.
    setEnabled (false);
    setTitle (TRANS ("Clip Indicator"));
    setTooltip (TRANS ("This channel was too loud. Click to dismiss all clip indicators."));
}

ClipIndicator::~ClipIndicator() = default;

void ClipIndicator::setOrientation (MeterOrientation newOrientation)
{
    orientation = newOrientation;
    repaint();
}

MeterOrientation ClipIndicator::getOrientation() const
{
    return orientation;
}

void ClipIndicator::paintButton (juce::Graphics& g, bool, bool)
{
    if (auto* methods = view.getMethods())
        methods->drawClipIndicator (g, *this);
}

void ClipIndicator::buttonStateChanged()
{
    // The framework calls this on a toggle change even without notification, so lighting the
    // indicator also makes it clickable.
    setEnabled (getToggleState());
}

//==============================================================================
LevelMeter::Meter::Meter()
    : range (meterFloorDecibels, 0.0f, 0.0f, 1.0f, false)
{
    level.setDecayTime (decayTimeMs);
    level.setRange (range);
    // The framework paints nothing behind an opaque component, so paint has to cover the whole
    // clip, which the backdrop does.
    setOpaque (true);
}

LevelMeter::Meter::~Meter() = default;

utils::Level LevelMeter::Meter::getLevel() const
{
    return level.getLevel();
}

const juce::NormalisableRange<float>& LevelMeter::Meter::getRange() const
{
    return range;
}

MeterOrientation LevelMeter::Meter::getOrientation() const
{
    return orientation;
}

int LevelMeter::Meter::getChannelPosition() const
{
    return channelPosition;
}

juce::Rectangle<int> LevelMeter::Meter::getLitArea() const
{
    return litArea;
}

void LevelMeter::Meter::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // A repaint the level did not ask for means something around the bar changed: a layer
    // beneath it may look different now.
    if (! backdropValid || scale != backdropScale || ! paintsOnlyWhatLevelsRequested (g))
        refreshBackdrop (scale);

    // Cleared after the check above has read it, so the next paint is judged by newer requests.
    levelRepaints.clear();

    drawImageInsideClip (g, backdrop, scale);

    if (auto* methods = view.getMethods())
        methods->drawLevelMeter (g, *this);
}

bool LevelMeter::Meter::paintsOnlyWhatLevelsRequested (juce::Graphics& g) const
{
    // What remains after removing the requested strips is area no level asked for. If a strip
    // covers y 40 to 50, a paint of just that strip returns true, and a paint of the whole bar
    // returns false. With no strips recorded, any visible paint returns false.
    juce::RectangleList<int> others (getLocalBounds());
    others.subtract (levelRepaints);

    for (const auto& area : others)
        if (g.clipRegionIntersects (area))
            return false;

    return true;
}

void LevelMeter::Meter::refreshBackdrop (float scale)
{
    // One image pixel for each physical pixel: a 10 by 100 bar at scale 1.5 gets 15 by 150. The
    // minimum of 1 keeps the image valid for an empty bar.
    const auto width = juce::jmax (1, juce::roundToInt (static_cast<float> (getWidth()) * scale));
    const auto height = juce::jmax (1, juce::roundToInt (static_cast<float> (getHeight()) * scale));

    // An image of the right size is reused, but emptied first, since translucent layers would
    // otherwise build up over the old ones.
    if (backdrop.getWidth() == width && backdrop.getHeight() == height)
        backdrop.clear (backdrop.getBounds());
    else
        backdrop = juce::Image (juce::Image::ARGB, width, height, true);

    {
        juce::Graphics g (backdrop);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintLayersBeneath (*this, g);
    }

    backdropScale = scale;
    backdropValid = true;
    ++backdropRefreshes;
}

void LevelMeter::Meter::invalidateBackdrop()
{
    backdropValid = false;
}

int LevelMeter::Meter::getBackdropRefreshCount() const noexcept
{
    return backdropRefreshes;
}

void LevelMeter::Meter::resized()
{
    // The lit area is in pixels and must be worked out again for the new size, or the next level
    // change would compare against an old edge.
    litArea = litAreaFor (getLevel());
    invalidateBackdrop();
}

void LevelMeter::Meter::moved()
{
    // At another place the bar lies over a different part of the layers beneath.
    invalidateBackdrop();
}

void LevelMeter::Meter::enablementChanged()
{
    invalidateBackdrop();
    repaint();
}

void LevelMeter::Meter::lookAndFeelChanged()
{
    invalidateBackdrop();
}

void LevelMeter::Meter::parentHierarchyChanged()
{
    invalidateBackdrop();
}

void LevelMeter::Meter::visibilityChanged()
{
    invalidateBackdrop();
}

juce::Rectangle<int> LevelMeter::Meter::litAreaFor (utils::Level shown) const
{
    // In double precision and truncated, so a bar never shows more than its level.
    const auto p = static_cast<double> (kestrane::levelToProportion (shown, range));
    const auto w = getWidth(), h = getHeight();

    if (orientation == MeterOrientation::horizontal)
        return { 0, 0, juce::jmin (w, static_cast<int> (std::floor (w * p))), h };

    // A vertical bar grows from the bottom. At a height of 200 and a proportion of 0.503, 100.6
    // becomes 100, so the lit area starts at y 100. The jmin holds levels above the range to the
    // full bar.
    const auto k = juce::jmin (h, static_cast<int> (std::floor (h * p)));
    return { 0, h - k, w, k };
}

// A level arrives on every tick of the owner's timer, but the bar changes only when its edge
// crosses a pixel, and then only between the old edge and the new one. The bar is opaque and
// paints the layers behind it from its backdrop, so nothing behind it is painted again.
void LevelMeter::Meter::updateLitArea()
{
    const auto newArea = litAreaFor (getLevel());

    if (newArea == litArea)
        return;

    const auto changed = newArea.getUnion (litArea);
    const auto kept = newArea.getIntersection (litArea);
    litArea = newArea;

    // Both areas start at the bar's base, so what changed is one strip beyond the shorter one.
    const auto strip = kept.isEmpty() ? changed : orientation == MeterOrientation::horizontal ? changed.withLeft (kept.getRight())
                                                                                              : changed.withBottom (kept.getY());
    // Recorded so that paint can tell this request from a repaint with another cause and keep its
    // backdrop.
    levelRepaints.add (strip);
    repaint (strip);
}

void LevelMeter::Meter::setLevel (utils::Level newLevel)
{
    // The shown level decays, so it may still be above newLevel. That is why updateLitArea asks
    // getLevel and does not use the argument.
    level.setLevel (newLevel);
    updateLitArea();
}

void LevelMeter::Meter::setOrientation (MeterOrientation newOrientation)
{
    orientation = newOrientation;
    litArea = litAreaFor (getLevel());
    // The whole bar is repainted without being recorded as a strip, so paint also refreshes the
    // backdrop.
    repaint();
}

void LevelMeter::Meter::setChannelPosition (int newPosition)
{
    if (channelPosition == newPosition)
        return;

    channelPosition = newPosition;
    repaint();
}

//==============================================================================
LevelMeter::LevelMeter()
    : clipDetector ([] (utils::Level level) { return level.getGain() > 0.0f && 20.0f * std::log10 (level.getGain()) >= 0.0f; })
{
    cutout.setCornerRadius (6.0f);
    addAndMakeVisible (cutout);

    clipIndicator.onClick = [this] {
        // A click does not clear the indicator by itself; the owner decides, and can call
        // clearClip on several meters.
        if (auto callback = onClipIndicatorClicked)
            callback();
    };
    addAndMakeVisible (clipIndicator);

    for (auto& meter : meters)
        addChildComponent (meter);

    // The bars were added hidden, and this call shows the first one.
    setChannelLayout (0);
    setOrientation (MeterOrientation::vertical);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::setLevel (int channel, utils::Level level)
{
    // A wrong channel from an owner's table must not reach past the two bars.
    if (! juce::isPositiveAndBelow (channel, static_cast<int> (meters.size())))
        return;

    meters[static_cast<size_t> (channel)].setLevel (level);

    // The indicator is switched on here but never off, so a short peak stays visible until
    // clearClip. With the default detector, a gain of 1.0 is 0 dB and lights it, while 0.5 is
    // about -6 dB and does not. An empty detector turns detection off.
    if (clipDetector && clipDetector (level))
        clipIndicator.setToggleState (true, juce::dontSendNotification);
}

void LevelMeter::clearClip()
{
    // Asked before the change, because switching off disables the indicator and a disabled
    // component gives up its focus.
    const auto hadFocus = clipIndicator.hasKeyboardFocus (false);
    clipIndicator.setToggleState (false, juce::dontSendNotification);

    if (hadFocus)
        moveKeyboardFocusToSibling (true);
}

void LevelMeter::setChannelLayout (int layout)
{
    channelLayout = layout;

    if (layout == 0)
    {
        meters[0].setChannelPosition (0);
    }
    else if (layout == 1)
    {
        meters[0].setChannelPosition (1);
        meters[1].setChannelPosition (2);
    }

    meters[0].setVisible (true);
    // Visibility must be settled before layOut, which gives the second bar a place just when it is
    // visible. A layout other than 0 or 1 shows one bar and keeps its channel position.
    meters[1].setVisible (layout == 1);
    layOut();
}

void LevelMeter::setOrientation (MeterOrientation newOrientation)
{
    orientation = newOrientation;

    for (auto& meter : meters)
        meter.setOrientation (newOrientation);

    clipIndicator.setOrientation (newOrientation);
    layOut();
}

void LevelMeter::setDecayClock (kestrane::DecayingLevel::Clock clock)
{
    for (auto& meter : meters)
        meter.level.setClock (clock);
}

void LevelMeter::setClipDetector (std::function<bool (utils::Level)> detector)
{
    clipDetector = std::move (detector);
}

bool LevelMeter::isStill() const
{
    // A hidden bar does not count, as it may hold an old level. The bars move when setLevel is
    // called, so an owner can use this to tell when decay has reached the floor.
    return std::all_of (meters.begin(), meters.end(), [] (const Meter& meter) {
        return ! meter.isVisible() || kestrane::levelToProportion (meter.getLevel(), meter.getRange()) <= 0.0f;
    });
}

juce::Rectangle<int> LevelMeter::getMeterArea() const
{
    // The result is in the parent's coordinates, unlike getLocalMeterArea.
    return getLocalMeterArea() + getPosition();
}

ClipIndicator& LevelMeter::getClipIndicator()
{
    return clipIndicator;
}

const LevelMeter::Meter& LevelMeter::getMeter (int channel) const
{
    // A channel out of range gives the nearest bar, so 5 returns the second and -1 the first.
    return meters[static_cast<size_t> (juce::jlimit (0, 1, channel))];
}

void LevelMeter::resized()
{
    layOut();
}

juce::Rectangle<int> LevelMeter::getLocalMeterArea() const
{
    const auto w = getWidth(), h = getHeight();

    if (orientation == MeterOrientation::horizontal)
        return { 0, 0, juce::jmax (w - horizontalClipIndicatorWidth, 0), h };

    return { 0, clipIndicatorDepth, w, juce::jmax (h - clipIndicatorDepth, 0) };
}

void LevelMeter::layOut()
{
    const auto w = getWidth(), h = getHeight();

    if (w < 1 || h < 1)
        return;

    cutout.setBounds (0, 0, w, h);
    const auto horizontal = orientation == MeterOrientation::horizontal;

    if (horizontal)
    {
        const auto m = juce::jmin (w, horizontalClipIndicatorWidth);
        clipIndicator.setBounds (w - m, 0, m, h);
    }
    else
    {
        clipIndicator.setBounds (0, 0, w, juce::jmin (h, clipIndicatorDepth));
    }

    const auto area = getLocalMeterArea();
    // This leaves room inside the frame, but none on the side towards the clip indicator. A
    // vertical meter 20 wide has 16 for its bars; two bars with a gap of 2 get 7 each.
    const auto gridArea = horizontal ? juce::Rectangle<int> (area.getX() + 2, area.getY() + 2, juce::jmax (0, area.getWidth() - 2), juce::jmax (0, area.getHeight() - 4))
                                     : juce::Rectangle<int> (area.getX() + 2, area.getY(), juce::jmax (0, area.getWidth() - 4), juce::jmax (0, area.getHeight() - 2));

    // Any layout but a lone bar keeps two tracks, as the pair does.
    const auto tracks = channelLayout == 0 ? 1 : 2;

    juce::Grid grid;
    grid.columnGap = juce::Grid::Px (2);
    grid.rowGap = juce::Grid::Px (2);

    using Track = juce::Grid::TrackInfo;

    // Bars stand side by side in a vertical meter and lie above each other in a horizontal one, so
    // the tracks become columns or rows.
    for (int i = 0; i < (horizontal ? 1 : tracks); ++i)
        grid.templateColumns.add (Track (juce::Grid::Fr (1)));

    for (int i = 0; i < (horizontal ? tracks : 1); ++i)
        grid.templateRows.add (Track (juce::Grid::Fr (1)));

    grid.items.add (juce::GridItem (meters[0]));

    if (meters[1].isVisible())
        grid.items.add (juce::GridItem (meters[1]));

    grid.performLayout (gridArea);
}
} // namespace orbisel
