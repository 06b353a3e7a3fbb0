#pragma once

#include <orbisel/widgets/LookAndFeelView.h>

#include <kestrane/widgets/Canvas.h>

namespace orbisel
{
/** The overlay that lifts one component above the dimmed window. Hidden and empty, or visible
    with exactly one lifted component; while visible it takes the mouse, so what lies under it
    cannot be clicked. Message thread only. */
class Lightbox : public juce::Component
    , private juce::ComponentListener
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        /** Called by the background canvas; dims the whole lightbox. */
        virtual void drawLightbox (juce::Graphics&, Lightbox&) = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void lightboxContentAdded()
        {
        }
        virtual void lightboxContentRemoved()
        {
        }
    };

    /** Application colour id of the veil. */
    static constexpr int veilColourId = 8;

    Lightbox();
    ~Lightbox() override;

    /** Lifts `component` (taking it from its parent), shows the lightbox, tells the listeners. */
    void addComponent (juce::Component* component);

    /** Hides the lightbox, drops the lifted component, tells the listeners (a waiting target
        is lifted then). */
    void removeComponent();

    /** The lifted component, or null. */
    juce::Component* getLightboxedComponent() const;

    /** Adds once; listeners are told last added first. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void resized() override;

private:
    // A lifted component that is deleted (a device unplugged during automatic gain deletes its
    // panel) or taken elsewhere leaves as removeComponent would make it leave.
    void componentBeingDeleted (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void forgetLightboxed();

    kestrane::Canvas background;
    juce::Component::SafePointer<juce::Component> lightboxed;
    LookAndFeelView<LookAndFeelMethods> view { *this };
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lightbox)
};

/** Lifts its component into the window's lightbox and back, keeping it where it was on screen
    and following the moves its owner makes in its home parent's coordinates. A target that asks
    while the lightbox is busy waits and is lifted when the lightbox frees. */
class LightboxTarget : private juce::ComponentListener
    , private Lightbox::Listener
{
public:
    explicit LightboxTarget (juce::Component& target);
    ~LightboxTarget() override;

    void addToLightbox();
    void removeFromLightbox();
    void setLightboxed (bool shouldBeLightboxed);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void lightboxContentRemoved() override;

    /** The first lightbox below the target's top-level component, depth first in child order. */
    Lightbox* findLightbox() const;
    bool isInside (const Lightbox& lightbox) const;
    void reposition (const Lightbox& lightbox);
    void listenTo (Lightbox* lightbox);

    juce::Component::SafePointer<juce::Component> target;
    juce::Component::SafePointer<juce::Component> homeParent;
    juce::Point<int> savedPosition;
    bool repositioning = false;
    // The lightbox this target waits on, so that it can leave the queue when it goes.
    juce::Component::SafePointer<Lightbox> awaitedLightbox;

    JUCE_DECLARE_NON_COPYABLE (LightboxTarget)
};
} // namespace orbisel
