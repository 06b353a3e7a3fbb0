// The framework's X declarations, which it keeps to itself unless asked: this file is compiled
// without the shared precompiled headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DisplayLoss.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <unistd.h>

namespace orbisel
{
namespace
{
    std::atomic<bool> displayLost { false };

    // Called by Xlib after the framework's own handler (which asks the message loop to stop),
    // on the thread whose call found the connection broken, in place of exit(1). Returning
    // leaves the display marked broken. Nothing here may use X.
    void onDisplayLost (::Display*, void*)
    {
        if (displayLost.exchange (true))
            return;

        static constexpr char message[] = "Orbisel Hub: lost the connection to the X server; quitting\n";
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message, sizeof (message) - 1);
        juce::JUCEApplicationBase::quit();
    }
} // namespace

void quitInOrderWhenTheDisplayIsLost()
{
    // The framework's display, opened now if the framework has not opened it yet.
    if (auto* windowSystem = juce::XWindowSystem::getInstance())
        if (auto* display = windowSystem->getDisplay())
            XSetIOErrorExitHandler (display, onDisplayLost, nullptr);
}

bool wasTheDisplayLost()
{
    return displayLost.load();
}
} // namespace orbisel
