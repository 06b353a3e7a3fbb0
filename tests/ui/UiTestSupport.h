#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace uitest
{
/** Runs the message loop until `done` holds or a generous time-out passes (a guard against
    hangs, not a measure). Answers whether `done` held. */
bool runUntil (const std::function<bool()>& done, int timeoutMs = 10000);

/** Runs the message loop for a short while, and on until every message posted before the
    call has been delivered. */
void runPending();

/** Delivers a mouse event to a window's peer as the X event handler does: the current
    modifiers first, then the event. */
void sendMouseEvent (juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys modifiers);

/** A left click at `x`, `y` in the native `window`, sent by a client of its own; the display
    has taken it once this returns. */
bool clickFromAnotherClient (unsigned long window, int x, int y);

/** Maps or unmaps the native `window` from a client of its own, as a desktop minimises and
    restores a window; the display has done it once this returns. */
bool setMappedFromAnotherClient (unsigned long window, bool mapped);

/** A top-level component on the desktop, under a look and feel of the test's choosing. */
class DesktopWindow : public juce::Component
{
public:
    DesktopWindow (int width, int height, juce::LookAndFeel* lookAndFeel = nullptr);
    ~DesktopWindow() override;

    /** Gives `component` the keyboard focus for real (the window gets the X focus first). */
    bool focus (juce::Component& component);

    /** Delivers a key press through the window's peer, as the framework does for a real one. */
    bool pressKey (const juce::KeyPress& key);

    /** Mouse events through the window's peer, as the framework delivers X events: `position`
        is in `component`'s coordinates (its centre when not given); `modifiers` are the
        keyboard modifiers held. Each returns after the event has been handled. */
    void mouseMove (juce::Component& component, std::optional<juce::Point<int>> position = {});
    void mouseDown (juce::Component& component, std::optional<juce::Point<int>> position = {}, juce::ModifierKeys modifiers = {});
    void mouseUp (juce::Component& component, std::optional<juce::Point<int>> position = {}, juce::ModifierKeys modifiers = {});
    void click (juce::Component& component, std::optional<juce::Point<int>> position = {}, juce::ModifierKeys modifiers = {});
    void doubleClick (juce::Component& component, std::optional<juce::Point<int>> position = {});
    /** Presses the left button at `from`, moves with it held to `to` in `steps` moves and
        releases it there, as X delivers a drag. */
    void drag (juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps = 10);

    void paint (juce::Graphics& g) override;

    juce::Colour background { juce::Colours::white };
};

/** Installs a look and feel as the framework's default for a scope, as the main window installs
    the application's: widgets that read colours while being built then find them. */
struct ScopedDefaultLookAndFeel
{
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }
    ~ScopedDefaultLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    JUCE_DECLARE_NON_COPYABLE (ScopedDefaultLookAndFeel)
};

/** True when every channel of `actual` is within `tolerance` of `expected`. */
bool isClose (juce::Colour actual, juce::Colour expected, int tolerance = 8);

/** Whether the component or its children take mouse clicks. */
bool interceptsMouse (const juce::Component& component);

/** What the X server shows of a window on the desktop (a component with a peer), read back as
    another program reads it; null when it cannot be read. */
juce::Image onScreen (juce::Component& window);

/** Reads one column of a window (a component with a peer) back from the X server again and
    again, on a thread and a connection of its own, for as long as it lives: each reading is
    whole, as the screen stood between two requests of the window's program. */
class ColumnSampler
{
public:
    ColumnSampler (juce::Component& window, int x);
    ~ColumnSampler();

    /** Stops, and answers the readings in order (opaque 0xffRRGGBB, top to bottom). */
    std::vector<std::vector<juce::uint32>> stop();

private:
    std::atomic<bool> stopping { false };
    std::future<std::vector<std::vector<juce::uint32>>> readings;
};

/** The component as painted, at scale 1. */
juce::Image snapshot (juce::Component& component);

/** Keeps `image` as a PNG test artefact for people to look at: in $KESTRANE_UI_SNAPSHOT_DIR,
    else in "snapshots" beside the test program (inside the build tree). Answers the file. */
juce::File saveSnapshot (const juce::Image& image, const juce::String& fileName);
} // namespace uitest
