#pragma once

#include "orbisel/widgets/LookAndFeelView.h"
#include "orbisel/widgets/ShadowShape.h"

namespace orbisel
{
/** A shadow drawn by a sibling component that follows its target: it joins the target's
    parent, keeps its place in the z-order next to the target, and is shown only while the
    target is visible and a shape is set. Its owner never adds it to a parent. Invisible to
    assistive technology and to the mouse; painted into a cached image. */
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

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    void componentChildrenChanged (juce::Component&) override;
    void followParent (juce::Component* newParent);

    juce::Component::SafePointer<juce::Component> target;
    // The shared parent, heard for reorders that the target is not told about
    // (toFront without focus, toBehind, child insertions).
    juce::Component::SafePointer<juce::Component> followedParent;
    juce::DropShadow shadow;
    juce::Path shape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShadowComponent)
};

/** A shadow over the target's face, lying directly in front of it. */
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

/** A drop shadow behind the target, extending beyond it by the shadow's radius. */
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
