/*
 * Puts a component on the desktop as a window that owns one content component. The content fills
 * the window through resized(), and with resizing to fit, the window also follows the content's
 * size through childBoundsChanged(). A constrainer, shared with the native peer, limits size and
 * position. Visibility and focus callbacks lead to updateActive(), which reports only real changes
 * of the active state.
 */
#include "kestrane/widgets/ApplicationWindow.h"
#include "kestrane/widgets/PaintScheduler.h"

namespace kestrane
{
ApplicationWindow::ApplicationWindow (const juce::String& name, juce::Colour backgroundColour, int buttons, int framesPerSecond)
    : juce::Component (name)
    , background (backgroundColour)
{
    // Before the window exists, which would start the framework's own frames.
    PaintScheduler::takeOver (framesPerSecond);

    setTitle (name);
    setOpaque (true);

    // As the framework's windows keep any part of themselves on the screen.
    constrainer.setMinimumOnscreenAmounts (0x10000, 16, 24, 16);

    addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar
                  | juce::ComponentPeer::windowIsResizable | juce::ComponentPeer::windowHasCloseButton | buttons);

    if (auto* peer = getPeer())
        peer->setConstrainer (&constrainer);

    setWantsKeyboardFocus (true);
    setBroughtToFrontOnMouseClick (true);
}

ApplicationWindow::~ApplicationWindow()
{
    clearContentComponent();
}

void ApplicationWindow::setContentOwned (juce::Component* newContent, bool resizeToFit)
{
    // Handing over the content already held must not delete it; only the fit flag and the layout
    // are renewed.
    if (newContent != content.get())
    {
        clearContentComponent();
        content.reset (newContent);
        addAndMakeVisible (newContent);
    }

    resizeToFitContent = resizeToFit;

    if (resizeToFit)
        childBoundsChanged (content.get());

    // Called by hand, as a window already of the right size gets no resize callback and new
    // content would stay unplaced.
    resized();
}

void ApplicationWindow::clearContentComponent()
{
    if (content != nullptr)
        removeChildComponent (content.get());

    content.reset();
}

void ApplicationWindow::setResizeLimits (int minimumWidth, int minimumHeight, int maximumWidth, int maximumHeight)
{
    constrainer.setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    // The desktop learns the new limits too.
    if (auto* peer = getPeer())
        peer->setConstrainer (&constrainer);

    // Setting the present bounds again applies the new limits at once: a width of 300 under a
    // minimum of 400 grows to 400.
    setBoundsConstrained (getBounds());
}

void ApplicationWindow::setBoundsConstrained (juce::Rectangle<int> bounds)
{
    constrainer.setBoundsForComponent (this, bounds, false, false, false, false);
}

void ApplicationWindow::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void ApplicationWindow::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

void ApplicationWindow::childBoundsChanged (juce::Component* child)
{
    // Setting the window's size leads back through resized() to the content, which already has
    // that size, so the exchange ends there.
    if (child != nullptr && child == content.get() && resizeToFitContent)
        setSize (child->getWidth(), child->getHeight());
}

void ApplicationWindow::visibilityChanged()
{
    // Shown, it comes to the front and takes the keyboard, as the framework's windows do.
    if (isShowing())
        toFront (true);

    updateActive();
}

void ApplicationWindow::focusGained (FocusChangeType)
{
    updateActive();
}

void ApplicationWindow::focusLost (FocusChangeType)
{
    updateActive();
}

void ApplicationWindow::focusOfChildComponentChanged (FocusChangeType)
{
    updateActive();
}

void ApplicationWindow::updateActive()
{
    const auto nowActive = isShowing() && hasKeyboardFocus (true);

    if (nowActive == active)
        return;

    // Stored before the callback, so a nested focus change compares against the new state.
    active = nowActive;
    activeWindowStatusChanged();
}

void ApplicationWindow::userTriedToCloseWindow()
{
    closeButtonPressed();
}

std::unique_ptr<juce::AccessibilityHandler> ApplicationWindow::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::window);
}
} // namespace kestrane
