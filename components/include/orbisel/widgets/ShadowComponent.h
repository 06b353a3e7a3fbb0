#pragma once

#include "orbisel/widgets/LookAndFeelView.h"
#include "orbisel/widgets/ShadowShape.h"

#include <cstdint>

namespace orbisel
{
/** A shadow drawn by a sibling component that follows its target: it joins the target's
    parent, keeps its place in the z-order next to the target, and is shown only while the
    target is visible and a shape is set. Its owner never adds it to a parent. Invisible to
    assistive technology and to the mouse; painted into a cached image.

    A target may have several shadows of one kind (a slider thumb has two outer ones): they
    line up next to it in the order they were made, the first made lowest, so none of them
    fights another for the place next to the target. */
class ShadowComponent : public juce::Component
    , private juce::ComponentListener
{
public:
    explicit ShadowComponent (juce::Component& target);
    ~ShadowComponent() override;

    void setShadow (const juce::DropShadow& newShadow);
    const juce::DropShadow& getShadow() const;

    void setShape (const juce::Path& newShape);
    const juce::Path& getShape() const;

    /** Sets shadow and shape, then updates placement and visibility and repaints. */
    void applyShadowShape (const ShadowShape& shadowShape);

    /** The target, or null once it has been deleted. */
    juce::Component* getTarget() const;

    virtual void updateVisibility();
    virtual void updateParent();
    virtual void updateBounds() = 0;
    virtual void updateZOrder() = 0;
    virtual void shapeChanged();

protected:
    /** True when this shadow and its target share a parent. */
    bool isBesideTarget() const;

    /** Among the shadows of this kind and target that share the target's parent, the nearest
        one made before this one (`madeBefore`) or after it; null when there is none. */
    template <typename Kind>
    Kind* findNeighbourOfKind (bool madeBefore) const
    {
        Kind* nearest = nullptr;

        if (auto* parent = getParentComponent())
        {
            for (auto* child : parent->getChildren())
            {
                auto* other = dynamic_cast<Kind*> (child);

                if (other == nullptr || other == this || other->getTarget() != getTarget())
                    continue;

                const auto isCandidate = madeBefore ? other->creationOrder < creationOrder : other->creationOrder > creationOrder;
                const auto isNearer = nearest == nullptr
                                      || (madeBefore ? other->creationOrder > nearest->creationOrder : other->creationOrder < nearest->creationOrder);

                if (isCandidate && isNearer)
                    nearest = other;
            }
        }

        return nearest;
    }

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    void componentChildrenChanged (juce::Component&) override;
    void followParent (juce::Component* newParent);

    // Ranks shadows of one target among themselves; message thread only.
    const std::uint64_t creationOrder;
    juce::Component::SafePointer<juce::Component> target;
    // The shared parent, heard for reorders that the target is not told about
    // (toFront without focus, toBehind, child insertions).
    juce::Component::SafePointer<juce::Component> followedParent;
    juce::DropShadow shadow;
    juce::Path shape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShadowComponent)
};

/** A shadow over the target's face, lying directly in front of it (or of the inner shadow of
    the same target made just before it). */
class InnerShadowComponent : public ShadowComponent
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawInnerShadow (juce::Graphics&, const ShadowShape&) = 0;
    };

    explicit InnerShadowComponent (juce::Component& target);
    ~InnerShadowComponent() override;

    void paint (juce::Graphics& g) override;

    void updateBounds() override;
    void updateZOrder() override;

private:
    LookAndFeelView<LookAndFeelMethods> view { *this };
};

/** A drop shadow behind the target, extending beyond it by the shadow's radius; it lies
    directly behind the target (or behind the outer shadow of the same target made just after it). */
class OuterShadowComponent : public ShadowComponent
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        /** `inset`: how far the component extends beyond its target on each side. */
        virtual void drawOuterShadow (juce::Graphics&, const juce::Path& shape, const juce::DropShadow&, int inset) = 0;
    };

    explicit OuterShadowComponent (juce::Component& target);
    ~OuterShadowComponent() override;

    void paint (juce::Graphics& g) override;

    void updateBounds() override;
    void updateZOrder() override;
    void shapeChanged() override;

private:
    LookAndFeelView<LookAndFeelMethods> view { *this };
};
} // namespace orbisel
