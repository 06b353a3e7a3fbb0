/*
 * Opens a fixed-size, centred window with native framing and an empty content component, and turns
 * its close button into a request to quit the application.
 */
#include "orbisel/MainWindow.h"

namespace orbisel
{
MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setContentOwned (new juce::Component(), false);
    centreWithSize (defaultWidth, defaultHeight);
    setVisible (true);
}

void MainWindow::closeButtonPressed()
{
    // A request rather than an immediate exit, so the application object can still finish work or
    // decline.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace orbisel
