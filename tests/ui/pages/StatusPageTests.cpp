/*
 * Builds the three status pages, for a missing device, a needed update and a running update, and
 * checks their texts, layout, clicks and drawn pixels. Most tests put one page into a PageFixture,
 * whose window, look and feel and Model stand in for the application, then read the page back
 * through its getters. Clicks and wall-clock time are driven by hand: links end in a recording
 * launcher, the update button changes the Model, and the spinner reads a replaceable clock. The
 * last test repeats the title check under the application's own look and feel. Members and locals
 * are declared so that pages are destroyed before the window and Model they use.
 */
#include "AppLookAndFeelSupport.h"
#include "PageTestSupport.h"

#include <kestrane/widgets/MemoryImages.h>
#include <orbisel/EmbeddedResources.h>
#include <orbisel/StatusPages.h>

#include <testing/RecordingUrlLauncher.h>

#include <cmath>
#include <functional>

namespace
{
using orbisel::Model;
using R = juce::Rectangle<int>;
using LAF = uitest::TestLookAndFeel;

constexpr int pageWidth = 900;
constexpr int pageHeight = 680;

/** A page filling a window of the main window's size, under the test look and feel. */
struct PageFixture
{
    // Takes ownership but returns the concrete type, so the test can use the page's own getters.
    // The reference stays valid because moving the unique_ptr does not move the page. A second
    // call replaces the held page and ends the life of the first, along with references into it.
    template <typename Page>
    Page& show (std::unique_ptr<Page> newPage)
    {
        auto& made = *newPage;
        page = std::move (newPage);
        window.addAndMakeVisible (*page);
        page->setBounds (0, 0, pageWidth, pageHeight);
        return made;
    }

    // Members are destroyed from the bottom up: the page goes before the window, and both before
    // the look and feel they draw with. Moving the look and feel below its users would leave them
    // with a dangling pointer.
    pagetest::PageLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    Model model;
    uitest::DesktopWindow window { pageWidth, pageHeight, &lookAndFeel };
    std::unique_ptr<juce::Component> page;
};

// One label with what it should show. The English text doubles as the key for the translation
// lookup, and the label is reached through a function so that rows of different pages fit one
// table.
struct TextRow
{
    const char* element;
    std::function<kestrane::Label&()> label;
    const char* english;
    kestrane::TextStyleId style;
    bool wantsFocus;
};

void checkTexts (const std::vector<TextRow>& rows, bool translated)
{
    for (const auto& row : rows)
    {
        CAPTURE (row.element);
        auto& label = row.label();
        // When no translation exists, juce::translate returns the English key, so this comparison
        // alone would also pass with nothing translated. The check under "translated" closes that
        // gap by demanding a text that differs from the key.
        CHECK (label.getText() == juce::translate (row.english));
        CHECK (label.getTextStyle() == row.style);
        CHECK (label.getWantsKeyboardFocus() == row.wantsFocus);
        CHECK (pagetest::accessibleTitle (label) == label.getText());

        if (translated)
            CHECK (label.getText() != row.english);
    }
}

// The == of juce::Image compares the shared pixel object, not the pixels, so this holds only if
// the page and this call get the same shared image for the same data. Two null images would also
// compare equal, hence the isValid() test first.
bool sameImage (const juce::Image& shown, const char* data, int size)
{
    return shown.isValid() && shown == kestrane::getImageFromMemory (data, size);
}

/** Counts the Model's update callbacks. */
struct UpdateCallbacks : Model::Listener
{
    // Copies the Model and listens on the copy. The test changes the fixture's Model instead, so
    // it depends on copies of a Model reporting the same events.
    explicit UpdateCallbacks (const Model& modelToWatch)
        : model (modelToWatch)
    {
        model.addListener (this);
    }

    void deviceUpdateStarted() override
    {
        ++started;
    }

    Model model;
    int started = 0;
};

// The clock is passed to the page as a plain function that cannot capture anything, so the time it
// reports lives here. The value survives from one test to the next; set it before each tick.
juce::int64 testTime = 0;
juce::int64 testClock()
{
    return testTime;
}
} // namespace

TEST_CASE ("The status pages show their texts in their styles, translated when a translation is chosen")
{
    PageFixture fixture;
    pagetest::attachDevice (fixture.model, pagetest::orbiselTwo);
    // GENERATE runs the whole test once per value, each time with a fresh fixture.
    const bool translated = GENERATE (false, true);
    std::optional<pagetest::ScopedLanguage> language;

    // The language is chosen before the pages are constructed, so texts looked up in their
    // constructors are already translated. The optional keeps the language in force to the end of
    // the run and is destroyed after the pages but before the Model.
    if (translated)
        language.emplace (fixture.model, orbisel::Language::german);

    CAPTURE (translated);

    orbisel::DeviceDisconnectedPanel disconnected;
    orbisel::UpdatePromptPanel prompt (fixture.model);
    orbisel::UpdateInProgressPanel inProgress;

    // The casts give the list one element type, since the three pages are unrelated classes to the
    // compiler. The pages are added without being made visible: texts, styles and titles can be
    // read without drawing.
    for (juce::Component* page : { (juce::Component*) &disconnected, (juce::Component*) &prompt, (juce::Component*) &inProgress })
        fixture.window.addChildComponent (page);

    // The three titles share one style, the three body texts another, and the help line and the
    // prompt's note a third. The help line is the one label here that takes no keyboard focus.
    checkTexts ({
                    { "disconnected title", [&]() -> kestrane::Label& { return disconnected.getTitleText(); }, "Connect your Orbisel", 0x0F000000, true },
                    { "disconnected body", [&]() -> kestrane::Label& { return disconnected.getBodyText(); }, "Connect a USB cable and check that the computer icon is lit white.", 0x0F000002, true },
                    { "help", [&]() -> kestrane::Label& { return disconnected.getHelpText(); }, "Need more help?", 0x0F000008, false },
                    { "prompt title", [&]() -> kestrane::Label& { return prompt.getTitleText(); }, "Update Available", 0x0F000000, true },
                    { "prompt body", [&]() -> kestrane::Label& { return prompt.getBodyText(); }, "Your Orbisel will need to update before you can use it with Orbisel Hub.", 0x0F000002, true },
                    { "prompt note", [&]() -> kestrane::Label& { return prompt.getNoteText(); }, "Please turn off or disconnect your headphones and speakers before starting the update.", 0x0F000008, true },
                    { "progress title", [&]() -> kestrane::Label& { return inProgress.getTitleText(); }, "Updating your Orbisel", 0x0F000000, true },
                    { "progress body", [&]() -> kestrane::Label& { return inProgress.getBodyText(); }, "Please do not turn it off or disconnect it.", 0x0F000002, true },
                },
                translated);

    CHECK (disconnected.getHelpCentreLink().getText() == juce::translate ("Help Centre"));
    CHECK (disconnected.getContactSupportLink().getText() == juce::translate ("Contact Support"));
    CHECK (prompt.getStartButton().getText() == juce::translate ("Start Update"));
    CHECK (disconnected.getIllustration().getTitle() == juce::translate ("Illustration of Device"));
    // One line serves both runs: the text must equal the English in the first and differ from it
    // in the second.
    CHECK ((disconnected.getHelpCentreLink().getText() != "Help Centre") == translated);

    // The pages themselves carry no title.
    for (juce::Component* page : { (juce::Component*) &disconnected, (juce::Component*) &prompt, (juce::Component*) &inProgress })
        CHECK (page->getTitle().isEmpty());
}

TEST_CASE ("The disconnected page: the marked picture, the support links through the launcher, a centred column")
{
    PageFixture fixture;
    // The launcher is not handed to the page; the clicks on the links further down are expected to
    // arrive in its address list.
    testing::RecordingUrlLauncher browser;
    auto& page = fixture.show (std::make_unique<orbisel::DeviceDisconnectedPanel>());
    CHECK (page.getComponentID() == "deviceDisconnectedPanel");

    auto& picture = page.getIllustration();
    CHECK (sameImage (picture.getImage(), orbisel::resources::orbiseltwomarked_png, orbisel::resources::orbiseltwomarked_pngSize));
    CHECK (picture.getImagePlacement().testFlags (juce::RectanglePlacement::centred));
    CHECK (pagetest::accessibleTitle (picture) == "Illustration of Device");
    // REQUIRE, not CHECK, because the next line dereferences the handler.
    REQUIRE (picture.getAccessibilityHandler() != nullptr);
    CHECK (picture.getAccessibilityHandler()->getRole() == juce::AccessibilityRole::image);

    auto& help = page.getHelpCentreLink();
    auto& contact = page.getContactSupportLink();
    const auto site = orbisel::getSupportSiteAddress();
    CHECK (help.getURL().toString (true) == site + "/hc");
    CHECK (contact.getURL().toString (true) == site + "/hc/requests/new");
    CHECK (help.getURL().getDomain() == contact.getURL().getDomain());

    fixture.window.click (help);
    fixture.window.click (contact);
    // The addresses may arrive after the clicks return, so the test waits for both. If the wait
    // runs out, the comparison of the list fails, which also checks the order.
    uitest::runUntil ([&] { return browser.addresses.size() == 2; });
    CHECK (browser.addresses == juce::StringArray { site + "/hc", site + "/hc/requests/new" });

    // One column between 40 pixels at the top and 50 at the bottom, texts and links centred,
    // the picture across the full width between them.
    auto& title = page.getTitleText();
    auto& body = page.getBodyText();
    auto& helpText = page.getHelpText();
    CHECK (title.getY() == 40);
    // The required width is fractional; rounding it down would cut off the last part of the text.
    CHECK (title.getWidth() == (int) std::ceil (title.getRequiredWidth()));
    // One pixel of slack for odd widths: a title 301 wide placed at x = 299 has its integer centre
    // at 299 + 150 = 449, one short of 450.
    CHECK (std::abs (title.getBounds().getCentreX() - pageWidth / 2) <= 1);
    CHECK (body.getY() == title.getBottom() + 10);
    CHECK (picture.getY() == body.getBottom() + 20);
    CHECK (picture.getX() == 0);
    CHECK (picture.getWidth() == pageWidth);
    CHECK (helpText.getY() == picture.getBottom() + 15);
    CHECK (help.getY() == helpText.getBottom() + 10);
    CHECK (contact.getY() == help.getBottom());
    // The texts are measured from the top and the links end at a fixed distance from the bottom,
    // so the picture between them takes whatever height is left.
    CHECK (contact.getBottom() == pageHeight - 50);
    CHECK (help.getWidth() == help.getMinimumRequiredWidth());
    CHECK (std::abs (contact.getBounds().getCentreX() - pageWidth / 2) <= 1);

    const auto image = uitest::snapshot (page);
    uitest::saveSnapshot (image, "status-disconnected.png");
    // The point (5, 5) lies above the title, which starts at y = 40, so it shows bare page. The
    // picture's centre must differ from that colour, which proves that the image was really drawn.
    CHECK (uitest::isClose (image.getPixelAt (5, 5), LAF::panel));
    CHECK_FALSE (uitest::isClose (image.getPixelAt (picture.getBounds().getCentreX(), picture.getBounds().getCentreY()), LAF::panel));
}

TEST_CASE ("The update prompt shows the device's own picture, and its button starts the update")
{
    struct Row
    {
        std::int32_t productId;
        const char* data;
        int size;
    };

    const auto row = GENERATE (Row { pagetest::orbiselOne, orbisel::resources::orbiselone_png, orbisel::resources::orbiselone_pngSize },
                               Row { pagetest::orbiselTwo, orbisel::resources::orbiseltwo_png, orbisel::resources::orbiseltwo_pngSize });
    CAPTURE (row.productId);

    PageFixture fixture;
    auto& model = fixture.model;
    // A device that needs an update stands in the Model with its identity only.
    auto identity = pagetest::makeSpecification (row.productId).identity;
    // The REQUIRE after adding the device confirms that this identity counts as needing an update;
    // without that, the prompt would be tested in a state it is not meant for.
    identity.firmwareVersion = "1700.0";
    model.addDevice (identity);
    REQUIRE (model.deviceNeedsUpdate());

    auto& page = fixture.show (std::make_unique<orbisel::UpdatePromptPanel> (model));
    auto& picture = page.getPicture();
    CHECK (sameImage (picture.getImage(), row.data, row.size));
    CHECK_FALSE (picture.isAccessible());

    auto& button = page.getStartButton();
    CHECK (button.getStyle() == orbisel::Button::Style::toggle);
    CHECK (button.getPadding() == juce::BorderSize<int> (10, 100, 10, 100));

    // Layout: the picture with 50 pixels all round; the note 20 above the button at the bottom.
    auto& note = page.getNoteText();
    CHECK (picture.getY() == page.getBodyText().getBottom() + 50);
    // The end of a juce::Range is exclusive, so 50 to 850 leaves 50 free pixels on both sides of
    // the 900 wide page.
    CHECK (picture.getBounds().getHorizontalRange() == juce::Range<int> (50, pageWidth - 50));
    CHECK (note.getY() == picture.getBottom() + 50);
    CHECK (button.getY() == note.getBottom() + 20);
    CHECK (button.getBottom() == pageHeight - 50);
    CHECK (button.getWidth() == button.getMinimumRequiredWidth());

    const auto image = uitest::snapshot (page);
    uitest::saveSnapshot (image, row.productId == pagetest::orbiselOne ? "status-update-prompt-one.png" : "status-update-prompt-two.png");
    // Five pixels in from the left edge lies well inside the 100 pixel side padding, so the sample
    // hits the button's face and not its text.
    CHECK (uitest::isClose (image.getPixelAt (button.getX() + 5, button.getBounds().getCentreY()), LAF::toggleFace));

    // Registered just before the click, so the count covers the click alone. Exactly one callback
    // is expected: a repeated start would show as 2.
    UpdateCallbacks callbacks (model);
    fixture.window.click (button);
    CHECK (uitest::runUntil ([&] { return model.isDeviceUpdateInProgress(); }));
    CHECK (callbacks.started == 1);
}

TEST_CASE ("The update spinner turns once every 1.5 s of wall-clock time, about its current centre")
{
    PageFixture fixture;
    auto& page = fixture.show (std::make_unique<orbisel::UpdateInProgressPanel>());
    CHECK (page.isTimerRunning());
    CHECK (page.getTimerInterval() == 16);

    // From here on the test sets the time and calls timerCallback() itself, so the angles do not
    // depend on how fast the test runs.
    page.setClock (&testClock);
    auto& spinner = page.getSpinner();
    CHECK (spinner.getWidth() == 200);
    CHECK (std::abs (spinner.getBounds().getCentreX() - pageWidth / 2) <= 1);
    CHECK (spinner.getBottom() == pageHeight - 50);

    // In a rotation matrix mat00 is the cosine and mat10 the sine, so atan2 gives the signed angle
    // between -pi and pi. The offset for turning about a centre sits in other elements and does
    // not disturb it.
    const auto turnedBy = [&] (juce::int64 now) {
        testTime = now;
        page.timerCallback();
        const auto transform = spinner.getTransform();
        return std::atan2 (transform.mat10, transform.mat00);
    };

    // Whole turns, at any moment of the clock, are no turn at all.
    for (juce::int64 now : { 0LL, 1500LL, 3000LL, 1'700'000'002'500LL })
    {
        CAPTURE (now);
        CHECK (turnedBy (now) == Approx (0.0).margin (1e-6));
        // isIdentity() compares exactly, without a margin. It holds only if whole turns are
        // reduced to zero before the sine is taken, as the sine of a rounded 2 pi is not quite 0.
        CHECK (spinner.getTransform().isIdentity());
    }

    struct Row
    {
        juce::int64 now;
        double radians;
    };

    // A turn takes 1500 ms: 375 is a quarter, 750 a half. The large time leaves 1125 after
    // division by 1500, three quarters of a turn, which atan2 reports as minus a quarter. Times of
    // that size need an integer or double remainder, since neighbouring floats there lie 131072 ms
    // apart.
    for (const auto& row : { Row { 375, juce::MathConstants<double>::halfPi }, Row { 750, juce::MathConstants<double>::pi }, Row { 1'700'000'002'125LL, -juce::MathConstants<double>::halfPi } })
    {
        CAPTURE (row.now);
        const auto angle = turnedBy (row.now);
        // Half a turn may come back as pi or -pi depending on rounding. The remainder folds the
        // difference to the nearest whole turn, so -pi against pi counts as 0.
        CHECK (std::abs (std::remainder (angle - row.radians, juce::MathConstants<double>::twoPi)) < 1e-3);
    }

    // The centre stays where it is, also after the page, and with it the icon, moves.
    const auto centreStays = [&] {
        // 400 ms is 96 degrees, no whole turn, so a wrong pivot would visibly shift the centre.
        turnedBy (400);
        // A component's bounds leave its transform out and are given in its parent's coordinates,
        // the space in which the transform also works. The pivot must therefore be the spinner's
        // centre within the page, not within itself.
        const auto centre = juce::Point<float> ((float) (spinner.getX() + spinner.getWidth() / 2), (float) (spinner.getY() + spinner.getHeight() / 2));
        return centre.transformedBy (spinner.getTransform()).getDistanceFrom (centre) < 0.01f;
    };

    CHECK (centreStays());
    const auto before = spinner.getBounds();
    page.setBounds (0, 0, 600, 500);
    // Makes sure the resize really moved the spinner; otherwise the second centre check would
    // prove nothing new.
    CHECK (spinner.getBounds() != before);
    CHECK (centreStays());

    page.setBounds (0, 0, pageWidth, pageHeight);
    // Time 0 puts the spinner upright, so the saved picture is the same on each run.
    testTime = 0;
    page.timerCallback();
    const auto image = uitest::snapshot (page);
    uitest::saveSnapshot (image, "status-update-in-progress.png");
    CHECK (uitest::isClose (image.getPixelAt (5, 5), LAF::panel));
}

TEST_CASE ("The status pages under the application's look and feel: titles in the foreground colour on the page's surface")
{
    uitest::TemporaryHome home;
    uitest::AppLookAndFeelFixture fixture (orbisel::colourScheme::light, orbisel::Language::english, pageWidth, pageHeight);
    pagetest::attachDevice (fixture.model, pagetest::orbiselTwo);

    // Each page is built by its row only when its turn comes, and leaves the window when the loop
    // pass ends, so the pages never overlap. The casts throw if a row pairs a page with another
    // page's title getter.
    struct Page
    {
        const char* file;
        std::function<std::unique_ptr<juce::Component>()> make;
        std::function<kestrane::Label&(juce::Component&)> title;
    };

    const std::vector<Page> pages {
        { "status-disconnected-app.png", [] { return std::make_unique<orbisel::DeviceDisconnectedPanel>(); }, [] (juce::Component& c) -> kestrane::Label& { return dynamic_cast<orbisel::DeviceDisconnectedPanel&> (c).getTitleText(); } },
        { "status-update-prompt-app.png", [&] { return std::make_unique<orbisel::UpdatePromptPanel> (fixture.model); }, [] (juce::Component& c) -> kestrane::Label& { return dynamic_cast<orbisel::UpdatePromptPanel&> (c).getTitleText(); } },
        { "status-update-in-progress-app.png", [] { return std::make_unique<orbisel::UpdateInProgressPanel>(); }, [] (juce::Component& c) -> kestrane::Label& { return dynamic_cast<orbisel::UpdateInProgressPanel&> (c).getTitleText(); } },
    };

    const auto foreground = fixture.lookAndFeel.findColour (orbisel::foregroundColourId);

    for (const auto& row : pages)
    {
        CAPTURE (row.file);
        auto page = row.make();
        fixture.window.addAndMakeVisible (*page);
        page->setBounds (fixture.window.getLocalBounds());
        uitest::runPending();

        // The whole window is captured, yet the title's bounds are used directly as image
        // coordinates. That works because the page fills the window from its origin.
        const auto image = uitest::snapshot (fixture.window);
        uitest::saveSnapshot (image, row.file);

        const auto& title = row.title (*page);
        CHECK (title.getHeight() > 20);
        // The tolerance of 40 admits smoothed glyph edges, which blend text and background; more
        // than 20 such pixels means that the title is readable in the foreground colour.
        CHECK (uitest::countPixelsNear (image, title.getBounds(), foreground, 40) > 20);
    }
}
