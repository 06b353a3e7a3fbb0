// The framework's window system (juce::XWindowSystem) is reached through its own X headers,
// which this file alone includes (it is built without the shared precompiled headers).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The framework's own way to run its loop's callback for a descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "kestrane/events/MessageLoopDescriptor.h"
#include "kestrane/events/MessageLoopTicker.h"
#include "kestrane/widgets/PaintScheduler.h"

#include <memory>
#include <unistd.h>
#include <vector>

namespace kestrane::PaintScheduler
{
namespace
{
    /** Sits on a window's top component as its cached image, which the framework tells of
        every repaint that reaches the window. It caches nothing: a window's top component is
        painted by its window, never through its cached image. */
    class RepaintWatch : public juce::CachedComponentImage
    {
    public:
        void paint (juce::Graphics&) override
        {
        }
        bool invalidateAll() override;
        bool invalidate (const juce::Rectangle<int>&) override;
        void releaseResources() override
        {
        }

        // Something in the window asked to be painted since its last frame.
        bool dirty = true;
    };

    class Scheduler : private juce::XWindowSystemUtilities::XSettings::Listener
        , public juce::DeletedAtShutdown
    {
    public:
        explicit Scheduler (int framesPerSecond)
            : hz (framesPerSecond)
        {
            auto* windows = juce::XWindowSystem::getInstance();
            holdFrameworkFrames();

            if (auto* settings = windows->getXSettings())
                settings->addListener (this);

            // A second descriptor of the display's connection, which the message loop waits on
            // beside the framework's: whatever the display sends, the framework reads it first
            // (this only looks), and a frame follows to paint what it asked.
            displayEvents = std::make_unique<MessageLoopDescriptor> (::dup (juce::X11Symbols::getInstance()->xConnectionNumber (windows->getDisplay())),
                                                                     [this] { displaySentSomething(); });
        }

        ~Scheduler() override
        {
            frames.stop();
            displayEvents.reset();

            if (auto* windows = juce::XWindowSystem::getInstanceWithoutCreating())
                if (auto* settings = windows->getXSettings())
                    settings->removeListener (this);

            current() = nullptr;
        }

        static Scheduler*& current()
        {
            static Scheduler* scheduler = nullptr;
            return scheduler;
        }

        static Scheduler* instance()
        {
            return current();
        }

        /** The next frame finds the windows made meanwhile and paints them. */
        void findWindows()
        {
            ask();
        }

        void repaintAsked()
        {
            ++repaintRequests;
            ask();
        }

        bool isPainting() const
        {
            return frames.isRunning();
        }

        long getRepaintRequestCount() const
        {
            return repaintRequests;
        }

    private:
        /** The framework's window starts its frame timer at the display's refresh rate, rounded;
            a rate below zero stops it instead. A window reads the rate when it is made and
            whenever it is moved or resized, so the displays say so from the start, and again
            whenever the framework reads them afresh (a change of the display's settings). */
        static void holdFrameworkFrames()
        {
            auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

            for (auto& display : displays.displays)
                display.verticalFrequencyHz = -1.0;
        }

        void settingChanged (const juce::XWindowSystemUtilities::XSetting&) override
        {
            holdFrameworkFrames();
            // Once every window has heard the change (and read the displays afresh).
            juce::MessageManager::callAsync ([] {
                if (instance() != nullptr)
                    holdFrameworkFrames();
            });
        }

        void displaySentSomething()
        {
            // A window shown, uncovered or resized, or a new one: the framework has noted what
            // it must paint; every window paints at the next frame.
            for (auto* watch : watches())
                watch->dirty = true;

            ask();
        }

        void ask()
        {
            if (! frames.isRunning())
                frames.startHz (hz);
        }

        /** Every window's watch, after giving one to each window that has none yet. A window
            whose top component caches its image itself has none, and is painted at every
            frame while it lasts. */
        std::vector<RepaintWatch*> watches()
        {
            std::vector<RepaintWatch*> found;
            unwatched = false;

            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            {
                auto& top = juce::ComponentPeer::getPeer (i)->getComponent();

                if (top.getCachedComponentImage() == nullptr)
                    top.setCachedComponentImage (new RepaintWatch());

                if (auto* watch = dynamic_cast<RepaintWatch*> (top.getCachedComponentImage()))
                    found.push_back (watch);
                else
                    unwatched = true;
            }

            return found;
        }

        /** Paints what each window was asked; frames go on while a window still waits for the
            display to take its last picture, or asked again while painting. */
        void frame()
        {
            auto* windows = juce::XWindowSystem::getInstance();
            bool again = false;
            watches();

            std::vector<juce::ComponentPeer*> peers;
            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                peers.push_back (juce::ComponentPeer::getPeer (i));

            for (auto* peer : peers)
            {
                // Painting one window may have closed another.
                if (! juce::ComponentPeer::isValidPeer (peer))
                    continue;

                auto* watch = dynamic_cast<RepaintWatch*> (peer->getComponent().getCachedComponentImage());

                if (watch != nullptr && ! watch->dirty)
                    continue;

                const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
                windows->processPendingPaintsForWindow (window);

                if (windows->getNumPaintsPendingForWindow (window) > 0)
                {
                    again = true;
                    continue;
                }

                if (watch != nullptr)
                    watch->dirty = false;

                peer->performAnyPendingRepaintsNow();
            }

            // What the windows asked of the display (the pictures above, a window shown or
            // moved meanwhile) goes now: nothing else may send it before the display's next
            // event.
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                juce::X11Symbols::getInstance()->xFlush (windows->getDisplay());
            }

            deliverEventsAlreadyRead();

            for (auto* watch : watches())
                again = again || watch->dirty;

            if (! again && ! unwatched)
                frames.stop();
        }

        /** Painting can make the X library read what the display sent meanwhile (a reply it
            waits for, or a full output buffer) into its own queue, and the loop waits only on
            the connection: an event read then (a button's release under the pointer) would
            wait for the display's next one, with no telling when. */
        void deliverEventsAlreadyRead()
        {
            auto* windows = juce::XWindowSystem::getInstance();
            int queued = 0;
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                queued = juce::X11Symbols::getInstance()->xEventsQueued (windows->getDisplay(), QueuedAlready);
            }

            if (queued == 0)
                return;

            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (windows->getDisplay()));
            // What an uncovered window asked is painted too, as when the connection woke us.
            displaySentSomething();
        }

        const int hz;
        std::unique_ptr<MessageLoopDescriptor> displayEvents;
        bool unwatched = false;
        long repaintRequests = 0;
        MessageLoopTicker frames { [this] { frame(); } };
    };

    bool RepaintWatch::invalidateAll()
    {
        dirty = true;

        if (auto* scheduler = Scheduler::instance())
            scheduler->repaintAsked();

        return true;
    }

    bool RepaintWatch::invalidate (const juce::Rectangle<int>&)
    {
        return invalidateAll();
    }
} // namespace

void takeOver (int framesPerSecond)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    if (! juce::XWindowSystem::getInstance()->isX11Available())
        return;

    if (Scheduler::instance() == nullptr)
        Scheduler::current() = new Scheduler (framesPerSecond);

    Scheduler::instance()->findWindows();
}

bool isInCharge()
{
    return Scheduler::instance() != nullptr;
}

bool isPainting()
{
    auto* scheduler = Scheduler::instance();
    return scheduler != nullptr && scheduler->isPainting();
}

long getRepaintRequestCount()
{
    auto* scheduler = Scheduler::instance();
    return scheduler != nullptr ? scheduler->getRepaintRequestCount() : 0;
}
} // namespace kestrane::PaintScheduler
