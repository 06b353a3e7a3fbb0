// The main window as the application builds it, on a real desktop under Xvfb: the page the
// model calls for, the header's mute buttons, scrolling, size limits, the lightbox's
// accessibility rule, the content rebuild on a colour-scheme change, and what the screen shows
// of the window, read back from the X server as another program reads it.
#include "UiTestSupport.h"

#include <orbisel/Actions.h>
#include <orbisel/MainHubs.h>
#include <orbisel/ModelConstants.h>
#include <orbisel/StatusPages.h>
#include <orbisel/analytics/AnalyticsConsentPanel.h>
#include <orbisel/main-window/DarkModeSource.h>
#include <orbisel/main-window/MainWindow.h>
#include <orbisel/main-window/Theme.h>
#include <orbisel/preamp/MainPreampControls.h>
#include <orbisel/preamp/PreampPanel.h>
#include <orbisel/settings/SettingsPanel.h>

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/widgets/PaintScheduler.h>

#include <testing/XInput.h>

#include <catch2/catch.hpp>

#include <cstdlib>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{
using Page = orbisel::PageController::Page;
using Consent = kestrane::analytics::Model::Consent;

/** A home folder of the test's own: the window's analytics keep their consent file there. */
struct TemporaryHome
{
    // The members below are already initialised when this body runs, so the folder exists before
    // HOME points to it. The old value is copied into a string first, because the text getenv
    // returns may not outlive the setenv call.
    TemporaryHome()
    {
        if (const char* home = std::getenv ("HOME"))
            previous = home;
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
    }

    // Declared before `folder`, whose initialiser takes its path from here. Members are built in
    // declaration order, so swapping the two would read a temporary file that is not yet
    // constructed.
    juce::TemporaryFile temporary;
    juce::File folder = [this] {
        auto file = temporary.getFile();
        file.createDirectory();
        return file;
    }();
    juce::String previous;
};

// The serial number is the same for each device made here, so two calls with equal arguments
// describe the same device. Needing an update comes down to the firmware version: "0.0.1" stands
// against the version embedded in the program, which counts as up to date.
orbisel::DeviceIdentity makeIdentity (int productId, bool needsUpdate = false)
{
    orbisel::DeviceIdentity identity;
    identity.serialNumber = "OB0001";
    identity.productId = productId;
    identity.firmwareVersion = needsUpdate ? "0.0.1" : orbisel::firmwareConstant::embeddedFirmwareVersion;
    identity.firmwareIsEncrypted = true;
    return identity;
}

// The specification carries the identity it belongs to, so callers pass one built with the same
// product as the device they added. The host and guest channels get one meter channel each, filled
// in from the list of mixer channels so that the map and the list cannot disagree.
orbisel::DeviceSpecification makeSpecification (const orbisel::DeviceIdentity& identity)
{
    using orbisel::MixerChannelRole;
    using orbisel::PreampRole;
    orbisel::DeviceSpecification specification;
    specification.identity = identity;
    specification.preamps = { PreampRole (PreampRole::RoleVariant::host), PreampRole (PreampRole::RoleVariant::guest) };
    specification.mixerChannels = { MixerChannelRole (MixerChannelRole::RoleVariant::host), MixerChannelRole (MixerChannelRole::RoleVariant::guest) };
    for (const auto& role : specification.mixerChannels)
        specification.meterChannelCounts[role] = 1;
    return specification;
}

/** The application's window over a model and dispatcher the test holds. */
struct WindowFixture
{
    // The consent is set before the window is built, because the first page is chosen from it: the
    // default, granted, skips the consent page and lands on the page for a disconnected device.
    // Pending messages are run so that a test starts from a window that has finished its posted
    // work.
    explicit WindowFixture (Consent consent = Consent::granted)
    {
        model.getAnalyticsModel().setConsent (consent);
        window = std::make_unique<orbisel::MainWindow> ("Orbisel Hub", model, dispatcher);
        uitest::runPending();
    }

    orbisel::MainWindowComponent& content() const
    {
        return window->getTopLevelComponent().getMainWindowComponent();
    }
    orbisel::PageController& pages() const
    {
        return content().getPageController();
    }
    orbisel::MainWindowHeader& header() const
    {
        return content().getHeader();
    }

    // Follows the order of a real connection: the device first, its specification after. A device
    // that needs new firmware gets no specification, so it stays at the point where the update
    // prompt is due. Call removeDevice on the model before attaching another one, as the tests
    // here do.
    void attach (int productId, bool needsUpdate = false)
    {
        const auto identity = makeIdentity (productId, needsUpdate);
        model.addDevice (identity);
        if (! needsUpdate)
            model.setDeviceSpecification (makeSpecification (identity));
    }

    // The order of these members matters. HOME is redirected before the model and the window are
    // built, and as members are destroyed in reverse, the window goes before the dispatcher and
    // model it refers to, and HOME is put back last.
    TemporaryHome home;
    orbisel::Model model;
    kestrane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<orbisel::MainWindow> window;
};
} // namespace

TEST_CASE ("The page controller shows the first page whose condition holds", "[main-window][pages]")
{
    WindowFixture fixture (Consent::notAnswered);
    auto& pages = fixture.pages();
    auto& model = fixture.model;

    // Catch2 runs the test case afresh for each section, so both start with a new window and an
    // unanswered consent. No message loop runs between a change and its check: the page must be
    // chosen within the model's setter. Each state stays set beneath the stronger one, which is
    // why ending the update brings back settings, and closing settings brings back consent.
    SECTION ("consent unanswered, then settings, then an update in progress win in turn")
    {
        CHECK (pages.getLastCreatedPage() == Page::analyticsConsent);
        model.setSettingsPanelVisible (true);
        CHECK (pages.getLastCreatedPage() == Page::settings);
        model.startDeviceUpdate();
        CHECK (pages.getLastCreatedPage() == Page::updateInProgress);

        model.finishDeviceUpdate();
        CHECK (pages.getLastCreatedPage() == Page::settings);
        model.setSettingsPanelVisible (false);
        CHECK (pages.getLastCreatedPage() == Page::analyticsConsent);
        // Declining is an answer as much as granting is: the consent page gives way for either,
        // and with no device the disconnected page is next in line.
        model.getAnalyticsModel().setConsent (Consent::declined);
        CHECK (pages.getLastCreatedPage() == Page::deviceDisconnected);
    }

    SECTION ("answering the consent on the settings page keeps the settings page")
    {
        model.setSettingsPanelVisible (true);
        // The count of created pages tells more than the page's kind: a settings page thrown away
        // and built again would still report Page::settings, but would lose what the user was
        // doing on it.
        const auto created = pages.getCreatedPageCount();
        model.getAnalyticsModel().setConsent (Consent::granted);
        CHECK (pages.getCreatedPageCount() == created);
        CHECK (pages.getLastCreatedPage() == Page::settings);
        model.setSettingsPanelVisible (false);
        CHECK (pages.getLastCreatedPage() == Page::deviceDisconnected);
    }
}

namespace
{
/** Counts the times a file in a folder is written, whether in place or by a rename over it. */
class FileWrites
{
public:
    // Watches the folder and not the file, since the file may not exist yet and a rename over it
    // puts a new file under the old name, which a watch on the old one would miss. The folder
    // itself must exist by now, or adding the watch fails the test. The descriptor does not block,
    // so count() can be polled.
    explicit FileWrites (const juce::File& fileToWatch)
        : name (fileToWatch.getFileName().toStdString())
        , descriptor (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        REQUIRE (descriptor >= 0);
        REQUIRE (::inotify_add_watch (descriptor, fileToWatch.getParentDirectory().getFullPathName().toRawUTF8(), IN_CLOSE_WRITE | IN_MOVED_TO) >= 0);
    }
    ~FileWrites()
    {
        ::close (descriptor);
    }

    // Returns the total since construction, not the writes since the last call. Each call reads
    // whatever events have queued up and adds them to `writes`; with nothing queued, read returns
    // -1 at once and the loop ends. A caller can thus wait for a total of 1 and later check that
    // it is still 1.
    int count()
    {
        // The bytes are read through an inotify_event pointer below, so the buffer needs that
        // type's alignment, which a plain char array does not promise.
        alignas (inotify_event) char buffer[4096];

        for (ssize_t length; (length = ::read (descriptor, buffer, sizeof (buffer))) > 0;)
        {
            for (ssize_t offset = 0; offset < length;)
            {
                // One read can bring several events of different lengths. Each is a fixed header
                // followed by `len` bytes of name, padded with zeros; the comparison stops at the
                // first zero, so the padding does no harm. With a 16-byte header and
                // "analytics.xml" padded to 16 bytes, the next event starts 32 bytes further on.
                // Stepping by the header alone would read the name as an event.
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                writes += event->len > 0 && name == event->name ? 1 : 0;
                offset += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
            }
        }

        return writes;
    }

private:
    std::string name;
    int descriptor;
    int writes = 0;
};
} // namespace

TEST_CASE ("One answer on the consent page builds the next page once and writes analytics.xml once", "[main-window][pages][consent]")
{
    // Catch2 runs the whole case once per value, so each answer gets its own window, home folder
    // and consent file.
    const auto share = GENERATE (false, true);
    INFO ((share ? "Share anonymous usage data" : "Do not share usage data"));
    WindowFixture fixture (Consent::notAnswered);
    auto* page = dynamic_cast<orbisel::AnalyticsConsentPanel*> (fixture.content().getCurrentPage());
    REQUIRE (page != nullptr);

    const auto consentFile = kestrane::getApplicationDataDirectory().getChildFile ("Analytics").getChildFile ("analytics.xml");
    // The watch starts after the window is built and before the click, so that whatever was
    // written while building the window stays out of the count.
    FileWrites writes (consentFile);
    const auto built = fixture.pages().getCreatedPageCount();

    auto& buttons = page->getButtons();
    auto& button = share ? buttons.getShareButton() : buttons.getDoNotShareButton();
    auto* peer = fixture.window->getPeer();
    REQUIRE (peer != nullptr);
    // The events go in at the window's peer, so the button's centre is converted from the button's
    // coordinates to the window's. Three events make the click: the pointer arrives with no button
    // down, the left button goes down, and it comes up again in the same place.
    const auto centre = fixture.window->getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat();
    uitest::sendMouseEvent (*peer, centre, {});
    uitest::sendMouseEvent (*peer, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    uitest::sendMouseEvent (*peer, centre, {});

    REQUIRE (uitest::runUntil ([&] { return writes.count() >= 1; }));
    CHECK (fixture.model.getAnalyticsModel().getConsent() == (share ? Consent::granted : Consent::declined));

    // The file observer polls every 200 ms: several polls read the program's own write back.
    uitest::runUntil ([] { return false; }, 1200);
    // One page more than before the click: neither the answer itself nor the file observer finding
    // the newly written file may build a second one. The write count is checked after the same
    // wait, so a write set off by reading the file back would show as 2.
    CHECK (fixture.pages().getCreatedPageCount() == built + 1);
    CHECK (fixture.pages().getLastCreatedPage() == Page::deviceDisconnected);
    CHECK (writes.count() == 1);
    CHECK (consentFile.loadFileAsString().contains (share ? "userConsentsToAnalytics=\"1\"" : "userConsentsToAnalytics=\"0\""));
}

TEST_CASE ("A device shows its hub once its specification is known, or the update prompt at once", "[main-window][pages]")
{
    WindowFixture fixture;
    auto& pages = fixture.pages();
    auto& model = fixture.model;
    REQUIRE (pages.getLastCreatedPage() == Page::deviceDisconnected);

    SECTION ("the hubs by device type, each specification change building a fresh one")
    {
        // Adding the device alone must build nothing, as the hub cannot be laid out before the
        // preamps and channels are known. The specification then builds the hub, and setting an
        // equal one again builds another. The checks use "greater than" because the number of
        // pages built per change is not part of the rule.
        const auto created = pages.getCreatedPageCount();
        model.addDevice (makeIdentity (0x8217));
        CHECK (pages.getCreatedPageCount() == created);
        model.setDeviceSpecification (makeSpecification (makeIdentity (0x8217)));
        CHECK (pages.getLastCreatedPage() == Page::orbiselTwoHub);
        const auto afterFirst = pages.getCreatedPageCount();
        CHECK (afterFirst > created);
        model.setDeviceSpecification (makeSpecification (makeIdentity (0x8217)));
        CHECK (pages.getCreatedPageCount() > afterFirst);

        model.removeDevice();
        CHECK (pages.getLastCreatedPage() == Page::deviceDisconnected);
        fixture.attach (0x8216);
        CHECK (pages.getLastCreatedPage() == Page::orbiselOneHub);
    }

    SECTION ("a device that needs firmware gets the update prompt as it is added")
    {
        fixture.attach (0x8217, true);
        CHECK (pages.getLastCreatedPage() == Page::updatePrompt);
    }

    // The removal changes nothing visible while the update runs, so the count must not move. Once
    // the update ends, the page is chosen again from the model as it now stands, without a device,
    // and so the disconnected page appears instead of the hub.
    SECTION ("unplugged during a firmware update, the update page stays")
    {
        fixture.attach (0x8217);
        model.startDeviceUpdate();
        const auto created = pages.getCreatedPageCount();
        model.removeDevice();
        CHECK (pages.getCreatedPageCount() == created);
        CHECK (pages.getLastCreatedPage() == Page::updateInProgress);
        model.finishDeviceUpdate();
        CHECK (pages.getLastCreatedPage() == Page::deviceDisconnected);
    }
}

TEST_CASE ("The header's mute buttons exist only for a device with a known specification", "[main-window][header]")
{
    WindowFixture fixture;
    auto& header = fixture.header();
    auto& model = fixture.model;

    // Checks both buttons for both properties, so the same call serves before the device, between
    // device and specification, with both, and after removal.
    const auto shownAndEnabled = [&] (bool expected) {
        for (auto* button : { &header.getHeadphoneMuteButton(), &header.getSpeakerMuteButton() })
        {
            CHECK (button->isVisible() == expected);
            CHECK (button->isEnabled() == expected);
        }
    };

    shownAndEnabled (false);
    model.addDevice (makeIdentity (0x8217));
    shownAndEnabled (false);
    model.setDeviceSpecification (makeSpecification (makeIdentity (0x8217)));
    shownAndEnabled (true);

    // The buttons follow the model; their clicks write it.
    model.setHeadphonesMuted (true);
    // Muting the headphones must switch its own button and leave the speaker's alone. In the other
    // direction, triggerClick posts the click instead of making it at once, so the model's value
    // is waited for.
    CHECK (header.getHeadphoneMuteButton().getToggleState());
    CHECK_FALSE (header.getSpeakerMuteButton().getToggleState());
    header.getSpeakerMuteButton().getInnerButton().triggerClick();
    CHECK (uitest::runUntil ([&] { return model.speakersMuted(); }));

    model.removeDevice();
    shownAndEnabled (false);

    SECTION ("a header built for a known device shows them at once and writes nothing")
    {
        fixture.attach (0x8217);
        // A deep copy: a ValueTree is a handle to shared data, so a plain copy would change along
        // with the model and the comparison at the end would hold whatever the header wrote.
        juce::ValueTree before = model.getValueTree().createCopy();
        orbisel::MainWindowHeader another (model);
        CHECK (another.getHeadphoneMuteButton().isVisible());
        // The headphones were muted earlier in this case, and the device has been removed and
        // attached again since. Both the button and the model must read unmuted, so the mute does
        // not carry over to the next connection.
        CHECK_FALSE (another.getHeadphoneMuteButton().getToggleState());
        CHECK_FALSE (model.headphonesMuted());
        CHECK (model.getValueTree().isEquivalentTo (before));
    }
}

TEST_CASE ("The settings button opens the settings page and is disabled while it shows", "[main-window][header]")
{
    WindowFixture fixture;
    auto& settingsButton = fixture.header().getSettingsButton();
    CHECK (settingsButton.isEnabled());
    // The click is posted, so the page's flag is waited for and not checked straight away. The
    // button's state is checked straight after, as it must follow the model within the same
    // change.
    settingsButton.getInnerButton().triggerClick();
    REQUIRE (uitest::runUntil ([&] { return fixture.model.isSettingsPanelVisible(); }));
    CHECK_FALSE (settingsButton.isEnabled());

    // Back from the settings page, the keyboard starts at the top of the window: the logo,
    // first in the header's focus order.
    REQUIRE (uitest::runUntil ([&] {
        // Activation is granted by the desktop and arrives later, if at all, so the request is
        // repeated on each poll until the window reports itself active. Without an active window
        // no component can hold the keyboard focus, and the check of the logo below would mean
        // nothing.
        fixture.window->toFront (true);
        settingsButton.grabKeyboardFocus();
        return fixture.window->isActiveWindow();
    }));
    fixture.model.setSettingsPanelVisible (false);
    CHECK (settingsButton.isEnabled());
    CHECK (uitest::runUntil ([&] { return fixture.header().getLogo().hasKeyboardFocus (false); }));
}

TEST_CASE ("Below 900 by 680 the window scrolls its content; its size stays within limits", "[main-window][layout]")
{
    WindowFixture fixture;
    auto& window = *fixture.window;
    auto& content = fixture.content();
    auto& viewport = window.getTopLevelComponent().getViewport();

    CHECK (window.getContentComponent()->getBounds().getWidth() == 900);
    CHECK (fixture.header().getBounds() == juce::Rectangle<int> (30, 30, 840, 30));

    window.setSize (600, 400);
    uitest::runPending();
    CHECK (viewport.isVerticalScrollBarShown());
    CHECK (viewport.isHorizontalScrollBarShown());
    // The window is now smaller than the content's minimum in both directions. The content keeps
    // 900 by 680 and the viewport shows a part of it, instead of squeezing the layout.
    CHECK (content.getBounds().getWidth() == 900);
    CHECK (content.getBounds().getHeight() == 680);

    // Scrolled to the end, the header moves with the content: it stays 30 pixels from the top
    // of the content, 30 pixels high.
    viewport.setViewPosition (300, 280);
    CHECK (fixture.header().getBounds() == juce::Rectangle<int> (30, 30, 840, 30));
    // Scrolling moves the content inside the viewport, so its position is the negative of the view
    // position. The header's bounds are relative to the content and must not change. The offsets
    // are what the smaller window leaves over: 900 - 600 = 300 and 680 - 400 = 280.
    CHECK (content.getPosition() == juce::Point<int> (-300, -280));

    auto* constrainer = window.getConstrainer();
    REQUIRE (constrainer != nullptr);
    // The frame size may be absent, in which case it counts as zero. It matters for the upper
    // limit, which applies to the content: with a frame 2 pixels wide on either side, the widest
    // window would be 904.
    const auto frame = window.getPeer()->getFrameSizeIfPresent();
    const auto frameWidth = frame ? (*frame).getLeftAndRight() : 0;
    const auto frameHeight = frame ? (*frame).getTopAndBottom() : 0;
    // A size asked for and the size that should come out: 50 by 20 is raised to the minimum of 180
    // by 136, 2000 by 1500 is cut to the full content plus the frame, and 500 by 300 lies between
    // the limits and passes unchanged.
    const struct
    {
        juce::Rectangle<int> asked, expected;
    } sizes[] = {
        { { 100, 100, 50, 20 }, { 100, 100, 180, 136 } },
        { { 100, 100, 2000, 1500 }, { 100, 100, 900 + frameWidth, 680 + frameHeight } },
        { { 100, 100, 500, 300 }, { 100, 100, 500, 300 } },
    };
    for (const auto& size : sizes)
    {
        // The flags stand for the top, left, bottom and right edges, so this is a drag of the
        // bottom right corner. The checks compare width and height; the position in the rows is
        // not compared.
        constrainer->setBoundsForComponent (&window, size.asked, false, false, true, true);
        CHECK (window.getBounds().getWidth() == size.expected.getWidth());
        CHECK (window.getBounds().getHeight() == size.expected.getHeight());
    }
}

TEST_CASE ("While the lightbox holds a component, everything else in the window is hidden from accessibility", "[main-window][accessibility]")
{
    WindowFixture fixture;
    auto& content = fixture.content();
    juce::Component lifted;
    content.addAndMakeVisible (lifted);

    content.getLightbox().addComponent (&lifted);
    // Checking the direct children is enough: JUCE reports a component as inaccessible when any of
    // its parents is, so the contents of the header and the page are covered with them. The
    // lightbox is left out because it must stay reachable for the component it holds.
    for (auto* child : content.getChildren())
        if (child != &content.getLightbox())
            CHECK_FALSE (child->isAccessible());

    content.getLightbox().removeComponent();
    for (auto* child : content.getChildren())
        CHECK (child->isAccessible());
}

TEST_CASE ("A colour-scheme change rebuilds the content once, later, and leaves no listener behind", "[main-window][theme]")
{
    WindowFixture fixture;
    auto& window = *fixture.window;
    // Taken before the rebuild, to be compared after it. Had the old content stayed registered
    // beside the new one, the number would grow with each change of scheme.
    const auto listeners = fixture.dispatcher.getNumListeners();
    REQUIRE (window.getContentBuildCount() == 1);

    fixture.model.setColourScheme (2);
    // Posted: the listener call that asked for it returns first.
    CHECK (window.getContentBuildCount() == 1);
    uitest::runPending();
    CHECK (window.getContentBuildCount() == 2);
    // Setting the scheme that is already in use must not rebuild, so the count stays at 2 even
    // after the posted messages have run.
    fixture.model.setColourScheme (2);
    uitest::runPending();
    CHECK (window.getContentBuildCount() == 2);

    // The old tree left the application's dispatcher: actions reach only live components.
    CHECK (fixture.dispatcher.getNumListeners() == listeners);
    // A component of the old tree that was still registered would be called here after its
    // deletion. The dispatcher delivers later, so the pending messages have to run for the action
    // to arrive.
    fixture.dispatcher.dispatch (std::make_unique<orbisel::actions::DismissFeedback>());
    uitest::runPending();

    SECTION ("a rebuild posted just before the window goes does nothing")
    {
        // The change has posted a rebuild, and the window is destroyed before the message is
        // handled. The message must notice that its window is gone. Afterwards the dispatcher has
        // no listeners left, since those it had came with the window.
        fixture.model.setColourScheme (1);
        fixture.window.reset();
        uitest::runPending();
        CHECK (fixture.dispatcher.getNumListeners() == 0);
    }
}

TEST_CASE ("A desktop dark-mode change rebuilds the content only under the System scheme", "[main-window][theme]")
{
    struct Row
    {
        int scheme;
        int rebuilds;
    };
    // Scheme 0 follows the desktop and expects one rebuild; schemes 1 and 2 are fixed and expect
    // none.
    const Row rows[] = { { 0, 1 }, { 1, 0 }, { 2, 0 } };

    for (const auto& row : rows)
    {
        INFO ("scheme " << row.scheme);
        // Set before the window exists, so that switching to true further down is a real change in
        // each row, whatever the row before left behind.
        orbisel::DarkModeSource::get().setDarkMode (false);
        WindowFixture fixture;
        fixture.model.setColourScheme (row.scheme);
        uitest::runPending();
        // Read after the scheme is set, because setting it may itself rebuild the content. What
        // counts is the difference: for scheme 0 the count must go up by exactly one, for the
        // others it must stay.
        const auto builds = fixture.window->getContentBuildCount();

        orbisel::DarkModeSource::get().setDarkMode (true);
        uitest::runPending();
        CHECK (fixture.window->getContentBuildCount() == builds + row.rebuilds);
    }
    // The dark-mode source is reached through a static accessor and outlives this case, so the
    // last row's dark setting is withdrawn here and does not leak into later tests.
    orbisel::DarkModeSource::get().setDarkMode ({});
}

TEST_CASE ("The window background is the scheme's colour under its texture", "[main-window][theme]")
{
    WindowFixture fixture;
    for (const int scheme : { 1, 2 })
    {
        INFO ("scheme " << scheme);
        fixture.model.setColourScheme (scheme);
        uitest::runPending();
        auto& topLevel = fixture.window->getTopLevelComponent();
        const auto image = uitest::snapshot (topLevel);
        uitest::saveSnapshot (image, "main-window-scheme-" + juce::String (scheme) + ".png");

        // The margin left of the page shows only the background. The texture is noise, so the
        // colour is an average.
        int red = 0, green = 0, blue = 0, count = 0;
        // The page begins 30 pixels in, so x from 2 to 24 stays inside the margin. That is 167
        // rows of 12 columns, 2004 pixels; at 255 each the sums reach about half a million, well
        // within an int, and the count cannot be zero when it divides them.
        for (int y = 100; y < 600; y += 3)
            for (int x = 2; x < 26; x += 2, ++count)
            {
                const auto pixel = image.getPixelAt (x, y);
                red += pixel.getRed();
                green += pixel.getGreen();
                blue += pixel.getBlue();
            }
        const auto average = juce::Colour::fromRGB (static_cast<juce::uint8> (red / count), static_cast<juce::uint8> (green / count), static_cast<juce::uint8> (blue / count));
        const auto expected = fixture.window->getOrbiselLookAndFeel().findColour (orbisel::windowBackgroundColourId);
        INFO ("average " << average.toDisplayString (false) << ", palette " << expected.toDisplayString (false));
        CHECK (uitest::isClose (average, expected, 24));
    }
}

TEST_CASE ("The footer shows the maker's logo at the look and feel's height", "[main-window][footer]")
{
    WindowFixture fixture;
    orbisel::MainWindowFooter footer;
    fixture.content().addAndMakeVisible (footer);
    footer.setBounds (0, 600, 900, 60);
    auto& logo = footer.getLogo();
    CHECK (logo.getComponentID() == "logo");
    CHECK (logo.getTitle() == "Kestrane Logo");
    CHECK (logo.getHeight() == 20);
    // The logo is centred in the footer's height: 60 - 20 leaves 40, half of it above. The footer
    // itself is open to accessibility but has no title, so that the logo's title is the one to be
    // read.
    CHECK (logo.getY() == 20);
    CHECK (footer.isAccessible());
    CHECK (footer.getTitle().isEmpty());
}

TEST_CASE ("An analytics session runs while the window is the active one", "[main-window][analytics]")
{
    WindowFixture fixture (Consent::granted);
    auto& session = fixture.window->getAnalyticsController().getSessionControl();
    // Another top-level window of the program, to move the activation to.
    juce::DocumentWindow other ("Other", juce::Colours::grey, 0);
    other.setUsingNativeTitleBar (true);
    other.setContentNonOwned (new juce::Component(), false);
    // The window was told not to own its content, so this pointer does. It is declared after the
    // window and is therefore destroyed first, which is why the case ends by making the window let
    // go of the content.
    std::unique_ptr<juce::Component> otherContent (other.getContentComponent());
    otherContent->setWantsKeyboardFocus (true);
    other.centreWithSize (200, 100);
    other.setVisible (true);

    REQUIRE (uitest::runUntil ([&] {
        fixture.window->toFront (true);
        fixture.header().getSettingsButton().grabKeyboardFocus();
        return fixture.window->isActiveWindow();
    }));
    CHECK (uitest::runUntil ([&] { return session.isSessionActive(); }));

    // Giving the other window's content the keyboard moves the activation there, which needs the
    // content to accept focus. The session is polled for in both directions, because activation
    // reaches the program through the desktop and not within the call.
    REQUIRE (uitest::runUntil ([&] {
        otherContent->grabKeyboardFocus();
        return ! fixture.window->isActiveWindow();
    }));
    CHECK (uitest::runUntil ([&] { return ! session.isSessionActive(); }));
    other.clearContentComponent();
}

TEST_CASE ("Each chosen page is shown as its component, one at a time, below the lightbox", "[main-window][pages]")
{
    WindowFixture fixture;
    auto& content = fixture.content();
    auto& model = fixture.model;

    // The argument is a null pointer whose type names the expected page; its value is not used.
    // JUCE keeps children from back to front, so a page one index below the lightbox is covered by
    // it and by nothing in between.
    const auto currentIs = [&] (auto* expectedType) {
        using Expected = std::remove_pointer_t<decltype (expectedType)>;
        auto* page = content.getCurrentPage();
        return page != nullptr && dynamic_cast<Expected*> (page) != nullptr && page->isVisible()
               && content.getIndexOfChildComponent (page) == content.getIndexOfChildComponent (&content.getLightbox()) - 1;
    };

    CHECK (currentIs (static_cast<orbisel::DeviceDisconnectedPanel*> (nullptr)));
    // The page's cell: 30 pixels in, 20 below the header.
    CHECK (content.getCurrentPage()->getBounds() == juce::Rectangle<int> (30, 80, 840, 570));
    fixture.attach (0x8217);
    CHECK (currentIs (static_cast<orbisel::OrbiselTwoMainHub*> (nullptr)));
    model.removeDevice();
    fixture.attach (0x8216);
    CHECK (currentIs (static_cast<orbisel::OrbiselOneMainHub*> (nullptr)));
    model.removeDevice();
    fixture.attach (0x8217, true);
    CHECK (currentIs (static_cast<orbisel::UpdatePromptPanel*> (nullptr)));
    model.startDeviceUpdate();
    CHECK (currentIs (static_cast<orbisel::UpdateInProgressPanel*> (nullptr)));

    // Exactly one page: the header, the page, the lightbox (and the look-and-feel views).
    int pages = 0;
    // Counts the pages among the children after several changes. A page left behind by an earlier
    // change would make it 2, even if it were hidden behind the current one.
    for (auto* child : content.getChildren())
        pages += dynamic_cast<orbisel::PanelComponent*> (child) != nullptr ? 1 : 0;
    CHECK (pages == 1);

    auto image = uitest::snapshot (fixture.window->getTopLevelComponent());
    uitest::saveSnapshot (image, "main-window-update-in-progress.png");
}

TEST_CASE ("The settings and consent pages; the feedback banner on top until either of its actions", "[main-window][pages]")
{
    SECTION ("settings and consent pages")
    {
        WindowFixture fixture (Consent::notAnswered);
        CHECK (dynamic_cast<orbisel::AnalyticsConsentPanel*> (fixture.content().getCurrentPage()) != nullptr);
        fixture.model.setSettingsPanelVisible (true);
        CHECK (dynamic_cast<orbisel::SettingsPanel*> (fixture.content().getCurrentPage()) != nullptr);
    }

    SECTION ("the banner")
    {
        WindowFixture fixture;
        // The flag goes straight into the tree the model wraps, since it is normally there before
        // the window is built.
        fixture.model.getValueTree().setProperty (orbisel::applicationTreeConstant::userFeedbackIsOverdue, true, nullptr);
        // Its own tree reads the flag: a scheme change builds one.
        fixture.model.setColourScheme (2);
        uitest::runPending();
        auto& content = fixture.content();
        auto& banner = content.getFeedbackPanel();
        CHECK (banner.isVisible());
        // The banner is centred at the top: (900 - 300) / 2 = 300. Being last among the children
        // puts it in front of the rest, the lightbox included.
        CHECK (banner.getBounds() == juce::Rectangle<int> (300, 0, 300, 65));
        CHECK (content.getChildren().getLast() == &banner);

        // A new page leaves the keyboard with the banner.
        REQUIRE (uitest::runUntil ([&] {
            fixture.window->toFront (true);
            banner.grabKeyboardFocus();
            return fixture.window->isActiveWindow();
        }));
        fixture.attach (0x8217);
        // Passing true also accepts focus held by a child, as the banner's own buttons may have
        // it.
        CHECK (uitest::runUntil ([&] { return banner.hasKeyboardFocus (true); }));

        fixture.dispatcher.dispatch (std::make_unique<orbisel::actions::DismissFeedback>());
        CHECK (uitest::runUntil ([&] { return ! banner.isVisible(); }));
    }
}

TEST_CASE ("A still window asks for no repaint and paints no frame, and the framework's own frames never run; a repaint asked is painted at the next frame", "[main-window][idle]")
{
    using namespace kestrane;

    WindowFixture fixture;
    REQUIRE (PaintScheduler::isInCharge());
    auto* peer = fixture.window->getPeer();
    REQUIRE (peer != nullptr);

    // Counts the callbacks of the framework's own frame timer. With the paint scheduler in charge
    // the count must still be zero at the end, after frames have been painted. The listener is a
    // local object, so it is removed from the peer before the case ends.
    struct FrameworkFrames : juce::ComponentPeer::VBlankListener
    {
        void onVBlank() override
        {
            ++count;
        }
        int count = 0;
    } frameworkFrames;
    peer->addVBlankListener (&frameworkFrames);

    // The first page is painted, and nothing on it moves.
    REQUIRE (uitest::runUntil ([&] { return fixture.window->isShowing() && ! PaintScheduler::isPainting(); }));
    // Two separate signs of stillness: no repaint was asked for while the pending messages ran,
    // and the scheduler is not running frames. Either could fail alone, for a request can be made
    // without changing a pixel.
    const auto asked = PaintScheduler::getRepaintRequestCount();
    uitest::runPending();
    CHECK (PaintScheduler::getRepaintRequestCount() == asked);
    CHECK_FALSE (PaintScheduler::isPainting());

    // A component asks: one frame paints it, and the frames stop.
    struct Probe : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::red);
        }
        int paints = 0;
    } probe;
    fixture.content().addAndMakeVisible (probe);
    probe.setBounds (2, 2, 10, 10);
    const auto painted = uitest::runUntil ([&] { return probe.paints > 0 && ! PaintScheduler::isPainting(); });
    INFO ("paints " << probe.paints << ", painting " << PaintScheduler::isPainting() << ", showing " << probe.isShowing());
    REQUIRE (painted);
    const auto paints = probe.paints;

    probe.repaint();
    // The request must start the frames at once, before any message runs. The wait then asks for
    // both the paint and the end of the frames, so that the check for exactly one more paint also
    // catches a second frame that paints the probe again.
    CHECK (PaintScheduler::isPainting());
    REQUIRE (uitest::runUntil ([&] { return probe.paints > paints && ! PaintScheduler::isPainting(); }));
    CHECK (probe.paints == paints + 1);

    CHECK (frameworkFrames.count == 0);
    peer->removeVBlankListener (&frameworkFrames);
    fixture.content().removeChildComponent (&probe);
}

TEST_CASE ("A click the display sent while a frame was painting reaches its component without waiting for the display's next event", "[main-window][idle]")
{
    WindowFixture fixture;
    auto* peer = fixture.window->getPeer();
    REQUIRE (peer != nullptr);
    REQUIRE (uitest::runUntil ([&] { return fixture.window->isShowing() && ! kestrane::PaintScheduler::isPainting(); }));

    // Painting, it asks the display something (as a paint that needs the window's place does):
    // the X library reads the click that came first into its queue while it waits for the
    // answer, and the connection the loop waits on has nothing left to read.
    struct Probe : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::red);
            // The flag is cleared as it is read, so one click is sent however often the probe is
            // painted. It is set after the first frames have ended, which keeps the ordinary
            // paints from sending anything.
            if (std::exchange (clickWhilePainting, false))
            {
                // The probe sits at (5, 5) in the window and is 10 pixels wide and high, so 5 + 2
                // lands inside it. The click comes from a separate connection, as a user's would;
                // asking for the mouse position next makes this connection wait for an answer and
                // so take the click into its queue.
                clickSent = uitest::clickFromAnotherClient (window, 5 + 2, 5 + 2);
                juce::Desktop::getMousePosition();
            }
        }
        void mouseUp (const juce::MouseEvent&) override
        {
            ++clicks;
        }
        unsigned long window = 0;
        bool clickWhilePainting = false;
        bool clickSent = false;
        int clicks = 0;
    } probe;
    probe.window = reinterpret_cast<unsigned long> (peer->getNativeHandle());
    fixture.window->addAndMakeVisible (probe);
    probe.setBounds (5, 5, 10, 10);
    REQUIRE (uitest::runUntil ([&] { return ! kestrane::PaintScheduler::isPainting(); }));

    probe.clickWhilePainting = true;
    probe.repaint();
    REQUIRE (uitest::runUntil ([&] { return ! probe.clickWhilePainting; }));
    REQUIRE (probe.clickSent);
    // Nothing more is sent to the window here, so the click has to be found in the queue by the
    // loop itself. If the loop waited for new data on the connection, the count would stay at 0
    // until the time ran out.
    CHECK (uitest::runUntil ([&] { return probe.clicks == 1; }, 2000));
    fixture.window->removeChildComponent (&probe);
}

namespace
{
/** Runs the loop until what the X server sent has been handled and the frames it brought
    are painted. */
void settle()
{
    // Handling events may ask for repaints, and painting may post further messages, so the pending
    // messages run both before and after the wait for the frames.
    uitest::runPending();
    REQUIRE (uitest::runUntil ([] { return ! kestrane::PaintScheduler::isPainting(); }));
    uitest::runPending();
}

/** The pixels of the window on the screen that differ from what it paints now, outside
    `covered` (another window over it, in the window's coordinates). */
int stalePixels (juce::Component& window, juce::Rectangle<int> covered = {})
{
    // Compares two sources: the pixels the X server holds, and a fresh paint of the same
    // component. A difference means that a repaint was missed. The painted pixel is made opaque
    // because the screen has no transparency to compare with, and a small distance in colour is
    // allowed. Both pictures are saved when they differ, to show where.
    const auto screen = uitest::onScreen (window);
    REQUIRE (screen.isValid());
    const auto painted = uitest::snapshot (window);
    int stale = 0;

    for (int y = 0; y < screen.getHeight(); ++y)
        for (int x = 0; x < screen.getWidth(); ++x)
            if (! covered.contains (x, y) && ! uitest::isClose (screen.getPixelAt (x, y), painted.getPixelAt (x, y).withAlpha (1.0f), 16))
                ++stale;

    if (stale > 0)
    {
        uitest::saveSnapshot (screen, "stale-on-screen.png");
        uitest::saveSnapshot (painted, "stale-painted.png");
    }
    return stale;
}

juce::AlertWindow* findMessageBox()
{
    // Null both when nothing is modal and when the modal component is something else, so it can be
    // polled before the box opens and after it closes.
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}
} // namespace

TEST_CASE ("While a question or a lightbox stands over the window and after it closes, the screen shows what the window paints: a look that changed meanwhile is repainted", "[main-window][paint]")
{
    // The entries are functions because the components they return do not exist yet when the table
    // is made: the button that closes can be looked up only once the question or lightbox is open.
    struct Row
    {
        const char* what;
        std::function<juce::Component&(WindowFixture&)> opener;
        std::function<bool()> isOpen;
        std::function<juce::Component&()> closer;
    };

    const auto settingsPage = [] (WindowFixture& fixture) -> orbisel::SettingsPanel& {
        fixture.model.setSettingsPanelVisible (true);
        auto* page = dynamic_cast<orbisel::SettingsPanel*> (fixture.content().getCurrentPage());
        REQUIRE (page != nullptr);
        return *page;
    };
    const auto hostPreamp = [] (WindowFixture& fixture) -> orbisel::MainPreampControls& {
        auto* hub = dynamic_cast<orbisel::OrbiselTwoMainHub*> (fixture.content().getCurrentPage());
        REQUIRE (hub != nullptr);
        auto* controls = hub->getHostPreamp().getMainControls();
        REQUIRE (controls != nullptr);
        return *controls;
    };

    WindowFixture fixture;
    fixture.attach (0x8217);
    // Shared by the functions of the second row: its opener stores the controls here, and its
    // other two read them. While it is null the lightbox counts as closed, so the opener has to
    // run first.
    orbisel::MainPreampControls* preamp = nullptr;

    const Row rows[] {
        { "the factory reset question, cancelled",
          [&] (WindowFixture& f) -> juce::Component& { return settingsPage (f).getDeviceSettings().getFactoryDefaultButton(); },
          [] { return findMessageBox() != nullptr && findMessageBox()->isShowing(); },
          []() -> juce::Component& {
              for (auto* child : findMessageBox()->getChildren())
                  if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Cancel")
                      return *button;
              // FAIL ends the test by throwing, so the return after it is not reached; it is there
              // because the function must return a reference.
              FAIL ("no Cancel in the question");
              return *findMessageBox();
          } },
        { "automatic gain's lightbox, cancelled",
          [&] (WindowFixture& f) -> juce::Component& {
              preamp = &hostPreamp (f);
              // The countdown stands still, so that the screen can be compared with a later paint.
              preamp->getAutoGainView().setClock ([start = juce::Time::getCurrentTime()] { return start; });
              return preamp->getButtonGroup().getAutoGainButton();
          },
          [&] { return preamp != nullptr && preamp->getAutoGainView().isShowing(); },
          [&]() -> juce::Component& { return preamp->getAutoGainView().getCancelButton(); } },
    };

    for (const auto& row : rows)
    {
        INFO (row.what);
        // Brings back the hub, which the second row needs as the current page after the first row
        // has left the settings page showing.
        fixture.model.setSettingsPanelVisible (false);
        settle();
        auto& opener = row.opener (fixture);
        settle();

        // Real clicks: each press is painted before its release comes.
        const auto press = [] (juce::Component& target) {
            // The press is made on the X server's screen and not at the window's peer, so the
            // target's centre is needed in screen coordinates.
            const auto centre = target.getScreenBounds().getCentre();
            REQUIRE (testing::pressAt (centre.x, centre.y));
            settle();
        };
        const auto release = [] {
            REQUIRE (testing::releaseButton());
            settle();
        };

        press (opener);
        release();
        REQUIRE (uitest::runUntil (row.isOpen));
        settle();

        // Pressed, the pointer has left what opened it for the closing button.
        auto& closer = row.closer();
        // The closing button is held down but not released, so whatever it closes is still open
        // for the first comparison. By then the pointer has left the opener, whose hover look must
        // have been repainted underneath.
        press (closer);
        // A message box has a window, and thus a peer, of its own, and its area is left out
        // because the main window's pixels are hidden there. The lightbox lives inside the main
        // window and is painted by it, so nothing is left out. Once closed, the whole window is
        // compared in both rows.
        auto* cover = closer.getPeer() != fixture.window->getPeer() ? closer.getTopLevelComponent() : nullptr;
        const auto covered = cover != nullptr ? fixture.window->getLocalArea (nullptr, cover->getScreenBounds()) : juce::Rectangle<int>();
        CHECK (stalePixels (*fixture.window, covered) == 0);

        release();
        REQUIRE (uitest::runUntil ([&] { return ! row.isOpen(); }));
        settle();
        CHECK (stalePixels (*fixture.window) == 0);
    }
}

TEST_CASE ("A colour-scheme change reaches the screen whole: no reading of it between two frames or within one mixes the two schemes", "[main-window][paint]")
{
    WindowFixture fixture;
    fixture.attach (0x8217);
    auto& window = *fixture.window;
    // The scheme, once the window has rebuilt its content in it and painted it.
    const auto shown = [&] (int scheme) {
        // Taken before the scheme changes, so that the wait sees the rebuild it causes. The scheme
        // must differ from the current one: an equal one rebuilds nothing, and the wait would run
        // out.
        const auto builds = window.getContentBuildCount();
        fixture.model.setColourScheme (scheme);
        REQUIRE (uitest::runUntil ([&] { return window.getContentBuildCount() > builds; }));
        settle();
        return uitest::onScreen (window);
    };

    const auto dark = shown (2);
    REQUIRE (dark.isValid());

    // Light, read as the screen stands between the X server's requests.
    const auto x = window.getWidth() / 2;
    // Started while the dark scheme is on the screen and stopped after the light one has settled,
    // so the readings span the whole change. One column at half the width is read, from top to
    // bottom.
    uitest::ColumnSampler sampler (window, x);
    const auto light = shown (1);
    const auto readings = sampler.stop();
    REQUIRE (light.isValid());

    int mixed = 0, darkReadings = 0, lightReadings = 0;
    for (const auto& column : readings)
    {
        // Pixels close to both schemes, or to neither, decide nothing and are left out. A column
        // with 400 pixels that are only dark and 280 that are only light counts as mixed; one with
        // 400 only dark and none only light counts as dark.
        int darkOnly = 0, lightOnly = 0;
        for (int y = 0; y < static_cast<int> (column.size()); ++y)
        {
            const auto colour = juce::Colour (column[static_cast<size_t> (y)]);
            const auto isDark = uitest::isClose (colour, dark.getPixelAt (x, y), 4);
            const auto isLight = uitest::isClose (colour, light.getPixelAt (x, y), 4);
            darkOnly += isDark && ! isLight ? 1 : 0;
            lightOnly += isLight && ! isDark ? 1 : 0;
        }
        mixed += darkOnly > 0 && lightOnly > 0 ? 1 : 0;
        darkReadings += darkOnly > 0 && lightOnly == 0 ? 1 : 0;
        lightReadings += lightOnly > 0 && darkOnly == 0 ? 1 : 0;
    }
    // The readings saw the change happen.
    CHECK (darkReadings > 0);
    CHECK (lightReadings > 0);
    CHECK (mixed == 0);
}

TEST_CASE ("A window the display has unmapped paints nothing, and is painted whole once it is mapped again", "[main-window][paint]")
{
    using kestrane::PaintScheduler::isPainting;

    WindowFixture fixture;
    auto& window = *fixture.window;
    struct Probe : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (colour);
        }
        // The colour changes while the window is unmapped, so that a screen still showing the old
        // picture afterwards differs visibly from a fresh paint.
        juce::Colour colour { juce::Colours::red };
        int paints = 0;
    } probe;
    fixture.content().addAndMakeVisible (probe);
    probe.setBounds (2, 2, 10, 10);
    settle();
    REQUIRE (probe.paints > 0);
    const auto handle = reinterpret_cast<unsigned long> (window.getPeer()->getNativeHandle());

    // Minimised, it goes on asking, as moving meters do, and nothing is drawn.
    REQUIRE (uitest::setMappedFromAnotherClient (handle, false));
    settle();
    const auto paints = probe.paints;
    probe.colour = juce::Colours::blue;
    // Ten requests with 20 milliseconds of message loop after each, time enough for frames to run
    // if the scheduler still made any. The paint count must not move, and the scheduler must not
    // be left running for a window that cannot be seen.
    for (int frame = 0; frame < 10; ++frame)
    {
        probe.repaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    settle();
    CHECK (probe.paints == paints);
    CHECK_FALSE (isPainting());

    // Shown again, the screen shows all of it as it is now.
    REQUIRE (uitest::setMappedFromAnotherClient (handle, true));
    settle();
    CHECK (probe.paints > paints);
    CHECK (stalePixels (window) == 0);
    fixture.content().removeChildComponent (&probe);
}

TEST_CASE ("A window asked to paint after the X server has gone sends it nothing and closes without a crash", "[main-window][paint]")
{
    // In a process of its own, whose connection it breaks: ten seconds of frames asked after
    // the loss, as moving meters ask while a slow machine shuts down, would overrun the X
    // library's buffer if anything were still sent.
    juce::ChildProcess helper;
    // Both output streams are collected, so the reason the helper prints when it gives up appears
    // in the test's message.
    REQUIRE (helper.start (PAINT_AFTER_DISPLAY_LOSS_HELPER, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Returns when the helper closes its output, so the text is complete before it is searched.
    // The first line is required: without it the connection was never broken, and the rest would
    // prove nothing.
    const auto output = helper.readAllProcessOutput();
    INFO (output);

    REQUIRE (output.contains ("painted before the loss"));
    CHECK (output.contains ("closed"));

    // At most the frame that found the connection broken.
    REQUIRE (output.contains (" times after the loss"));
    // The last "painted " in the output stands before the number, so "painted 1 times after the
    // loss" leaves "1 times after the loss" and reads as 1. Text without a number would read as 0
    // and pass, which is why the line is required first.
    CHECK (output.fromLastOccurrenceOf ("painted ", false, false).getIntValue() <= 1);
    CHECK (helper.waitForProcessToFinish (5000));
    // The helper returns 2 without a display and 3 if its window was not painted in time; a crash
    // also ends in something other than 0.
    CHECK (helper.getExitCode() == 0);
}
