/*
 * Runs JUCE inside the Catch program and gives tests real windows to drive and to read back. A run
 * listener starts the framework before the first case and shuts it down after the last; in
 * between, posted messages are delivered when runUntil or runPending turns the loop. Mouse input
 * goes from a point in a component to window coordinates and then straight to the window's peer,
 * so it is handled before the call returns. Pictures come by two routes: onScreen and
 * ColumnSampler ask the X server, while snapshot paints the component into an image without it.
 */
#include "UiTestSupport.h"

#define CATCH_CONFIG_EXTERNAL_INTERFACES
#include <catch2/catch.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace uitest
{
void ignoreXErrors();

namespace
{
    /** The framework lives for the whole run, on the thread that runs the cases. */
    struct JuceGuiListener : Catch::TestEventListenerBase
    {
        using TestEventListenerBase::TestEventListenerBase;

        void testRunStarting (const Catch::TestRunInfo&) override
        {
            // Comes before the framework starts, so that it is in force from JUCE's first X calls.
            ignoreXErrors();
            // Makes the calling thread JUCE's message thread. Creating it here rather than with
            // the listener ties it to the run.
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void testRunEnded (const Catch::TestRunStats&) override
        {
            // Shuts the framework down at the end of the run instead of whenever Catch destroys
            // the listener.
            gui.reset();
        }

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
} // namespace

CATCH_REGISTER_LISTENER (JuceGuiListener)

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    // The condition is asked before the clock, so it is tried at least once, even with a time-out
    // of 0.
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        // Short slices: messages are delivered for about 5 ms, then `done` is asked again. This
        // has to run on the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void runPending()
{
    // Everything posted before the marker has been delivered once the marker has; the short
    // run also lets the X server's answers to what was just done come in.
    auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    runUntil ([arrived] { return *arrived; });
}

// The look and feel is set before the window gets its peer, so the first paint already uses it. It
// is not owned and has to outlive the window; null means the default one.
DesktopWindow::DesktopWindow (int width, int height, juce::LookAndFeel* lookAndFeel)
{
    setOpaque (true);
    setLookAndFeel (lookAndFeel);
    setBounds (20, 20, width, height);
    addToDesktop (0);
    setVisible (true);
    runPending();
}

DesktopWindow::~DesktopWindow()
{
    removeFromDesktop();
    // Detaches before the caller destroys the look and feel; JUCE asserts when one goes while
    // still in use.
    setLookAndFeel (nullptr);
}

bool DesktopWindow::focus (juce::Component& component)
{
    // The X server grants focus asynchronously, so the grab is repeated on each turn until it
    // holds. A component that does not accept focus costs the whole time-out, then gives false.
    return runUntil ([&] {
        if (! component.hasKeyboardFocus (false))
            component.grabKeyboardFocus();

        return component.hasKeyboardFocus (false);
    });
}

bool DesktopWindow::pressKey (const juce::KeyPress& key)
{
    auto* peer = getPeer();
    // False means either that there is no peer or that nothing used the key.
    return peer != nullptr && peer->handleKeyPress (key);
}

namespace
{
    juce::Point<float> pointInWindow (DesktopWindow& window, juce::Component& component, std::optional<juce::Point<int>> position)
    {
        const auto local = position.value_or (component.getLocalBounds().getCentre());
        // For a component of 40 by 20 at (10, 30) in the window, the default centre (20, 10)
        // becomes (30, 40).
        return window.getLocalPoint (&component, local).toFloat();
    }

    void sendMouseEvent (DesktopWindow& window, juce::Point<float> position, juce::ModifierKeys modifiers)
    {
        auto* peer = window.getPeer();
        REQUIRE (peer != nullptr);
        // Qualified because the plain name would find just the overload of this inner namespace,
        // which takes a DesktopWindow.
        uitest::sendMouseEvent (*peer, position, modifiers);
    }
} // namespace

void sendMouseEvent (juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // The X event handler sets the current modifiers before it passes the event on.
    juce::ModifierKeys::currentModifiers = modifiers;
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                           position,
                           modifiers,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
}

void DesktopWindow::mouseMove (juce::Component& component, std::optional<juce::Point<int>> position)
{
    // Empty modifiers mean no button is held, so this is a hover and not a drag.
    sendMouseEvent (*this, pointInWindow (*this, component, position), {});
}

void DesktopWindow::mouseDown (juce::Component& component, std::optional<juce::Point<int>> position, juce::ModifierKeys modifiers)
{
    const auto point = pointInWindow (*this, component, position);
    // A move to the same point first, so the component under the pointer has been entered before
    // the button goes down.
    sendMouseEvent (*this, point, modifiers);
    sendMouseEvent (*this, point, modifiers.withFlags (juce::ModifierKeys::leftButtonModifier));
}

void DesktopWindow::mouseUp (juce::Component& component, std::optional<juce::Point<int>> position, juce::ModifierKeys modifiers)
{
    // A release has no event type of its own: it is an event whose modifiers no longer hold a
    // button.
    sendMouseEvent (*this, pointInWindow (*this, component, position), modifiers.withoutMouseButtons());
    // The current modifiers are global; a Shift held for this click would otherwise still count in
    // later code.
    juce::ModifierKeys::currentModifiers = {};
}

void DesktopWindow::click (juce::Component& component, std::optional<juce::Point<int>> position, juce::ModifierKeys modifiers)
{
    mouseDown (component, position, modifiers);
    mouseUp (component, position, modifiers);
}

void DesktopWindow::doubleClick (juce::Component& component, std::optional<juce::Point<int>> position)
{
    // JUCE recognises a double click by time and distance. No message loop runs between the two,
    // so they follow closely at one point.
    click (component, position);
    click (component, position);
}

void DesktopWindow::drag (juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps)
{
    mouseDown (component, from);

    const auto held = juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier);
    // Both ends are converted before the first move, so the moves keep to one straight line even
    // if the component moves along with the drag.
    const auto start = pointInWindow (*this, component, from);
    const auto end = pointInWindow (*this, component, to);

    // Starts at 1 because the press was already at `from`: 100 pixels in 10 steps gives 10, 20 and
    // so on to 100, ending exactly on `to`.
    for (int step = 1; step <= steps; ++step)
        sendMouseEvent (*this, start + (end - start) * (static_cast<float> (step) / static_cast<float> (steps)), held);

    mouseUp (component, to);
}

void DesktopWindow::paint (juce::Graphics& g)
{
    // Covers the whole window, as setOpaque (true) in the constructor promises.
    g.fillAll (background);
}

bool isClose (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The 8-bit channels are promoted to int before the subtraction, so a negative difference does
    // not wrap.
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
           && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

bool interceptsMouse (const juce::Component& component)
{
    bool self = false, children = false;
    component.getInterceptsMouseClicks (self, children);
    return self || children;
}

std::vector<std::uint32_t> readFromServer (unsigned long window, int x, int y, int width, int height);

juce::Image onScreen (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};

    const auto width = window.getWidth(), height = window.getHeight();
    const auto pixels = readFromServer (reinterpret_cast<unsigned long> (peer->getNativeHandle()), 0, 0, width, height);
    // A reading of any other length counts as failed; the loop below indexes all width * height
    // pixels.
    if (pixels.size() != static_cast<size_t> (width * height))
        return {};

    // Not cleared, since the loop writes every pixel. Rows lie one after another: at width 100,
    // pixel (5, 2) is entry 205.
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels[static_cast<size_t> (y * width + x)]));
    return image;
}

std::vector<std::vector<std::uint32_t>> sampleColumn (unsigned long window, int x, int height, const std::atomic<bool>& stop);

ColumnSampler::ColumnSampler (juce::Component& window, int x)
{
    auto* peer = window.getPeer();
    REQUIRE (peer != nullptr);
    // Handle and height are taken on the calling thread and copied, so the sampling thread does
    // not touch the component. It does use `stopping` through `this`, so the sampler must outlive
    // the thread.
    readings = std::async (std::launch::async, [this, handle = reinterpret_cast<unsigned long> (peer->getNativeHandle()), x, height = window.getHeight()] {
        return sampleColumn (handle, x, height, stopping);
    });
}

ColumnSampler::~ColumnSampler()
{
    // After a call of stop() the future is no longer valid, and a second get() on it is not
    // allowed. Otherwise the thread is ended here, before the flag it reads is destroyed.
    if (readings.valid())
        stop();
}

std::vector<std::vector<juce::uint32>> ColumnSampler::stop()
{
    // Set before get(), which waits for the thread to finish.
    stopping = true;
    return readings.get();
}

juce::Image snapshot (juce::Component& component)
{
    // Needs no peer, so it also works for a component that is not on the desktop.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::File saveSnapshot (const juce::Image& image, const juce::String& fileName)
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("KESTRANE_UI_SNAPSHOT_DIR", {});
    const auto dir = configured.isNotEmpty() ? juce::File (configured)
                                             : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("snapshots");
    dir.createDirectory();

    const auto file = dir.getChildFile (fileName);
    // FileOutputStream appends to an existing file, so an older picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        FAIL ("Could not write the snapshot " << file.getFullPathName());

    return file;
}
} // namespace uitest
