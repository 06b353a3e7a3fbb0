/*
 * Lifts one component at a time above the rest of its window, keeps the keyboard focus inside it
 * meanwhile and gives the focus back afterwards. LightboxTarget does the moving: it finds the
 * first Lightbox in its component's window, hands the component over, keeps it at the same place
 * on screen and later returns it to its home parent. If the lightbox is taken, the target
 * registers as a listener and tries again when the content is removed. Visibility marks the
 * lightbox as in use.
 */
#include "orbisel/base-components/Lightbox.h"
#include "orbisel/ComponentIds.h"

namespace orbisel
{
Lightbox::Lightbox()
{
    setComponentID (componentIds::lightbox);
    background.setPaintFunction ([this] (juce::Graphics& g) {
        if (auto* methods = view.getMethods())
            methods->drawLightbox (g, *this);
    });
    addAndMakeVisible (background);
    // Tab goes round inside the lifted component instead of on to the window under it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setVisible (false);
}

Lightbox::~Lightbox()
{
    // The desktop and the lifted component both hold plain pointers to this listener. The lifted
    // component may already be gone, in which case its safe pointer is null.
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (lightboxed != nullptr)
        lightboxed->removeComponentListener (this);
}

void Lightbox::addComponent (juce::Component* component)
{
    if (component == nullptr)
        return;

    const juce::Component::SafePointer<juce::Component> focused (getCurrentlyFocusedComponent());
    // Taken from a lightbox that just dropped the focus, the keyboard goes to the next in turn.
    const auto keyboardHere = isInWindow (focused) || (handingOver && focusWasInside);

    // Remembered only when lifting starts from a hidden lightbox. If A was lifted while a text
    // field had the focus and B takes over from A, the text field is still the one to get it back.
    if (! handingOver && ! isVisible())
        focusToReturn = isInWindow (focused) ? focused.getComponent() : nullptr;

    if (lightboxed != nullptr)
        lightboxed->removeComponentListener (this);

    // Leaving its parent with the focus would hand the focus to that parent's first control.
    const auto focusedInside = focused != nullptr && (focused == component || component->isParentOf (focused));

    if (focusedInside)
        component->giveAwayKeyboardFocus();

    lightboxed = component;
    addAndMakeVisible (component);
    component->addComponentListener (this);
    setVisible (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // The focus moves in only if it was in this window, so another window keeps its own. A control
    // that had it inside the component gets it again; otherwise the first suitable one does.
    if (keyboardHere)
        takeFocusInside (focusedInside ? focused.getComponent() : nullptr);

    listeners.call ([] (Listener& l) { l.lightboxContentAdded(); });
}

// The order matters. Hiding comes first, while the component is still a child and its focus can be
// noticed. The listener goes before the component is taken out, or the parent change would run
// forgetLightboxed() and notify a second time. The pointer is cleared before listeners hear of it,
// because a waiting target checks it to see whether the place is free.
void Lightbox::removeComponent()
{
    hideKeepingFocus();

    if (auto* component = lightboxed.getComponent())
    {
        component->removeComponentListener (this);
        removeChildComponent (component);
    }

    lightboxed = nullptr;
    notifyRemoved();
}

juce::Component* Lightbox::getLightboxedComponent() const
{
    return lightboxed.getComponent();
}

void Lightbox::addListener (Listener* listener)
{
    listeners.add (listener);
}

void Lightbox::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void Lightbox::resized()
{
    background.setBounds (getLocalBounds());
}

void Lightbox::componentBeingDeleted (juce::Component& component)
{
    // The component is still a child here; its own destructor takes it out right after.
    if (&component == lightboxed.getComponent())
        forgetLightboxed();
}

void Lightbox::componentParentHierarchyChanged (juce::Component& component)
{
    // Moving the lightbox itself to another parent also triggers this callback; the component's
    // own parent is unchanged then, and it stays lifted.
    if (&component == lightboxed.getComponent() && component.getParentComponent() != this)
        forgetLightboxed();
}

// Used when the component leaves by itself, so nothing is removed from the children here. The
// callers have checked that lightboxed is not null.
void Lightbox::forgetLightboxed()
{
    lightboxed->removeComponentListener (this);
    lightboxed = nullptr;
    hideKeepingFocus();
    notifyRemoved();
}

void Lightbox::hideKeepingFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // Noted before the focus is given away, since addComponent() reads it when a waiting target
    // takes over during the notification.
    focusWasInside = hasKeyboardFocus (true);

    // Hidden with the focus inside, it would hand the focus to the window's first control.
    if (focusWasInside)
        giveAwayKeyboardFocus();

    setVisible (false);
}

// A waiting target may lift its component from inside this call, and handingOver tells
// addComponent() so. The flag is back to false before the focus return is scheduled.
void Lightbox::notifyRemoved()
{
    {
        const juce::ScopedValueSetter<bool> turn (handingOver, true);
        listeners.call ([] (Listener& l) { l.lightboxContentRemoved(); });
    }

    returnFocusLater();
}

void Lightbox::returnFocusLater()
{
    // A message later: the dropped component's owners may first put it back and lay it out.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<Lightbox> (this)] {
        // Lifted again meanwhile: the focus goes back when that one goes.
        if (safeThis == nullptr || safeThis->isVisible())
            return;

        // Cleared as it is read, so one remembered component gets the focus back at most once. The
        // early return above leaves it in place for the next removal.
        auto* target = std::exchange (safeThis->focusToReturn, nullptr).getComponent();

        if (target == nullptr || ! target->isShowing())
            return;

        // Never taken back from another window, nor asked of the system for a window without it.
        auto* peer = target->getPeer();
        auto* focused = getCurrentlyFocusedComponent();

        if (peer != nullptr && peer->isFocused() && (focused == nullptr || safeThis->isInWindow (focused)))
            target->grabKeyboardFocus();
    });
}

void Lightbox::globalFocusChanged (juce::Component* focused)
{
    // Pulls the focus back when it lands elsewhere in this window. A null focus and other windows
    // are left alone, and the call caused by grabbing the focus inside ends at isParentOf().
    if (isVisible() && focused != nullptr && ! isParentOf (focused) && isInWindow (focused))
        takeFocusInside (nullptr);
}

bool Lightbox::isInWindow (const juce::Component* component) const
{
    auto* window = getTopLevelComponent();
    return component != nullptr && (component == window || window->isParentOf (component));
}

// Tries the preferred control, then the lifted component itself, then the first focusable control
// within it.
void Lightbox::takeFocusInside (juce::Component* preferred)
{
    const auto takesFocus = [] (juce::Component* c) { return c != nullptr && c->getWantsKeyboardFocus() && c->isEnabled() && c->isShowing(); };

    if (takesFocus (preferred) && isParentOf (preferred))
    {
        preferred->grabKeyboardFocus();
        return;
    }

    if (auto* lifted = lightboxed.getComponent())
    {
        auto* first = takesFocus (lifted) ? lifted : lifted->createKeyboardFocusTraverser()->getDefaultComponent (lifted);

        if (first != nullptr)
        {
            first->grabKeyboardFocus();
            return;
        }
    }

    // Nothing lifted takes the keyboard: better nowhere than under the lightbox.
    if (auto* focused = getCurrentlyFocusedComponent(); isInWindow (focused) && ! isParentOf (focused))
        focused->giveAwayKeyboardFocus();
}

//==============================================================================
namespace
{
    // Searches depth first in child order: a lightbox nested in the first child is found before
    // one that is itself the second child.
    Lightbox* findFirstLightbox (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* lightbox = dynamic_cast<Lightbox*> (child))
                return lightbox;

            if (auto* found = findFirstLightbox (*child))
                return found;
        }

        return nullptr;
    }

    // False for null as well, so callers that go on to use the parent need their own null check.
    bool isLightbox (const juce::Component* component)
    {
        return dynamic_cast<const Lightbox*> (component) != nullptr;
    }
} // namespace

LightboxTarget::LightboxTarget (juce::Component& targetToLift)
    : target (&targetToLift)
    , savedPosition (targetToLift.getPosition())
{
    // A component already in a lightbox gets no home here, as the lightbox is not where it should
    // return to.
    if (auto* parent = targetToLift.getParentComponent(); ! isLightbox (parent))
        homeParent = parent;

    targetToLift.addComponentListener (this);
}

LightboxTarget::~LightboxTarget()
{
    // Undoes the listening and nothing else: a component still lifted stays in the lightbox.
    listenTo (nullptr);

    if (target != nullptr)
        target->removeComponentListener (this);
}

void LightboxTarget::addToLightbox()
{
    if (target == nullptr)
        return;

    // Covers a component that had no parent when this object was built.
    if (auto* parent = target->getParentComponent(); homeParent == nullptr && parent != nullptr && ! isLightbox (parent))
        homeParent = parent;

    auto* lightbox = findLightbox();

    if (lightbox == nullptr)
        return;

    if (auto* lifted = lightbox->getLightboxedComponent())
    {
        // Waiting on itself would lift it again whenever anything removed it.
        if (lifted != target.getComponent())
            listenTo (lightbox);

        return;
    }

    // Position follows the move, since it is worked out in the lightbox's coordinates. The parent
    // change leaves homeParent alone because the new parent is a lightbox.
    lightbox->addComponent (target.getComponent());
    reposition (*lightbox);
    listenTo (nullptr);
}

void LightboxTarget::removeFromLightbox()
{
    if (target == nullptr)
        return;

    auto* lightbox = findLightbox();

    if (lightbox == nullptr)
        return;

    // Ends the waiting even if the component was never lifted; otherwise it would still be lifted
    // when the place became free.
    listenTo (nullptr);

    // The lightbox may hold another target's component, which must not be thrown out.
    if (! isInside (*lightbox))
        return;

    lightbox->removeComponent();

    // addChildComponent leaves the visibility as it is, so a component hidden while lifted does
    // not reappear at home.
    if (auto* parent = homeParent.getComponent())
        parent->addChildComponent (target.getComponent());

    // Checked again because the listeners called during the removal and the parent change may have
    // deleted the component.
    if (target != nullptr)
        target->setTopLeftPosition (savedPosition);
}

void LightboxTarget::setLightboxed (bool shouldBeLightboxed)
{
    if (shouldBeLightboxed)
        addToLightbox();
    else
        removeFromLightbox();
}

void LightboxTarget::componentMovedOrResized (juce::Component&, bool wasMoved, bool)
{
    // The moves made by reposition() are skipped; taken for the owner's, they would overwrite
    // savedPosition with lightbox coordinates.
    if (! wasMoved || repositioning || target == nullptr || target->getParentComponent() == nullptr)
        return;

    // The owner lays the target out in its home parent's coordinates, lifted or not.
    savedPosition = target->getPosition();

    if (auto* lightbox = findLightbox(); lightbox != nullptr && isInside (*lightbox))
        reposition (*lightbox);
}

void LightboxTarget::componentParentHierarchyChanged (juce::Component&)
{
    if (target == nullptr)
        return;

    // Follows the component to a new ordinary parent, while a move into a lightbox does not count
    // as a new home.
    if (auto* parent = target->getParentComponent(); parent != nullptr && ! isLightbox (parent))
        homeParent = parent;
}

void LightboxTarget::lightboxContentRemoved()
{
    addToLightbox();
}

Lightbox* LightboxTarget::findLightbox() const
{
    if (target == nullptr)
        return nullptr;

    return findFirstLightbox (*target->getTopLevelComponent());
}

bool LightboxTarget::isInside (const Lightbox& lightbox) const
{
    return lightbox.isParentOf (target.getComponent());
}

void LightboxTarget::reposition (const Lightbox& lightbox)
{
    const juce::ScopedValueSetter<bool> flag (repositioning, true);

    // Goes from home to screen to lightbox coordinates. A saved position of (10, 20), a home at
    // (300, 200) on screen and a lightbox at (100, 100) give (210, 120).
    auto position = savedPosition - lightbox.getScreenPosition();

    if (auto* parent = homeParent.getComponent())
        position += parent->getScreenPosition();

    target->setTopLeftPosition (position);
}

// Null ends the waiting. Passing the same lightbox again is harmless, as the listener list ignores
// an entry it already has.
void LightboxTarget::listenTo (Lightbox* lightbox)
{
    if (awaitedLightbox != nullptr && awaitedLightbox.getComponent() != lightbox)
        awaitedLightbox->removeListener (this);

    awaitedLightbox = lightbox;

    if (lightbox != nullptr)
        lightbox->addListener (this);
}
} // namespace orbisel
