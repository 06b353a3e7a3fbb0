#pragma once

#include <orbisel/widgets/LookAndFeelView.h>

#include <kestrane/widgets/Canvas.h>

namespace orbisel
{
/** The overlay that lifts one component above the dimmed window. Hidden and empty, or visible
    with exactly one lifted component; while visible it takes the mouse, so what lies under it
    cannot be clicked, and the keyboard: the focus stays in the lifted component (Tab goes round
    inside it, a component under the lightbox that takes the focus is refused it) and goes back
    where it was when the lightbox is hidden again. Message thread only. */
class Lightbox : public juce::Component
    , private juce::ComponentListener
    , private juce::FocusChangeListener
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
        is lifted then). The keyboard focus goes back, a message later, where it was before the
        lightbox showed: after the owners of the dropped component have laid it out again. */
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

    // Anything in the window that takes the focus while the lightbox shows gives it up again.
    void globalFocusChanged (juce::Component* focused) override;
    bool isInWindow (const juce::Component* component) const;
    void takeFocusInside (juce::Component* preferred);
    void hideKeepingFocus();
    void notifyRemoved();
    void returnFocusLater();

    kestrane::Canvas background;
    juce::Component::SafePointer<juce::Component> lightboxed;
    LookAndFeelView<LookAndFeelMethods> view { *this };
    juce::ListenerList<Listener> listeners;
    // Where the focus was when the lightbox showed; kept while targets take turns.
    juce::Component::SafePointer<juce::Component> focusToReturn;
    // While the listeners hear of a removal: whether the focus was in the lightbox before.
    bool handingOver = false;
    bool focusWasInside = false;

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
