// Paints a window through the paint scheduler after its X connection has broken, as windows
// are asked to paint between the X server's end and the program's, then closes it:
//
//     paint-after-display-loss-helper
//
// Prints "painted before the loss", then "closed" once the window is gone; a crash or a hang
// ends it before that. The X library keeps every request made on a broken connection in its
// buffer and, once that is full, hands the next one no room, which its caller writes through.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <kestrane/widgets/PaintScheduler.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sys/socket.h>

namespace
{
struct Changing : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        // A picture that differs from frame to frame, as moving meters do.
        g.fillAll (juce::Colour (0xff000000 | (paints * 2654435761u & 0xffffff)));
        ++paints;
    }

    juce::uint32 paints = 0;
};

bool runUntil (const std::function<bool()>& done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 2;
    }

    // As in the program: a lost display is a reason to quit in order, not for the X library to
    // end the process at once, and neither are the errors of a desktop without a window manager.
    // The framework sets the first two handlers itself only inside an application.
    XSetIOErrorHandler ([] (::Display*) { return 0; });
    XSetIOErrorExitHandler (
        display, [] (::Display*, void*) {}, nullptr);
    XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
    kestrane::PaintScheduler::takeOver (60);

    auto window = std::make_unique<Changing>();
    window->setBounds (0, 0, 900, 680);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setVisible (true);

    if (! runUntil ([&] { return window->paints > 0; }, 10000))
    {
        std::fprintf (stderr, "never painted\n");
        return 3;
    }

    std::puts ("painted before the loss");
    std::fflush (stdout);

    // The server's end, as the program sees it: the connection reads and writes nothing more.
    ::shutdown (ConnectionNumber (display), SHUT_RDWR);

    // Ten seconds of frames, as many as moving meters ask for while a slow machine shuts down.
    const auto paintsBefore = window->paints;
    runUntil ([&] {
        window->repaint();
        return false;
    },
              10000);

    std::printf ("painted %u times after the loss\n", window->paints - paintsBefore);
    window.reset();
    std::puts ("closed");
    return 0;
}
