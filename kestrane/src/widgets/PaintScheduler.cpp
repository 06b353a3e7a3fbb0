// The framework's window system (juce::XWindowSystem) is reached through its own X headers,
// which this file alone includes (it is built without the shared precompiled headers).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The framework's own way to run its loop's callback for a descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "kestrane/events/MessageLoopDescriptor.h"
#include "kestrane/events/MessageLoopTicker.h"
#include "kestrane/widgets/PaintScheduler.h"

#include <algorithm>
#include <atomic>
#include <map>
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

            // The framework puts pictures and reads events through its table of the X library's
            // functions: a frame's pictures wait on the server until the frame shows them at
            // once, and the windows' mapping is seen as it comes.
            auto* symbols = juce::X11Symbols::getInstance();
            frameworkPut = std::exchange (symbols->xPutImage, &putImage);
            frameworkNextEvent = std::exchange (symbols->xNextEvent, &nextEvent);

            // Once the connection is broken the X library keeps every request in its buffer,
            // and when that is full hands the next one no room, which its caller writes
            // through: from then on nothing is painted or asked of the display.
            frameworkConnectionLost = symbols->xSetIOErrorHandler (&connectionLost);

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

            if (auto* symbols = juce::X11Symbols::getInstanceWithoutCreating())
            {
                symbols->xPutImage = frameworkPut;
                symbols->xNextEvent = frameworkNextEvent;

                // Unless the framework has put its own back (or none) meanwhile.
                if (const auto found = symbols->xSetIOErrorHandler (frameworkConnectionLost); found != &connectionLost)
                    symbols->xSetIOErrorHandler (found);
            }

            if (auto* windows = juce::XWindowSystem::getInstanceWithoutCreating())
            {
                if (auto* settings = windows->getXSettings())
                    settings->removeListener (this);

                // The windows' buffers on the display, while its connection lasts.
                if (auto* display = windows->getDisplay(); display != nullptr && ! isConnectionLost())
                    for (auto& [window, state] : windowStates)
                        state.release (display);
            }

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
            // A broken connection reads as ready for ever; nothing more will come.
            if (isConnectionLost())
            {
                juce::MessageManager::callAsync ([] {
                    if (auto* scheduler = instance())
                        scheduler->displayEvents.reset();
                });
                return;
            }

            // A window shown, uncovered or resized, or a new one: the framework has noted what
            // it must paint; every window paints at the next frame.
            for (auto* watch : watches())
                watch->dirty = true;

            ask();
        }

        void ask()
        {
            if (! frames.isRunning() && ! isConnectionLost())
                frames.startHz (hz);
        }

        static int connectionLost (::Display* display)
        {
            lost = true;
            return frameworkConnectionLost != nullptr ? frameworkConnectionLost (display) : 0;
        }

        static bool isConnectionLost()
        {
            return lost.load();
        }

        /** Every window's watch, after giving one to each window that has none yet. A window
            whose top component caches its image itself has none, and is painted at every
            frame while it lasts. */
        std::vector<RepaintWatch*> watches()
        {
            std::vector<RepaintWatch*> found;

            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            {
                auto& top = juce::ComponentPeer::getPeer (i)->getComponent();

                if (top.getCachedComponentImage() == nullptr)
                    top.setCachedComponentImage (new RepaintWatch());

                if (auto* watch = dynamic_cast<RepaintWatch*> (top.getCachedComponentImage()))
                    found.push_back (watch);
            }

            return found;
        }

        /** Paints what each window was asked; frames go on while a window still waits for the
            display to take its last picture, or asked again while painting. A window the
            display has unmapped (hidden, minimised) is not painted: what it asks waits until it
            is mapped again, and then it is painted whole. */
        void frame()
        {
            if (isConnectionLost())
            {
                frames.stop();
                return;
            }

            auto* windows = juce::XWindowSystem::getInstance();
            bool again = false;
            watches();

            std::vector<juce::ComponentPeer*> peers;
            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                peers.push_back (juce::ComponentPeer::getPeer (i));

            for (auto* peer : peers)
            {
                // Painting one window may have closed another, or found the connection broken.
                if (isConnectionLost())
                    break;

                if (! juce::ComponentPeer::isValidPeer (peer))
                    continue;

                const auto window = windowOf (*peer);
                auto& state = windowStates[window];

                if (state.unmapped)
                    continue;

                if (std::exchange (state.mappedAgain, false))
                    peer->getComponent().repaint();

                auto* watch = dynamic_cast<RepaintWatch*> (peer->getComponent().getCachedComponentImage());

                if (watch != nullptr && ! watch->dirty)
                    continue;

                windows->processPendingPaintsForWindow (window);

                if (windows->getNumPaintsPendingForWindow (window) > 0)
                {
                    again = true;
                    continue;
                }

                if (watch != nullptr)
                    watch->dirty = false;

                holding = window;
                peer->performAnyPendingRepaintsNow();
                holding = 0;
                show (window, state);
            }

            // What the windows asked of the display (the pictures above, a window shown or
            // moved meanwhile) goes now: nothing else may send it before the display's next
            // event.
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                juce::X11Symbols::getInstance()->xFlush (windows->getDisplay());
            }

            deliverEventsAlreadyRead();
            forgetClosedWindows();

            if (! again && ! somethingToPaint())
                frames.stop();
        }

        static ::Window windowOf (juce::ComponentPeer& peer)
        {
            return reinterpret_cast<::Window> (peer.getNativeHandle());
        }

        /** Whether a window that is mapped asked to be painted (or has no watch to tell). */
        bool somethingToPaint()
        {
            watches();

            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            {
                auto* peer = juce::ComponentPeer::getPeer (i);
                const auto found = windowStates.find (windowOf (*peer));

                if (found != windowStates.end() && found->second.unmapped)
                    continue;

                auto* watch = dynamic_cast<RepaintWatch*> (peer->getComponent().getCachedComponentImage());

                if (watch == nullptr || watch->dirty)
                    return true;
            }

            return false;
        }

        //==============================================================================
        /** What the scheduler knows of one of the process's windows. */
        struct WindowState
        {
            // The display said the window was unmapped, and has not mapped it since.
            bool unmapped = false;
            bool mappedAgain = false;

            // The frame's pictures, put into a picture of the window's size on the server
            // and shown from there together; the parts each put covered.
            ::Pixmap buffer = 0;
            ::GC copier = nullptr;
            unsigned int width = 0, height = 0;
            int depth = 0;
            std::vector<::XRectangle> held;

            void release (::Display* display)
            {
                if (copier != nullptr)
                    ::XFreeGC (display, copier);
                if (buffer != 0)
                    ::XFreePixmap (display, buffer);

                copier = nullptr;
                buffer = 0;
                width = height = 0;
            }
        };

        /** The framework puts a frame's pictures straight on the window, each rectangle it
            painted by itself, and the X library cuts every put into requests of at most
            256 KiB: the display shows them one by one as they come, a frame in strips over
            milliseconds. Within a frame they go into the window's buffer on the server
            instead, and the frame's end shows them with one copy. */
        static void putImage (::Display* display, ::Drawable drawable, ::GC gc, ::XImage* image, int sourceX, int sourceY, int x, int y, unsigned int width, unsigned int height)
        {
            if (isConnectionLost())
                return;

            auto* scheduler = instance();

            if (scheduler == nullptr || scheduler->holding == 0 || drawable != scheduler->holding || x < 0 || y < 0)
            {
                frameworkPut (display, drawable, gc, image, sourceX, sourceY, x, y, width, height);
                return;
            }

            auto& state = scheduler->windowStates[scheduler->holding];
            const auto right = static_cast<unsigned int> (x) + width;
            const auto bottom = static_cast<unsigned int> (y) + height;

            if (state.buffer == 0 || state.depth != image->depth || state.width < right || state.height < bottom)
            {
                const auto newWidth = std::max (state.width, right);
                const auto newHeight = std::max (state.height, bottom);
                state.release (display);
                state.buffer = ::XCreatePixmap (display, drawable, newWidth, newHeight, static_cast<unsigned int> (image->depth));
                ::XGCValues values {};
                values.graphics_exposures = False;
                state.copier = ::XCreateGC (display, state.buffer, GCGraphicsExposures, &values);
                state.width = newWidth;
                state.height = newHeight;
                state.depth = image->depth;
            }

            frameworkPut (display, state.buffer, gc, image, sourceX, sourceY, x, y, width, height);
            state.held.push_back ({ static_cast<short> (x), static_cast<short> (y), static_cast<unsigned short> (width), static_cast<unsigned short> (height) });
        }

        /** One request brings the frame's pictures from the buffer to the window: the display
            takes it whole, between any other program's requests. */
        static void show (::Window window, WindowState& state)
        {
            if (state.held.empty() || isConnectionLost())
            {
                state.held.clear();
                return;
            }

            auto bounds = juce::Rectangle<int> (state.held.front().x, state.held.front().y, state.held.front().width, state.held.front().height);
            for (const auto& part : state.held)
                bounds = bounds.getUnion ({ part.x, part.y, part.width, part.height });

            auto* display = juce::XWindowSystem::getInstance()->getDisplay();
            juce::XWindowSystemUtilities::ScopedXLock lock;
            ::XSetClipRectangles (display, state.copier, 0, 0, state.held.data(), static_cast<int> (state.held.size()), Unsorted);
            ::XCopyArea (display, state.buffer, window, state.copier, bounds.getX(), bounds.getY(), static_cast<unsigned int> (bounds.getWidth()), static_cast<unsigned int> (bounds.getHeight()), bounds.getX(), bounds.getY());
            state.held.clear();
        }

        /** Every event the framework reads passes here first. */
        static int nextEvent (::Display* display, ::XEvent* event)
        {
            const auto result = frameworkNextEvent (display, event);

            if (auto* scheduler = instance())
                scheduler->saw (*event);

            return result;
        }

        void saw (const ::XEvent& event)
        {
            if (event.type == UnmapNotify)
            {
                if (const auto found = windowStates.find (event.xunmap.window); found != windowStates.end())
                    found->second.unmapped = true;
            }
            else if (event.type == MapNotify)
            {
                if (const auto found = windowStates.find (event.xmap.window); found != windowStates.end() && std::exchange (found->second.unmapped, false))
                {
                    found->second.mappedAgain = true;
                    ask();
                }
            }
        }

        /** The states of windows that are gone, whose buffers the display still holds. */
        void forgetClosedWindows()
        {
            for (auto it = windowStates.begin(); it != windowStates.end();)
            {
                bool open = false;

                for (int i = 0; i < juce::ComponentPeer::getNumPeers() && ! open; ++i)
                    open = windowOf (*juce::ComponentPeer::getPeer (i)) == it->first;

                if (open)
                {
                    ++it;
                    continue;
                }

                if (! isConnectionLost())
                    it->second.release (juce::XWindowSystem::getInstance()->getDisplay());

                it = windowStates.erase (it);
            }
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

        static inline juce::X11Symbols::XPutImage frameworkPut = nullptr;
        static inline juce::X11Symbols::XNextEvent frameworkNextEvent = nullptr;
        static inline XIOErrorHandler frameworkConnectionLost = nullptr;
        // Set on the thread whose call found the connection broken.
        static inline std::atomic<bool> lost { false };

        const int hz;
        std::unique_ptr<MessageLoopDescriptor> displayEvents;
        std::map<::Window, WindowState> windowStates;
        // The window whose pictures the frame holds back while it paints it.
        ::Window holding = 0;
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
