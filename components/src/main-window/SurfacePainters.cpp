/*
 * Supplies fixed measures for layout code and paints the window's surfaces, progress bars, shadows
 * and icons. The painters keep nothing between calls: colours come from the component being drawn
 * or from the shadow passed in, and most shapes come from the shared rounded-rectangle helper.
 * Apart from the icon colour, lookups do not inherit from parent components, so a colour set on a
 * parent has no effect on them.
 */
#include "orbisel/main-window/Painters.h"
#include "orbisel/main-window/Theme.h"

#include <kestrane/lookandfeel/LookAndFeel.h>

#include <cmath>

namespace orbisel
{
//==============================================================================
// Measures.

int AutoGainInProgressLookAndFeel::getAutoGainFirstInt()
{
    return 11;
}

int AutoGainInProgressLookAndFeel::getAutoGainSecondInt()
{
    return 6;
}

juce::BorderSize<int> AutoGainInProgressLookAndFeel::getAutoGainFirstBorder()
{
    // BorderSize takes top, left, bottom, right, so this is 11 at the bottom and 3 on the right.
    return { 0, 0, 11, 3 };
}

juce::BorderSize<int> AutoGainInProgressLookAndFeel::getAutoGainSecondBorder()
{
    return { 3, 3, 5, 3 };
}

int AutoGainInProgressLookAndFeel::getAutoGainThirdInt()
{
    return 30;
}

float MainWindowLookAndFeel::getLogoHeight()
{
    // MainWindowFooter gives its logo this height and centres it in the footer.
    return 20.0f;
}

juce::BorderSize<int> MixerLookAndFeel::getChannelStripInsets()
{
    return { 0, 0, 10, 0 };
}

juce::FlexItem::Margin SettingsLookAndFeel::getCheckBoxMargin()
{
    // FlexItem margins run top, right, bottom, left, unlike BorderSize; the 5 is below the box.
    return { 0.0f, 0.0f, 5.0f, 0.0f };
}

int SettingsLookAndFeel::getCheckBoxTickSize()
{
    return 20;
}

juce::FlexItem::Margin SettingsLookAndFeel::getLinkMargin()
{
    return { 0.0f, 0.0f, 5.0f, 0.0f };
}

juce::BorderSize<int> ShadowLookAndFeel::getShadowContainerInsets()
{
    // Reserves 6 pixels at the bottom and on the right, and none on the other two sides.
    return { 0, 0, 6, 6 };
}

int TabbedComponentLookAndFeel::getTabBarDepth()
{
    return 40;
}

int TabbedComponentLookAndFeel::getTabOutlineThickness()
{
    return 40;
}

//==============================================================================
// Surfaces.

void MainWindowLookAndFeel::drawWindowBackground (juce::Graphics& g, juce::Component& background, const juce::Image& texture)
{
    g.setColour (background.findColour (windowBackgroundColourId, false));
    // The plain colour goes down first: it shows through transparent parts of the texture and is
    // all there is when the image is not valid.
    g.fillRect (background.getLocalBounds());

    // Tiled from the top-left corner.
    if (texture.isValid())
    {
        g.setTiledImageFill (texture, 0, 0, 1.0f);
        g.fillAll();
    }
}

void LightboxLookAndFeel::drawLightbox (juce::Graphics& g, Lightbox& lightbox)
{
    g.fillAll (lightbox.findColour (lightboxColourId, false));
}

void PanelLookAndFeel::drawPanel (juce::Graphics& g, PanelComponent& panel)
{
    g.setGradientFill (makeBackgroundGradient (panel));
    g.fillPath (makeRoundedRectangle (panel.getLocalBounds(), 6.0f, corners::all));
}

// Paints the window's plain colour over whatever lies behind, so the area looks cut out. The
// background texture is not repeated here.
void SurfaceCutoutPainter::drawSurfaceCutout (juce::Graphics& g, SurfaceCutout& cutout)
{
    g.setColour (cutout.findColour (windowBackgroundColourId, false));
    g.fillPath (makeRoundedRectangle (cutout.getLocalBounds(), cutout.getCornerRadius(), corners::all));
}

void SeparatorPainter::drawSeparator (juce::Graphics& g, Separator& separator)
{
    const auto bounds = separator.getLocalBounds().toFloat();
    const auto x = bounds.getX() + bounds.getWidth() * 0.5f;
    g.setColour (separator.findColour (separatorColourId, false));
    g.drawLine (x, bounds.getY(), x, bounds.getBottom(), 1.5f);
}

//==============================================================================
// Progress bars.

ShadowShape ProgressBarLookAndFeel::getProgressBarShadowShape (ProgressBar& bar)
{
    return makeShadowShape (bar);
}

void ProgressBarLookAndFeel::drawProgressBarBackground (juce::Graphics& g, ProgressBar& bar)
{
    g.setColour (bar.findColour (kestrane::LookAndFeel::progressBarBackgroundColourId, false));
    g.fillPath (makeRoundedRectangle (bar.getLocalBounds(), 6.0f, corners::all));
}

void ProgressBarLookAndFeel::drawProgressBarForeground (juce::Graphics& g, ProgressBar& bar)
{
    const auto bounds = bar.getLocalBounds();
    const auto progress = bar.getProgress();

    // NaN would pass through the limit below, and converting it to int is undefined.
    if (std::isnan (progress))
        return;

    // Leaves a rim of 2 pixels of the background visible. The radius of 4 is the background's 6
    // less those 2, so the curves run parallel.
    g.reduceClipRegion (makeRoundedRectangle (bounds.reduced (2).toFloat(), 4.0f, corners::all));

    // What is left, not what is done: the countdown empties the bar. A progress below 0
    // fills it all (the clip holds it in the bar).
    const auto left = juce::jlimit (0.0, static_cast<double> (bounds.getWidth()) * 2.0, std::floor ((1.0 - static_cast<double> (progress)) * bounds.getWidth()));
    g.setColour (bar.findColour (kestrane::LookAndFeel::progressBarForegroundColourId, false));
    // In a bar 200 wide, a progress of 0.25 fills 150 from the left and a progress of 1 fills
    // nothing. A progress of -1 gives 400, the upper limit, which keeps the conversion to int
    // within range.
    g.fillRect (bounds.withWidth (static_cast<int> (left)));
}

//==============================================================================
// Shadows.

void ShadowLookAndFeel::drawInnerShadow (juce::Graphics& g, const ShadowShape& shadowShape)
{
    auto path = shadowShape.shape;
    // Clips to the plain shape before the frame is added, so the shadow lands inside the shape and
    // nowhere else.
    g.reduceClipRegion (path);

    // A frame round the shape casts the shadow inwards across the shape's edge.
    const auto b = path.getBounds();
    const auto r = static_cast<float> (shadowShape.shadow.radius);
    path.addRectangle (b.getX() - r, b.getY() - r, juce::jmax (0.0f, b.getWidth() + 2.0f * r), juce::jmax (0.0f, b.getHeight() + 2.0f * r));
    // With the even-odd rule the shape becomes a hole in the rectangle. A shape of 100 by 40 and a
    // radius of 5 give a frame of 110 by 50 around that hole.
    path.setUsingNonZeroWinding (false);
    shadowShape.shadow.drawForPath (g, path);
}

void ShadowLookAndFeel::drawOuterShadow (juce::Graphics& g, const juce::Path& shape, const juce::DropShadow& shadow, int inset)
{
    // The component reaches `inset` beyond its target on every side; the shadow's own offset
    // is already in the component's position.
    g.setOrigin (inset, inset);
    // Takes just the colour from the given shadow. The radius is the inset, so the blur has
    // exactly the room the component reserves around its target.
    juce::DropShadow (shadow.colour, inset, {}).drawForPath (g, shape);
}

//==============================================================================
// Icons.

std::unique_ptr<juce::Drawable> IconLookAndFeel::createIconDrawable (const juce::XmlElement& svg, IconComponent& icon)
{
    // The colour, which may come from a parent, is fixed in the drawable when it is made; showing
    // another colour takes a new drawable.
    return createRecolouredDrawable (svg, icon.findColour (IconComponent::iconColourId, true));
}

void IconLookAndFeel::drawIcon (juce::Graphics& g, IconComponent& icon, juce::Drawable* drawable)
{
    // Without a drawable nothing is painted. Disabled icons are drawn at half opacity, so they
    // need no drawable of their own.
    if (drawable != nullptr)
        drawable->drawWithin (g, icon.getLocalBounds().toFloat(), icon.placement, icon.isEnabled() ? 1.0f : 0.5f);
}
} // namespace orbisel
