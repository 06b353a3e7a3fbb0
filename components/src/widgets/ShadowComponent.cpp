#include "orbisel/widgets/ShadowComponent.h"

namespace orbisel
{
namespace
{
    std::uint64_t nextCreationOrder()
    {
        static std::uint64_t counter = 0;
        return ++counter;
    }
} // namespace

ShadowComponent::ShadowComponent (juce::Component& targetToFollow)
    : creationOrder (nextCreationOrder())
    , target (&targetToFollow)
{
    targetToFollow.addComponentListener (this);
    setAccessible (false);
    setBufferedToImage (true);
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
