// The settings page: the device block as devices come and go, the consent box both ways, the
// colour scheme, the factory reset through its message box, the links, the header's close
// button, and the page in keyboard and assistive-technology order.
#include "SettingsTestSupport.h"

#include <catch2/catch.hpp>

#include "AppLookAndFeelSupport.h"
#include "EmulatorProgram.h"

#include <orbisel/AdaMediator.h>
#include <orbisel/ApplicationInfo.h>
#include <orbisel/WebPages.h>
#include <orbisel/analytics/AnalyticsConsentPanel.h>
#include <orbisel/settings/SettingsPanel.h>
#include <testing/ScopedEnvironment.h>

#include <optional>

using orbisel::SettingsPanel;
using Consent = kestrane::analytics::Model::Consent;

namespace
{
// Runs the settings page in a window against a model the tests change by hand and, in the last
// test, against an emulated device that reaches the model through the mediator. The SettingsPage
// fixture owns the window, model and page; tests attach a device, click, and compare the texts,
// bounds and model state that result. A page can be closed and reopened over the same model, which
// separates what the model keeps from what a page holds. The factory reset passes through a modal
// message box that appears and leaves asynchronously, so tests wait for it before looking up its
// buttons.
constexpr std::int32_t orbiselOne = 0x8216;
constexpr std::int32_t orbiselTwo = 0x8217;
// What the main window gives a page.
constexpr int pageWidth = 840, pageHeight = 570;

// Only the product and the driver version vary, so expected texts can be written out in full. An
// empty driver version means it is not known, and the page then leaves out that line.
orbisel::DeviceSpecification makeSpecification (std::int32_t productId, std::optional<juce::String> driverVersion)
{
    orbisel::DeviceSpecification spec;
    spec.identity.serialNumber = "S123";
    spec.identity.productId = productId;
    spec.identity.firmwareVersion = "1.1.1769.0";
    spec.identity.driverVersion = driverVersion;
    spec.identity.firmwareIsEncrypted = true;
    spec.preamps = { orbisel::PreampRole::host };
    spec.mixerChannels = { orbisel::MixerChannelRole::host };
    spec.meterChannelCounts = { { orbisel::MixerChannelRole::host, 1 } };
    return spec;
}

/** As the device mediator attaches a device that runs current firmware. */
void attachDevice (orbisel::Model& model, std::int32_t productId, std::optional<juce::String> driverVersion)
{
    const auto spec = makeSpecification (productId, driverVersion);
    // The order matters: the identity alone makes the page show a connection, and the
    // specification then brings the remaining lines and controls.
    model.addDevice (spec.identity);
    model.setDeviceSpecification (spec);
}

/** The settings page as the window shows it: the look and feel installed as the default first,
    the page at the 840 by 570 pixels the main window gives its pages. */
struct SettingsPage
{
    SettingsPage()
    {
        open();
    }

    ~SettingsPage()
    {
        // The page goes while the window that shows it and the model it was built on are still
        // there.
        page.reset();
    }

    // Replaces the page with a new one over the same model. When a page is already open, the new
    // one is built before the old one is destroyed, so both exist for a moment. References taken
    // from the old page are dead afterwards and must be fetched again.
    void open()
    {
        page = std::make_unique<SettingsPanel> (model);
        window.addAndMakeVisible (*page);
        page->setBounds (window.getLocalBounds());
        uitest::runPending();
    }

    orbisel::DeviceSettingsComponent& device()
    {
        return page->getDeviceSettings();
    }

    /** Scrolls the page until `component` shows, as a user does, and clicks it. */
    void click (juce::Component& component)
    {
        auto& view = page->getContentView();
        // The area is measured in the scrolled content's coordinates, the same ones getViewArea()
        // uses. This suits components inside the content; the header's button is clicked through
        // the window directly.
        const auto area = view.getViewedComponent()->getLocalArea (&component, component.getLocalBounds());
        // Scrolls only when some part is out of sight, and then brings the component's top to the
        // top of the view as far as the content allows.
        if (! view.getViewArea().contains (area))
            view.setViewPosition (0, area.getY());
        window.click (component);
    }

    /** The texts the device block shows, top to bottom. */
    std::vector<juce::String> deviceLines()
    {
        std::vector<juce::String> lines;
        auto& d = device();

        // The sequence comes from this list, not from positions on screen, so comparing the result
        // proves which lines are visible and what they say. Hidden labels are skipped.
        for (auto* label : std::initializer_list<kestrane::Label*> { &d.getTitle(), &d.getConnectionLabel(), &d.getSampleRateLabel(), &d.getFirmwareLabel(), &d.getDriverLabel() })
            if (label->isVisible())
                lines.push_back (label->getText());

        // Brackets set controls apart from plain text lines in the expected lists.
        if (d.getFactoryDefaultButton().isVisible())
            lines.push_back ("[" + d.getFactoryDefaultButton().getText() + "]");

        // The target controls count by existing, not by visibility: the pointer is null when the
        // block has none.
        if (d.getTargetControls() != nullptr)
            lines.push_back ("[targets]");

        return lines;
    }

    uitest::PageTestLookAndFeel lookAndFeel;
    // Ends before the look and feel above is destroyed. Message boxes that are given no look and
    // feel of their own also pick up this default.
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    uitest::DesktopWindow window { pageWidth, pageHeight, &lookAndFeel };
    orbisel::Model model;
    // A pointer, so that tests can close or replace the page while the model and window stay.
    std::unique_ptr<SettingsPanel> page;
};

// Gives null both when nothing is modal and when the modal component is something other than an
// alert window, so callers can poll it. The box still belongs to whoever opened it.
juce::AlertWindow* findMessageBox()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Looks through the box's direct children for an exact match of the shown text, so the caller has
// to pass the text in the language in use. Gives null when no button matches.
juce::Button* findButton (juce::AlertWindow& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}
} // namespace

TEST_CASE ("The device block shows what is known of the device, and only that", "[settings]")
{
    struct Row
    {
        const char* name;
        std::int32_t productId; // 0: no device
        std::optional<juce::String> driverVersion;
        orbisel::Language language;
        std::vector<juce::String> lines;
    };
    // Each row lists every line expected, so an extra line fails as surely as a missing one. Rows
    // differ in one respect from the first: the driver version, the product, the language, or
    // there being no device. The German row expects its sample rate line in English.
    const auto row = GENERATE (Row { "Two with a driver version", orbiselTwo, "4.2.1", orbisel::Language::english, { "Orbisel", "Connected: Orbisel Two", "Sample rate: 48kHz", "Firmware version: 1.1.1769.0", "Driver version: 4.2.1", "[Restore factory defaults]", "[targets]" } },
                               Row { "Two without a driver version", orbiselTwo, std::nullopt, orbisel::Language::english, { "Orbisel", "Connected: Orbisel Two", "Sample rate: 48kHz", "Firmware version: 1.1.1769.0", "[Restore factory defaults]", "[targets]" } },
                               Row { "One", orbiselOne, "4.2.1", orbisel::Language::english, { "Orbisel", "Connected: Orbisel One", "Sample rate: 48kHz", "Firmware version: 1.1.1769.0", "Driver version: 4.2.1", "[Restore factory defaults]", "[targets]" } },
                               Row { "Two in German", orbiselTwo, "4.2.1", orbisel::Language::german, { "Orbisel", "Verbunden: Orbisel Two", "Sample rate: 48kHz", "Firmware-Version: 1.1.1769.0", "Treiberversion: 4.2.1", "[Werkseinstellungen wiederherstellen]", "[targets]" } },
                               Row { "no device", 0, std::nullopt, orbisel::Language::english, { "Orbisel", "Disconnected" } });
    INFO (row.name);

    SettingsPage fixture;
    // Declared after the fixture, so the language scope ends while the model it was given still
    // exists.
    uitest::ScopedLanguage language (fixture.model, row.language);

    if (row.productId != 0)
        attachDevice (fixture.model, row.productId, row.driverVersion);

    // The fixture's first page was built before the language and the device were set; a new one is
    // built with both in place.
    fixture.open();
    CHECK (fixture.deviceLines() == row.lines);

    // The block is laid out as tall as what it shows, and the analytics block follows it.
    auto& device = fixture.device();
    // The preferred height is fractional and the laid-out height is whole, so they may differ by
    // up to a pixel.
    CHECK (std::abs (device.getHeight() - device.getPreferredHeight()) <= 1.0f);
    CHECK (fixture.page->getAnalyticsSection().getY() == device.getBottom() + 25);

    // Just the two English rows for this product pass, one with a driver version and one without,
    // so each file name is written once.
    if (row.productId == orbiselTwo && row.language == orbisel::Language::english)
        uitest::saveSnapshot (uitest::snapshot (fixture.window), row.driverVersion ? "settings-page.png" : "settings-page-no-driver.png");
}

TEST_CASE ("A known driver version adds exactly its line to the device block", "[settings]")
{
    SettingsPage withDriver;
    attachDevice (withDriver.model, orbiselTwo, "4.2.1");
    // Both fixtures live at once so their layouts can be compared. The later one is destroyed
    // first, which lets the nested default look and feel scopes unwind in order.
    SettingsPage withoutDriver;
    attachDevice (withoutDriver.model, orbiselTwo, std::nullopt);

    const auto driverLine = withDriver.device().getDriverLabel().getHeight();
    // A label of no height would let the comparisons below pass without a line having been added.
    CHECK (driverLine > 0);
    // To the pixel that rounding the fractional text heights leaves.
    CHECK (std::abs (withDriver.device().getHeight() - (withoutDriver.device().getHeight() + driverLine)) <= 1);
    // What follows the device block must move down by the same amount as the block grew.
    CHECK (std::abs (withDriver.page->getAnalyticsSection().getY() - (withoutDriver.page->getAnalyticsSection().getY() + driverLine)) <= 1);
}

TEST_CASE ("The device block follows the device as it comes and goes while the page is open", "[settings]")
{
    SettingsPage fixture;
    // Kept from before any device was attached, to show at the end that removal restores the
    // layout completely.
    const auto analyticsYWithout = fixture.page->getAnalyticsSection().getY();
    CHECK (fixture.deviceLines() == std::vector<juce::String> { "Orbisel", "Disconnected" });

    // Identity first: a device that needs a firmware update stops here.
    const auto spec = makeSpecification (orbiselTwo, "4.2.1");
    fixture.model.addDevice (spec.identity);
    // No messages are pumped after the model call, so the block has to update itself within it.
    // The same holds for the later steps.
    CHECK (fixture.deviceLines() == std::vector<juce::String> { "Orbisel", "Connected: Orbisel Two" });

    fixture.model.setDeviceSpecification (spec);
    // Seven entries: title, connection, sample rate, firmware, driver, the reset button and the
    // target controls.
    CHECK (fixture.deviceLines().size() == 7);
    // Measured after the block updated itself: nothing overlaps, the chooser gets all it needs.
    auto& device = fixture.device();
    CHECK (std::abs (device.getHeight() - device.getPreferredHeight()) <= 1.0f);
    CHECK (fixture.page->getAnalyticsSection().getY() == device.getBottom() + 25);
    auto* targets = device.getTargetControls();
    // The checks below go through this pointer, so the test must stop if the controls were not
    // made.
    REQUIRE (targets != nullptr);
    CHECK (targets->getHeight() == targets->getMinimumRequiredHeight());
    // The group has to end inside its parent; otherwise its last choices would be cut off even at
    // their full height.
    CHECK (targets->getRadioGroup().getBottom() <= targets->getHeight());
    CHECK (targets->getRadioGroup().getHeight() == targets->getRadioGroup().getMinimumRequiredHeight());

    fixture.model.removeDevice();
    CHECK (fixture.deviceLines() == std::vector<juce::String> { "Orbisel", "Disconnected" });
    // Asked for again because the pointer taken earlier must not be used once the device is gone.
    CHECK (device.getTargetControls() == nullptr);
    CHECK (fixture.page->getAnalyticsSection().getY() == analyticsYWithout);
}

TEST_CASE ("The consent box writes the consent and follows it when the consent page changes it", "[settings]")
{
    SettingsPage fixture;
    auto& checkBox = fixture.page->getAnalyticsConsent().getCheckBox();
    // Taken once and read after each change, so it also shows that this object follows consent
    // given through the pages.
    auto view = fixture.model.getAnalyticsModel();
    CHECK_FALSE (checkBox.getToggleState());
    CHECK (checkBox.getTickBoxSize() == 20);

    fixture.click (checkBox);
    CHECK (view.getConsent() == Consent::granted);
    CHECK (checkBox.getToggleState());

    fixture.click (checkBox);
    // Unticking records an explicit refusal, not merely the absence of a grant.
    CHECK (view.getConsent() == Consent::declined);
    CHECK_FALSE (checkBox.getToggleState());

    // The first-run page, over the same consent, answers "Share".
    orbisel::AnalyticsConsentPanel consentPage (fixture.model.getAnalyticsModel());
    // Laid over the open settings page in the same window, so both pages are attached to one model
    // while the answer is given.
    fixture.window.addAndMakeVisible (consentPage);
    consentPage.setBounds (fixture.window.getLocalBounds());
    fixture.window.click (consentPage.getButtons().getShareButton());
    fixture.window.removeChildComponent (&consentPage);
    CHECK (view.getConsent() == Consent::granted);
    // The settings page was not rebuilt in between, so its box can only have changed by following
    // the model.
    CHECK (checkBox.getToggleState());

    // A new page shows the stored answer.
    fixture.open();
    // Goes through the fixture again, since the earlier checkBox reference belonged to the page
    // that open() replaced.
    CHECK (fixture.page->getAnalyticsConsent().getCheckBox().getToggleState());
}

TEST_CASE ("Choosing Dark writes colour scheme 2 at once, and the reopened page shows Dark", "[settings]")
{
    SettingsPage fixture;
    auto& selector = fixture.page->getApplicationStatus().getThemeSelector();
    CHECK (selector.getSelectedIndex() == 0);
    // The button's index is also the value stored in the model, so the order System, Light, Dark
    // must be kept: index 2 is stored as scheme 2.
    CHECK (selector.getButton (0)->getText() == "System");
    CHECK (selector.getButton (1)->getText() == "Light");
    CHECK (selector.getButton (2)->getText() == "Dark");

    fixture.click (*selector.getButton (2));
    CHECK (fixture.model.getColourScheme() == 2);

    // Closing the old page before the new one is built leaves the model as the sole carrier of the
    // choice between them.
    fixture.page.reset();
    fixture.open();
    auto& reopened = fixture.page->getApplicationStatus().getThemeSelector();
    CHECK (reopened.getSelectedIndex() == 2);
    CHECK (reopened.getButton (2)->getToggleState());
    CHECK_FALSE (reopened.getButton (0)->getToggleState());
    CHECK (fixture.model.getColourScheme() == 2);
}

TEST_CASE ("Restoring factory defaults asks first; only OK restores, and only while the page lives", "[settings]")
{
    enum class Answer
    {
        cancel,
        ok,
        okAfterPageClosed
    };
    // Three runs: refuse, accept with the page open, and accept after the page has been closed
    // under the open question.
    const auto answer = GENERATE (Answer::cancel, Answer::ok, Answer::okAfterPageClosed);
    INFO ("answer " << static_cast<int> (answer));

    SettingsPage fixture;
    attachDevice (fixture.model, orbiselTwo, "4.2.1");
    auto& button = fixture.device().getFactoryDefaultButton();

    fixture.click (button);
    // The box opens some time after the click. Waiting until it is showing, not merely modal,
    // makes sure its buttons can be clicked.
    REQUIRE (uitest::runUntil ([] { return findMessageBox() != nullptr && findMessageBox()->isShowing(); }));
    auto* box = findMessageBox();
    CHECK (box->getName() == "Restore factory defaults");
    CHECK (box->getDescription() == "Restore factory defaults. Press OK to restore all the settings on your Orbisel.");
    CHECK (box->getAlertType() == juce::MessageBoxIconType::WarningIcon);
    CHECK (box->getNumButtons() == 2);
    // Painted by the application's look and feel, the default one.
    CHECK (&box->getLookAndFeel() == &fixture.lookAndFeel);
    // Nothing happens while the question is open.
    CHECK_FALSE (fixture.model.isDeviceUpdateInProgress());

    // The box stays up without its page, so its answer arrives when the page that asked no longer
    // exists and must not touch it.
    if (answer == Answer::okAfterPageClosed)
        fixture.page.reset();

    // Cancel is pressed in the first run only; the other two press the same OK and differ in
    // whether the page is still there.
    auto* choice = findButton (*box, answer == Answer::cancel ? "Cancel" : "OK");
    REQUIRE (choice != nullptr);
    // The box is a window of its own, so the click goes to that window and not to the fixture's.
    uitest::clickOnItsWindow (*choice);
    REQUIRE (uitest::runUntil ([] { return findMessageBox() == nullptr; }));
    // The answer may be delivered after the box has gone, so pending messages run before the model
    // is checked, above all where nothing should have happened.
    uitest::runPending();

    // Expected to be true for just one of the three answers: OK with the page still open.
    const auto restores = answer == Answer::ok;
    CHECK (fixture.model.isFactoryDefaultRequested() == restores);
    CHECK (fixture.model.isDeviceUpdateInProgress() == restores);
}

TEST_CASE ("The settings page's links open through the launcher and Close Settings clears the flag", "[settings]")
{
    uitest::RecordingUrlLauncher launcher;
    SettingsPage fixture;
    // Set first, so that the cleared flag at the end is the button's doing and not the starting
    // value.
    fixture.model.setSettingsPanelVisible (true);

    fixture.click (fixture.page->getApplicationStatus().getLicenceLink());
    fixture.click (fixture.page->getAnalyticsConsent().getLink());
    // Comparing the whole list checks the order of the two clicks and that neither link opened
    // twice.
    CHECK (launcher.launched == std::vector<juce::String> { orbisel::getTechnologyLicenceAddress().toString (true), orbisel::getPrivacyPolicyAddress().toString (true) });
    CHECK (launcher.launched.front().endsWith ("/kestrane-technology-license-terms"));

    auto* close = fixture.page->getHeaderButton();
    REQUIRE (close != nullptr);
    CHECK (close->getInnerButton().getTitle() == "Close Settings");
    // The header does not scroll with the content, so the window's click is used without the
    // fixture's scrolling.
    fixture.window.click (*close);
    CHECK_FALSE (fixture.model.isSettingsPanelVisible());
}

TEST_CASE ("The settings page is laid out from the Part's measures", "[settings]")
{
    SettingsPage fixture;
    attachDevice (fixture.model, orbiselTwo, "4.2.1");
    auto& page = *fixture.page;
    // Converts a component's bounds to page coordinates, however deeply it is nested, so blocks
    // inside the scrolled view can be compared with the page's own measures.
    const auto inPage = [&] (juce::Component& c) { return page.getLocalArea (&c, c.getLocalBounds()); };

    // With a page of 840 by 570 this is x 15, y 535, width 810 and height 20, which leaves 15
    // pixels below the logo.
    CHECK (page.getLogo().getBounds() == juce::Rectangle<int> (15, pageHeight - 35, pageWidth - 30, 20));
    // This comes to 780 by 475 at (30, 50). It ends at 525, ten pixels above the logo's top at
    // 535.
    CHECK (page.getContentBounds() == juce::Rectangle<int> (30, 50, pageWidth - 60, pageHeight - 35 - 40 - 20));
    CHECK (page.getContentView().getBounds() == page.getContentBounds());
    CHECK (inPage (page.getApplicationSection()).getTopLeft() == juce::Point<int> (30, 50));
    // The width left after any vertical scroll bar, so the bar does not cover the blocks.
    CHECK (page.getApplicationSection().getWidth() == page.getContentView().getMaximumVisibleWidth());
    CHECK (page.getApplicationSection().getHeight() == page.getApplicationSection().getMinimumRequiredHeight());
    CHECK (page.getDeviceSettings().getY() == page.getApplicationSection().getBottom() + 25);
    CHECK (page.getHeaderButton()->getRight() == pageWidth - 8);

    auto& status = page.getApplicationStatus();
    CHECK (status.getThemeHeading().getY() == status.getLicenceLink().getBottom() + 10);
    CHECK (status.getThemeSelector().getWidth() == status.getThemeSelector().getMinimumRequiredWidth());
}

TEST_CASE ("At its real bounds the settings page keeps every block whole and scrolls what does not fit", "[settings]")
{
    SettingsPage fixture;
    auto& page = *fixture.page;
    auto& view = page.getContentView();
    // A lambda and not a stored list, because the heights the blocks need change once a device is
    // attached. Each entry pairs a block with the height it asks for.
    const auto blocks = [&] { return std::vector<std::pair<juce::Component*, float>> { { &page.getApplicationSection(), static_cast<float> (page.getApplicationSection().getMinimumRequiredHeight()) },
                                                                                       { &page.getDeviceSettings(), page.getDeviceSettings().getPreferredHeight() },
                                                                                       { &page.getAnalyticsSection(), static_cast<float> (page.getAnalyticsSection().getMinimumRequiredHeight()) } }; };

    // Without a device the blocks fit: nothing to scroll.
    CHECK_FALSE (view.canScrollVertically());

    attachDevice (fixture.model, orbiselTwo, "4.2.1");
    for (const auto& [block, needed] : blocks())
        CHECK (std::abs (static_cast<float> (block->getHeight()) - needed) <= 1.0f);
    // With one they need more than the page has: the view scrolls, and scrolled down the last
    // block shows whole above the logo.
    REQUIRE (view.canScrollVertically());
    // The full content height lies beyond the last valid position; the viewport limits it, which
    // scrolls to the very end.
    view.setViewPosition (0, view.getViewedComponent()->getHeight());
    const auto analytics = page.getLocalArea (&page.getAnalyticsSection(), page.getAnalyticsSection().getLocalBounds());
    CHECK (analytics.getBottom() <= page.getLogo().getY());
    // Ending above the logo is not enough: the block must also start below the top of the content
    // area, or part of it would be scrolled away.
    CHECK (page.getContentBounds().contains (analytics));

    // Keyboard focus brings what it reaches into view.
    view.setViewPosition (0, 0);
    // The check box sits in the last block, out of view from the top, so focusing it has to scroll
    // down; the licence link then tests the way back up.
    auto& checkBox = page.getAnalyticsConsent().getCheckBox().getInnerButton();
    REQUIRE (fixture.window.focus (checkBox));
    uitest::runPending();
    CHECK (view.getViewArea().contains (view.getViewedComponent()->getLocalArea (&checkBox, checkBox.getLocalBounds())));
    auto& licence = page.getApplicationStatus().getLicenceLink().getInnerButton();
    REQUIRE (fixture.window.focus (licence));
    uitest::runPending();
    CHECK (view.getViewArea().contains (view.getViewedComponent()->getLocalArea (&licence, licence.getLocalBounds())));
}

TEST_CASE ("The settings page is read top to bottom by keyboard and assistive technology, its containers unseen", "[settings]")
{
    SettingsPage fixture;
    attachDevice (fixture.model, orbiselTwo, "4.2.1");
    auto& page = *fixture.page;
    // Built from the application's own version, so the expected text stays right when the version
    // changes.
    const auto version = juce::String ("Version: ") + orbisel::getApplicationVersion();

    const std::vector<juce::String> expectedFocus {
        "Close Settings",
        "Orbisel Hub",
        version,
        "Technology Licenses",
        "Theme",
        "System",
        "Light",
        "Dark",
        "Orbisel",
        "Connected: Orbisel Two",
        "Sample rate: 48kHz",
        "Firmware version: 1.1.1769.0",
        "Driver version: 4.2.1",
        "Restore factory defaults",
        "Auto Gain",
        "Change the target Mic Level for Auto Gain:",
        "Default",
        "Stream",
        "Camera",
        "Analytics",
        "Share Orbisel Hub usage data",
        "Privacy Policy",
    };
    // Starts from the header's button, so the list begins with Close Settings although that button
    // lies outside the scrolled content.
    CHECK (uitest::tabThrough (fixture.window, page.getHeaderButton()->getInnerButton(), uitest::describeFocus) == expectedFocus);

    // Every element is one assistive technology can reach by itself, under the page's title;
    // no block, section or radio-group separator appears as an element of its own. The blocks
    // need more than the page's height: the scroll bar that moves them comes last.
    auto elements = uitest::accessibleElements (fixture.window);
    CHECK (elements.front() == "role " + juce::String (static_cast<int> (page.getAccessibilityHandler()->getRole())) + ": Settings");
    // The check on the last element relies on the bar being there, and the bar shows because an
    // attached device makes the blocks too tall.
    REQUIRE (page.getContentView().getVerticalScrollBar().isVisible());
    CHECK (elements.back() == "role " + juce::String (static_cast<int> (juce::AccessibilityRole::scrollBar)) + ": ");
    // With the bar gone and the page's own element skipped below, what remains should match the
    // focus order one for one.
    elements.pop_back();
    std::vector<juce::String> titles;

    for (auto it = std::next (elements.begin()); it != elements.end(); ++it)
        titles.push_back (it->fromFirstOccurrenceOf (": ", false, false));

    CHECK (titles == expectedFocus);
}

TEST_CASE ("End to end: the page shows the emulated Orbisel Two; OK on the factory reset resets it, and the page shows it again", "[settings][e2e]")
{
    const auto confirm = GENERATE (false, true);
    INFO ((confirm ? "OK" : "Cancel"));

    // The device road as the application runs it, in folders of the test's own.
    uitest::ScopedTemporaryFolder devices { "kdev-settings" };
    // Set before the emulator and the mediator are created, so both work with the test's folder
    // from the start.
    testing::ScopedEnvironment deviceDirectory { "KESTRANE_DEVICE_DIR", devices.folder.getFullPathName() };
    uitest::TemporaryHome home;

    SettingsPage fixture;
    auto& model = fixture.model;
    apptest::EmulatorProgram emulator { { "--model", "orbisel-two", "--instance", "settings-e2e" } };
    const auto original = emulator.find();
    REQUIRE (original.has_value());
    // A known setting to look for later: a reset must change it, and a cancelled one must leave it
    // alone.
    emulator.set (original->id, "preampGainStage", 50);

    auto mediator = std::make_unique<orbisel::AdaMediator>();
    mediator->setModel (model);
    // Allows up to 30 seconds, as the device has to be found and read by way of a separate
    // program.
    REQUIRE (uitest::runUntil ([&] { return model.deviceSpecificationKnown(); }, 30000));

    // The page was open before the device came: it shows it now.
    const auto lines = fixture.deviceLines();
    // At least six, not exactly seven, since the driver line may be missing; the entries read
    // below come before it and keep their indexes.
    REQUIRE (lines.size() >= 6);
    CHECK (lines[1] == "Connected: Orbisel Two");
    CHECK (lines[3] == "Firmware version: " + model.getFirmwareVersion());
    CHECK (lines[3].endsWith ("1769.0"));

    fixture.click (fixture.device().getFactoryDefaultButton());
    REQUIRE (uitest::runUntil ([] { return findMessageBox() != nullptr && findMessageBox()->isShowing(); }));
    // The wait above has just proved that a box is showing, so the pointer can be followed here.
    auto* choice = findButton (*findMessageBox(), confirm ? "OK" : "Cancel");
    REQUIRE (choice != nullptr);
    uitest::clickOnItsWindow (*choice);

    if (confirm)
    {
        // The answer arrives once the box has left the screen.
        CHECK (uitest::runUntil ([&] { return model.isDeviceUpdateInProgress(); }));
        // The device restarts with the factory's settings and comes back under a new id.
        REQUIRE (uitest::runUntil ([&] { return ! model.hasDevice(); }, 30000));
        CHECK (fixture.deviceLines() == std::vector<juce::String> { "Orbisel", "Disconnected" });
        // Both conditions are needed: the returned device must be fully known, and the model must
        // have finished with the update.
        REQUIRE (uitest::runUntil ([&] { return model.deviceSpecificationKnown() && ! model.isDeviceUpdateInProgress(); }, 30000));

        // The identifier found earlier no longer fits after the restart, so the emulator is
        // searched again.
        const auto returned = emulator.find();
        REQUIRE (returned.has_value());
        // The device's own count shows that it was reset once; the gain check then shows that the
        // marked value did not survive.
        CHECK (emulator.status (returned->id).find ("factory-resets 1") != std::string::npos);
        CHECK (emulator.get (returned->id, "preampGainStage") != 50);
    }
    else
    {
        // Time enough for a reset to have started, had one been asked for.
        uitest::runUntil ([] { return false; }, 500);
        CHECK_FALSE (model.isDeviceUpdateInProgress());
        // No restart took place, so the first identifier still names the device.
        CHECK (emulator.status (original->id).find ("factory-resets 0") != std::string::npos);
        CHECK (emulator.get (original->id, "preampGainStage") == 50);
    }

    // In both runs the page must end with as many lines as before, whether the device stayed or
    // left and returned.
    CHECK (fixture.deviceLines().size() == lines.size());
    CHECK (fixture.deviceLines()[1] == "Connected: Orbisel Two");

    // The registry goes first, as when the application quits with a device attached.
    fixture.page.reset();
    // The emulator is still running and the model still exists, so the mediator is taken down with
    // a live device on one side and a valid model on the other.
    mediator.reset();
}
