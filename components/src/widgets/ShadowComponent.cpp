#include "orbisel/widgets/ShadowComponent.h"
#include "orbisel/widgets/Occlusion.h"

namespace orbisel
{
namespace
{
    std::uint64_t nextCreationOrder()
    {
        static std::uint64_t counter = 0;
        return ++counter;
    }

    /** The framework's image buffering, except that only the part of the image inside the
        clip is composited. A shadow is large (a panel's lies behind the whole panel) and is
        drawn again wherever anything in front of it repaints, such as a level meter's bar a
        few pixels at a time; the framework's own cache clips its whole image against the
        repainted region every time. Rendered again only where it was invalidated. */
    class ShadowImageCache : public juce::CachedComponentImage
    {
    public:
        explicit ShadowImageCache (juce::Component& shadowToCache)
            : owner (shadowToCache)
        {
        }

        void paint (juce::Graphics& g) override
        {
            const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
            const auto bounds = owner.getLocalBounds();
            const auto imageBounds = bounds * scale;

            if (image.isNull() || image.getBounds() != imageBounds || scale != imageScale)
            {
                image = juce::Image (juce::Image::ARGB, juce::jmax (1, imageBounds.getWidth()), juce::jmax (1, imageBounds.getHeight()), true);
                imageScale = scale;
                validArea.clear();
            }

            if (! validArea.containsRectangle (bounds))
            {
                juce::Graphics imageGraphics (image);
                auto& context = imageGraphics.getInternalContext();
                context.addTransform (juce::AffineTransform::scale (scale));

                for (const auto& valid : validArea)
                    context.excludeClipRectangle (valid);

                context.setFill (juce::Colours::transparentBlack);
                context.fillRect (bounds, true);
                context.setFill (juce::Colours::black);
                owner.paintEntireComponent (imageGraphics, true);
            }

            validArea = bounds;

            const auto visible = g.getClipBounds().getIntersection (bounds);

            if (visible.isEmpty() || isHiddenByOpaqueComponentsInFront (owner, g))
                return;

            g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));

            if (scale == 1.0f)
            {
                g.drawImage (image, visible.getX(), visible.getY(), visible.getWidth(), visible.getHeight(), visible.getX(), visible.getY(), visible.getWidth(), visible.getHeight());
                return;
            }

            g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
        }

        bool invalidateAll() override
        {
            validArea.clear();
            return true;
        }

        bool invalidate (const juce::Rectangle<int>& area) override
        {
            validArea.subtract (area);
            return true;
        }

        void releaseResources() override
        {
            image = {};
        }

    private:
        juce::Component& owner;
        juce::Image image;
        float imageScale = 1.0f;
        juce::RectangleList<int> validArea;
    };
} // namespace

ShadowComponent::ShadowComponent (juce::Component& targetToFollow)
    : creationOrder (nextCreationOrder())
    , target (&targetToFollow)
{
    targetToFollow.addComponentListener (this);
    setAccessible (false);
    setCachedComponentImage (new ShadowImageCache (*this));
    setInterceptsMouseClicks (false, false);
}

ShadowComponent::~ShadowComponent()
{
    followParent (nullptr);

    if (target != nullptr)
        target->removeComponentListener (this);
}

void ShadowComponent::setShadow (const juce::DropShadow& newShadow)
{
    shadow = newShadow;
}

const juce::DropShadow& ShadowComponent::getShadow() const
{
    return shadow;
}

void ShadowComponent::setShape (const juce::Path& newShape)
{
    shape = newShape;
}

const juce::Path& ShadowComponent::getShape() const
{
    return shape;
}

void ShadowComponent::applyShadowShape (const ShadowShape& shadowShape)
{
    setShadow (shadowShape.shadow);
    setShape (shadowShape.shape);
    shapeChanged();
    updateVisibility();
    repaint();
}

juce::Component* ShadowComponent::getTarget() const
{
    return target.getComponent();
}

void ShadowComponent::updateVisibility()
{
    setVisible (target != nullptr && target->isVisible() && ! shape.isEmpty());
}

void ShadowComponent::updateParent()
{
    followParent (nullptr);

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    if (target == nullptr)
        return;

    if (auto* targetParent = target->getParentComponent())
    {
        targetParent->addChildComponent (this);
        // A shadow that joins late must not sit where its target was long ago.
        updateBounds();
        updateZOrder();
        followParent (targetParent);
    }
}

void ShadowComponent::followParent (juce::Component* newParent)
{
    if (followedParent != nullptr)
        followedParent->removeComponentListener (this);

    followedParent = newParent;

    if (newParent != nullptr)
        newParent->addComponentListener (this);
}

void ShadowComponent::componentChildrenChanged (juce::Component& component)
{
    if (&component == followedParent.getComponent() && isBesideTarget())
        updateZOrder();
}

void ShadowComponent::shapeChanged()
{
}

bool ShadowComponent::isBesideTarget() const
{
    return target != nullptr && getParentComponent() != nullptr && getParentComponent() == target->getParentComponent();
}

// The shared parent is heard too; of its news only the reorders matter.
void ShadowComponent::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (&component == target.getComponent())
        updateBounds();
}

void ShadowComponent::componentBroughtToFront (juce::Component& component)
{
    if (&component == target.getComponent())
        updateZOrder();
}

void ShadowComponent::componentVisibilityChanged (juce::Component& component)
{
    if (&component == target.getComponent())
        updateVisibility();
}

void ShadowComponent::componentParentHierarchyChanged (juce::Component& component)
{
    if (&component == target.getComponent())
        updateParent();
}

InnerShadowComponent::InnerShadowComponent (juce::Component& targetToFollow)
    : ShadowComponent (targetToFollow)
{
    // A rendering cached before the look and feel was found must not stay blank.
    view.onLookAndFeelChanged = [this] { repaint(); };
}

InnerShadowComponent::~InnerShadowComponent() = default;

void InnerShadowComponent::paint (juce::Graphics& g)
{
    if (auto* methods = view.getMethods())
        methods->drawInnerShadow (g, { getShadow(), getShape() });
}

void InnerShadowComponent::updateBounds()
{
    if (auto* target = getTarget())
        setBounds (target->getBounds());
}

// Each move is a single reorder that leaves this shadow in its place, and a shadow that is in
// its place does not move: the parent's listeners (the other shadows among them) never see a
// half-done move, so shadows of one target settle instead of displacing each other for ever.
void InnerShadowComponent::updateZOrder()
{
    if (! isBesideTarget())
        return;

    auto* parent = getParentComponent();
    juce::Component* anchor = findNeighbourOfKind<InnerShadowComponent> (true);

    if (anchor == nullptr)
        anchor = getTarget();

    const auto anchorIndex = parent->getIndexOfChildComponent (anchor);

    if (parent->getIndexOfChildComponent (this) == anchorIndex + 1)
        return;

    if (auto* above = parent->getChildComponent (anchorIndex + 1))
    {
        toBehind (above);
        return;
    }

    toFront (false);

    // Only an always-on-top anchor stays above a shadow brought to the front.
    if (parent->getIndexOfChildComponent (this) != parent->getIndexOfChildComponent (anchor) + 1)
    {
        toBehind (anchor);
        anchor->toBehind (this);
    }
}

OuterShadowComponent::OuterShadowComponent (juce::Component& targetToFollow)
    : ShadowComponent (targetToFollow)
{
    view.onLookAndFeelChanged = [this] { repaint(); };
}

OuterShadowComponent::~OuterShadowComponent() = default;

void OuterShadowComponent::paint (juce::Graphics& g)
{
    if (auto* methods = view.getMethods())
        methods->drawOuterShadow (g, getShape(), getShadow(), getShadow().radius);
}

void OuterShadowComponent::updateBounds()
{
    auto* target = getTarget();

    if (target == nullptr)
        return;

    const auto& shadow = getShadow();
    const auto bounds = target->getBounds();

    setBounds (bounds.getX() + shadow.offset.x - shadow.radius,
               bounds.getY() + shadow.offset.y - shadow.radius,
               juce::jmax (0, bounds.getWidth() + 2 * shadow.radius),
               juce::jmax (0, bounds.getHeight() + 2 * shadow.radius));
}

void OuterShadowComponent::updateZOrder()
{
    if (! isBesideTarget())
        return;

    juce::Component* anchor = findNeighbourOfKind<OuterShadowComponent> (false);

    // Does nothing when this shadow lies directly behind its anchor already.
    toBehind (anchor != nullptr ? anchor : getTarget());
}

void OuterShadowComponent::shapeChanged()
{
    updateBounds();
}
} // namespace orbisel
