/*
 * Drives a PushNotifier through a real Model and checks what reaches the desktop: the tray icon
 * component and the notification balloon. A test ends an auto-gain run with a status, the notifier
 * reacts to the model, and the results are read from getTrayIcon(), from the juce::Desktop
 * component list and from the recorded balloon events. The recorder is process-wide state, so it
 * has to be installed before a run fails and removed before its owner dies. The tests that click
 * or delete also pump the message loop, because removing the icon is finished by a queued message.
 */
#include "MessageLoop.h"
#include "ModelTestSupport.h"

#include <orbisel/EmbeddedResources.h>
#include <orbisel/PushNotifier.h>
#include <platform/DesktopNotifications.h>
#include <testing/XInput.h>

#include <catch2/catch.hpp>

#include <map>
#include <vector>

using orbisel::AutoGainExitStatus;
using orbisel::PreampRole;
using platform::notifications::Event;

namespace
{
/** Records the balloons instead of sending them to the desktop, for its lifetime. */
struct BalloonRecorder
{
    BalloonRecorder()
    {
        // The callback holds a raw this pointer, so the recorder must stay at one address until
        // its destructor has uninstalled the callback.
        platform::notifications::setRecorder ([this] (const Event& event) { events.push_back (event); });
    }

    ~BalloonRecorder()
    {
        // An empty function replaces the callback, so no later event can reach the destroyed
        // vector.
        platform::notifications::setRecorder ({});
    }

    /** The balloons shown and not closed since, by handle. */
    std::map<platform::notifications::Handle, platform::notifications::Notification> onScreen() const
    {
        std::map<platform::notifications::Handle, platform::notifications::Notification> shown;

        // Replays the events in order, so the last event for a handle decides. Shown 1, closed 1,
        // shown 2 leaves only handle 2.
        for (const auto& event : events)
        {
            if (event.kind == Event::Kind::shown)
                shown[event.handle] = event.notification;
            else
                shown.erase (event.handle);
        }

        return shown;
    }

    // The full history, closings included, which lets a test tell "never shown" from "shown and
    // closed again".
    std::vector<Event> events;
};

// Looks through the desktop's top-level components, independently of the notifier's own pointer,
// so an icon left behind by an earlier failure would still be counted.
std::vector<orbisel::SystemTrayIcon*> trayIconsOnDesktop()
{
    std::vector<orbisel::SystemTrayIcon*> icons;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* icon = dynamic_cast<orbisel::SystemTrayIcon*> (desktop.getComponent (i)))
            icons.push_back (icon);

    return icons;
}

// Declaration order matters here. The tray and the recorder exist before the model and the
// notifier, and destruction runs in reverse, so the notifier goes while both are still in place.
struct NotifierFixture
{
    NotifierFixture()
    {
        orbisel::test::attachDevice (model);
    }

    // Goes through the model as a complete run, start and then stop; the notifier is never called
    // directly.
    void runAutoGain (PreampRole role, AutoGainExitStatus status)
    {
        model.startAutoGain (role);
        model.stopAutoGain (role, status);
    }

    testing::SystemTrayStandIn tray;
    BalloonRecorder balloons;
    orbisel::Model model;
    orbisel::PushNotifier notifier { model };
};
} // namespace

TEST_CASE ("A failed automatic gain puts an icon in the tray with a balloon naming the preamp", "[notifier]")
{
    NotifierFixture fixture;
    REQUIRE (fixture.notifier.getTrayIcon() == nullptr);

    fixture.runAutoGain (PreampRole::guest, AutoGainExitStatus::failure);

    auto* icon = fixture.notifier.getTrayIcon();
    REQUIRE (icon != nullptr);
    CHECK (trayIconsOnDesktop() == std::vector<orbisel::SystemTrayIcon*> { icon });
    CHECK (icon->getTooltip() == "Click to dismiss all notifications from Orbisel Hub.");

    const auto onScreen = fixture.balloons.onScreen();
    // Required rather than checked, because the next line dereferences begin(), which is invalid
    // on an empty map.
    REQUIRE (onScreen.size() == 1);
    const auto& balloon = onScreen.begin()->second;
    CHECK (balloon.title == "Auto Gain failed for Guest!");
    CHECK (balloon.message == "Ensure the Guest microphone is connected and try again.");
    CHECK (balloon.appName == "Orbisel Hub");

    // The balloon carries the tray picture, as the icon does.
    const auto picture = juce::ImageCache::getFromMemory (orbisel::resources::trayicon_png, orbisel::resources::trayicon_pngSize);
    // An invalid image has width and height 0, which would match a balloon carrying no picture at
    // all.
    REQUIRE (picture.isValid());
    CHECK (balloon.image.width == picture.getWidth());
    CHECK (balloon.image.height == picture.getHeight());
}

TEST_CASE ("Without a system tray no icon window shows; the balloon still goes out", "[notifier]")
{
    // Most desktops today: nothing holds the tray's selection.
    BalloonRecorder balloons;
    orbisel::Model model;
    orbisel::test::attachDevice (model);
    orbisel::PushNotifier notifier { model };

    model.startAutoGain (PreampRole::host);
    model.stopAutoGain (PreampRole::host, AutoGainExitStatus::failure);
    // Runs whatever is already queued, so the absence of a window is checked after any posted work
    // and not merely before it.
    apptest::runPosted();

    // The icon object exists even without a tray; it just has no desktop window, which is why the
    // component list stays empty.
    REQUIRE (notifier.getTrayIcon() != nullptr);
    CHECK_FALSE (notifier.getTrayIcon()->isOnDesktop());
    CHECK (trayIconsOnDesktop().empty());

    const auto onScreen = balloons.onScreen();
    REQUIRE (onScreen.size() == 1);
    CHECK (onScreen.begin()->second.title == "Auto Gain failed for Host!");
    CHECK (onScreen.begin()->second.image.width > 0);
}

TEST_CASE ("Two failures in a row leave one icon and the second balloon", "[notifier]")
{
    NotifierFixture fixture;

    fixture.runAutoGain (PreampRole::host, AutoGainExitStatus::failure);
    auto* first = fixture.notifier.getTrayIcon();
    fixture.runAutoGain (PreampRole::guest, AutoGainExitStatus::failure);

    REQUIRE (fixture.notifier.getTrayIcon() != nullptr);
    CHECK (trayIconsOnDesktop().size() == 1);
    // The pointer is only compared with null: the second failure replaces the first icon, so it
    // must not be dereferenced here.
    CHECK (first != nullptr);

    const auto onScreen = fixture.balloons.onScreen();
    REQUIRE (onScreen.size() == 1);
    CHECK (onScreen.begin()->second.title == "Auto Gain failed for Guest!");
    CHECK (fixture.balloons.events.size() == 3); // shown, closed with the first icon, shown
}

TEST_CASE ("Clicking the icon removes it and its balloon; a later failure brings a new one", "[notifier]")
{
    NotifierFixture fixture;
    fixture.runAutoGain (PreampRole::host, AutoGainExitStatus::failure);
    auto* icon = fixture.notifier.getTrayIcon();
    REQUIRE (icon != nullptr);
    // The click below goes to screen coordinates, so the icon needs a native window and a position
    // first.
    REQUIRE (apptest::runUntil ([&] { return icon->isShowing() && icon->getPeer() != nullptr; }));
    apptest::runFor (100); // let the new window be mapped before it is clicked

    REQUIRE (testing::clickAt (icon->getScreenBounds().getCentre()));

    // The icon is removed asynchronously after the click, so the test polls until the notifier has
    // dropped it.
    REQUIRE (apptest::runUntil ([&] { return fixture.notifier.getTrayIcon() == nullptr; }));
    CHECK (trayIconsOnDesktop().empty());
    CHECK (fixture.balloons.onScreen().empty());

    fixture.runAutoGain (PreampRole::guest, AutoGainExitStatus::failure);
    CHECK (fixture.notifier.getTrayIcon() != nullptr);
    CHECK (fixture.balloons.onScreen().size() == 1);
}

TEST_CASE ("A run that starts, succeeds or is cancelled shows nothing", "[notifier]")
{
    NotifierFixture fixture;

    SECTION ("success and cancel")
    {
        // Catch2 reruns the test case for each generated status and for each section, with a new
        // fixture every time, so no events carry over.
        const auto status = GENERATE (AutoGainExitStatus::success, AutoGainExitStatus::cancelled);
        fixture.runAutoGain (PreampRole::guest, status);
    }

    SECTION ("a run that starts")
    {
        fixture.model.startAutoGain (PreampRole::host);
    }

    CHECK (fixture.notifier.getTrayIcon() == nullptr);
    CHECK (trayIconsOnDesktop().empty());
    CHECK (fixture.balloons.events.empty());
}

TEST_CASE ("An icon clicked while the notifier goes away is left alone", "[notifier]")
{
    // Held by pointer so that the test can destroy the notifier midway and keep running the
    // message loop afterwards.
    auto fixture = std::make_unique<NotifierFixture>();
    fixture->runAutoGain (PreampRole::host, AutoGainExitStatus::failure);
    auto* icon = fixture->notifier.getTrayIcon();
    REQUIRE (icon != nullptr);

    // The click's deletion is still queued when the notifier (and its icon) are deleted.
    icon->onClick();
    fixture.reset();
    // Gives the queued deletion time to run after its icon has gone; a second deletion of the same
    // icon would surface here.
    apptest::runFor (20);

    CHECK (trayIconsOnDesktop().empty());
}
