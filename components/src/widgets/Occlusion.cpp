#include "orbisel/widgets/Occlusion.h"

#include <vector>

namespace orbisel
{
namespace
{
    // Set while layers are painted for a picture of what lies beneath a component: that
    // component is in front of them but is not in the picture. Message thread only.
    bool paintingBeneath = false;

    // Takes out of `uncovered` what the opaque parts of `c` cover; `parentOrigin` is where c's
    // parent's origin lies in uncovered's coordinates.
    void subtractOpaqueParts (const juce::Component& c, juce::RectangleList<int>& uncovered, juce::Point<int> parentOrigin)
    {
        if (! c.isVisible() || c.isTransformed())
            return;

        const auto bounds = c.getBounds() + parentOrigin;

        if (! uncovered.intersectsRectangle (bounds))
            return;

        // Seen through, or drawn through an effect: covers nothing for sure.
        if (c.getAlpha() < 1.0f || c.getComponentEffect() != nullptr)
            return;

        if (c.isOpaque())
        {
            uncovered.subtract (bounds);
            return;
        }

        for (auto* child : c.getChildren())
        {
            subtractOpaqueParts (*child, uncovered, bounds.getPosition());

            if (uncovered.isEmpty())
                return;
        }
    }

    void enterChild (juce::Graphics& g, const juce::Component& child)
    {
        if (child.isTransformed())
            g.addTransform (child.getTransform());

        g.setOrigin (child.getPosition());

        if (! child.isPaintingUnclipped())
            g.reduceClipRegion (child.getLocalBounds());
    }

    // Paints, in `g` (in path.front()'s coordinates), what the framework paints before
    // path.back() within path.front()'s surface.
    void paintBeneath (const std::vector<juce::Component*>& path, size_t depth, juce::Graphics& g)
    {
        auto& parent = *path[depth];
        auto& next = *path[depth + 1];

        {
            const juce::Graphics::ScopedSaveState state (g);
            parent.paint (g);
        }

        for (auto* child : parent.getChildren())
        {
            if (child == &next)
                break;

            if (! child->isVisible() || ! g.clipRegionIntersects (child->getBoundsInParent()))
                continue;

            const juce::Graphics::ScopedSaveState state (g);
            enterChild (g, *child);

            if (g.isClipEmpty())
                continue;

            if (auto* cached = child->getCachedComponentImage())
                cached->paint (g);
            else
                child->paintEntireComponent (g, false);
        }

        if (depth + 2 >= path.size())
            return;

        const juce::Graphics::ScopedSaveState state (g);
        enterChild (g, next);

        if (! g.isClipEmpty())
            paintBeneath (path, depth + 1, g);
    }
} // namespace

bool startsOwnSurface (const juce::Component& c)
{
    return c.getCachedComponentImage() != nullptr || c.getComponentEffect() != nullptr || c.getAlpha() < 1.0f;
}

bool isHiddenByOpaqueComponentsInFront (const juce::Component& component, juce::Graphics& g)
{
    if (paintingBeneath)
        return false;

    // The clip's bounds stand for the clip: what covers them covers it. Plain rectangle
    // arithmetic, as this runs for every layer under every repainted strip of a meter.
    juce::RectangleList<int> uncovered (g.getClipBounds());
    auto parentOrigin = -component.getPosition();
    const auto* child = &component;

    for (auto* parent = component.getParentComponent(); parent != nullptr && ! uncovered.isEmpty(); parent = parent->getParentComponent())
    {
        // Beyond a transform the offsets no longer add up; stay on the safe side.
        if (child->isTransformed())
            break;

        const auto& siblings = parent->getChildren();

        for (auto i = siblings.indexOf (const_cast<juce::Component*> (child)) + 1; i < siblings.size() && ! uncovered.isEmpty(); ++i)
            subtractOpaqueParts (*siblings.getUnchecked (i), uncovered, parentOrigin);

        // What lies in front of a surface is not painted on it.
        if (startsOwnSurface (*parent))
            break;

        parentOrigin -= parent->getPosition();
        child = parent;
    }

    return uncovered.isEmpty();
}

void paintLayersBeneath (juce::Component& target, juce::Graphics& g)
{
    std::vector<juce::Component*> path { &target };

    for (auto* c = target.getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        path.insert (path.begin(), c);

        if (startsOwnSurface (*c))
            break;
    }

    if (path.size() < 2)
        return;

    // From the target's coordinates to the surface's.
    auto toSurface = juce::AffineTransform();

    for (size_t i = path.size() - 1; i > 0; --i)
        toSurface = toSurface.followedBy (juce::AffineTransform::translation (path[i]->getPosition().toFloat()).followedBy (path[i]->getTransform()));

    const juce::Graphics::ScopedSaveState state (g);
    const juce::ScopedValueSetter<bool> beneath (paintingBeneath, true);
    g.addTransform (toSurface.inverted());
    paintBeneath (path, 0, g);
}
} // namespace orbisel
