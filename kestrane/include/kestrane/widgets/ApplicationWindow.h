#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestrane
{
/** A window on the desktop with the desktop's own title bar, frame and buttons, resizable
    within limits, that holds one content component filling it: what juce::DocumentWindow
    gives with a native title bar, without its timers.

    Every juce::TopLevelWindow keeps a juce::Timer ticking every 1.7 s for as long as it lives
    (the framework's watch over which window is active), and every juce::ResizableWindow starts
    one as it is made; the framework's timer thread, once made, wakes ten times a second for the
    rest of the run. This window knows it is active from the keyboard focus instead, which the
    framework takes from it and gives back as the desktop activates other windows and this one;
    and it paints only when something in it asked to be painted.

    Message thread only. */
class ApplicationWindow : public juce::Component
{
public:
    /** On the desktop at once, not yet visible. `buttons` are the title bar's beside close
        (juce::ComponentPeer::windowHasMinimiseButton, windowHasMaximiseButton). The process's
        windows paint from then on only when asked, at `framesPerSecond`
        (kestrane::PaintScheduler). */
    ApplicationWindow (const juce::String& name, juce::Colour background, int buttons, int framesPerSecond);
    ~ApplicationWindow() override;

    /** Takes the component, deleting the one before; when `resizeToFit`, the window takes the
        content's size now and whenever the content changes it. The content fills the window. */
    void setContentOwned (juce::Component* content, bool resizeToFit);
    void clearContentComponent();
    juce::Component* getContentComponent() const noexcept
    {
        return content.get();
    }

    /** The size limits the desktop and setBoundsConstrained keep the window within. */
    void setResizeLimits (int minimumWidth, int minimumHeight, int maximumWidth, int maximumHeight);
    juce::ComponentBoundsConstrainer* getConstrainer() noexcept
    {
        return &constrainer;
    }
    void setBoundsConstrained (juce::Rectangle<int> bounds);

    /** Whether the keyboard focus is in this window, which is showing. */
    bool isActiveWindow() const noexcept
    {
        return active;
    }

    /** Called when isActiveWindow changes. */
    virtual void activeWindowStatusChanged()
    {
    }

    /** Called when the title bar's close button is pressed (or the desktop asks the window to
        close). */
    virtual void closeButtonPressed()
    {
    }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void visibilityChanged() override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    void userTriedToCloseWindow() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void updateActive();

    juce::Colour background;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::Component> content;
    bool resizeToFitContent = false;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationWindow)
};
} // namespace kestrane
