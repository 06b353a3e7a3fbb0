// The first-run consent page: the two answers through real clicks and keys, the text column,
// the answer buttons' widths in English and German, keyboard order and what assistive
// technology sees.
#include "SettingsTestSupport.h"

#include <catch2/catch.hpp>

#include <orbisel/WebPages.h>
#include <orbisel/analytics/AnalyticsConsentPanel.h>

#include <kestrane/analytics/Controller.h>

using orbisel::AnalyticsConsentPanel;
using Consent = kestrane::analytics::Model::Consent;

namespace
{
/** The application's model and the consent page over its analytics model, on the desktop. */
struct ConsentPage
{
    // The members are built in the order of their declaration: the look and feel before the window
    // that uses it, and the language before the page, whose texts are then made in that language.
    explicit ConsentPage (int width = 900, int height = 560, orbisel::Language language = orbisel::Language::english)
        : window (width, height, &lookAndFeel)
        , scopedLanguage (model, language)
    {
        page = std::make_unique<AnalyticsConsentPanel> (model.getAnalyticsModel());
        window.addAndMakeVisible (*page);
        page->setBounds (window.getLocalBounds());
        uitest::runPending();
    }

    ~ConsentPage()
    {
        // The page goes while the window that holds it and the model it works on still exist.
        page.reset();
    }

    juce::Rectangle<int> inPage (juce::Component& component) const
    {
        // A component's bounds are relative to its parent, which may be nested inside the page, so
        // they are converted from the parent's coordinates.
        return page->getLocalArea (component.getParentComponent(), component.getBounds());
    }

    uitest::PageTestLookAndFeel lookAndFeel;
    uitest::DesktopWindow window;
    orbisel::Model model;
    uitest::ScopedLanguage scopedLanguage;
    std::unique_ptr<AnalyticsConsentPanel> page;
};

/** The settings the analytics controller needs, with a server address that nothing is sent to:
    no session is opened here. */
kestrane::analytics::CountlySettings controllerSettings (const juce::File& folder)
{
    kestrane::analytics::CountlySettings settings;
    settings.serverAddress = juce::URL ("http://127.0.0.1:9");
    settings.applicationKey = "test";
    // The folder is what ties two controllers together: given the same one, the second can read
    // what the first stored.
    settings.dataFolder = folder;
    settings.applicationVersion = "1.0.0";
    return settings;
}
} // namespace

TEST_CASE ("Each consent button stores its answer, which the next start reads back", "[consent]")
{
    // The name in each row is the test's own key for choosing a button, not the text the button
    // shows.
    struct Row
    {
        const char* button;
        bool byKeyboard;
        Consent stored;
    };
    const auto row = GENERATE (Row { "share", false, Consent::granted },
                               Row { "do not share", false, Consent::declined },
                               Row { "share", true, Consent::granted },
                               Row { "do not share", true, Consent::declined });
    INFO (row.button << (row.byKeyboard ? " by Space" : " by a click"));

    juce::TemporaryFile folder;
    // The temporary file supplies just an unused path, so the folder has to be created before a
    // controller can store anything in it.
    REQUIRE (folder.getFile().createDirectory());
    ConsentPage fixture;
    kestrane::analytics::Model controllerView = fixture.model.getAnalyticsModel();
    // The controller exists before the answer is given, so it is there to store the change in the
    // folder.
    auto controller = std::make_unique<kestrane::analytics::Controller> (controllerView, controllerSettings (folder.getFile()));

    // The page controller's own view, which decides whether the page stays.
    auto pageControllerView = fixture.model.getAnalyticsModel();
    // Without an unanswered start the checks below could pass with no click at all. It also shows
    // that an empty folder does not count as an answer.
    REQUIRE (pageControllerView.getConsent() == Consent::notAnswered);

    auto& buttons = fixture.page->getButtons();
    // Both branches are cast to the common base so that the conditional can yield one reference
    // type.
    auto& button = juce::String (row.button) == "share" ? static_cast<orbisel::Button&> (buttons.getShareButton())
                                                        : static_cast<orbisel::Button&> (buttons.getDoNotShareButton());

    if (row.byKeyboard)
    {
        // The inner framework button is the one that takes the keyboard, so the focus goes there
        // and not to the outer button.
        REQUIRE (fixture.window.focus (button.getInnerButton()));
        REQUIRE (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey)));
        // The key press may take effect after the call returns, so the test waits for some answer
        // first and compares it with the row below.
        REQUIRE (uitest::runUntil ([&] { return pageControllerView.getConsent() != Consent::notAnswered; }));
    }
    else
    {
        fixture.window.click (button);
    }

    CHECK (pageControllerView.getConsent() == row.stored);

    // Next start: a new tree and controller over the same folder read the answer, so the page
    // is not chosen again.
    controller.reset();
    // This tree shares nothing with the fixture's model, so an answer found in it can have come
    // from the folder alone.
    juce::ValueTree nextStart { "Model" };
    kestrane::analytics::Model nextView { nextStart.getOrCreateChildWithName (kestrane::analytics::Model::analyticsType, nullptr) };
    kestrane::analytics::Controller nextController (nextView, controllerSettings (folder.getFile()));
    CHECK (nextView.getConsent() == row.stored);
}

TEST_CASE ("The explanation is a 440-pixel column centred in the page, also when the page is narrower", "[consent]")
{
    // Covers a page wider than the column, one exactly as wide and two narrower ones, of which one
    // is odd.
    const auto width = GENERATE (900, 440, 300, 301);
    INFO ("page width " << width);
    ConsentPage fixture (width, 560);
    auto& content = fixture.page->getContent();
    const auto explanation = content.getExplanation().getBounds();
    const auto link = content.getLink().getBounds();

    CHECK (content.getWidth() == width);
    CHECK (explanation.getWidth() == 440);
    // At 900 this gives 230. At 300 it is negative, -70, so the column sticks out on both sides
    // instead of shrinking. At 301, -139 / 2 is cut to -69, which leaves 69 pixels over on the
    // left and 70 on the right; hence the tolerance of one below.
    CHECK (explanation.getX() == (width - 440) / 2);
    // Overflowing both edges alike (to the pixel that odd widths leave).
    CHECK (std::abs (-explanation.getX() - (explanation.getRight() - width)) <= 1);
    CHECK (link.getX() == explanation.getX());
    CHECK (link.getY() == explanation.getBottom() + 20);
    // The link starts at the column's left edge but is only as wide as its text, so the empty
    // space beside it is not clickable.
    CHECK (link.getWidth() == content.getLink().getMinimumRequiredWidth());
    CHECK (explanation.getHeight() == juce::roundToInt (content.getExplanation().getRequiredHeight (440.0f)));
    // Wrapped to the column, not one line per paragraph.
    CHECK (content.getExplanation().getRequiredHeight (440.0f) > content.getExplanation().getRequiredHeight (10000000.0f));
}

TEST_CASE ("The page stacks title, subtitle, text and answers from the top, centred", "[consent]")
{
    ConsentPage fixture (900, 560);
    auto& page = *fixture.page;
    const auto title = page.getTitleText().getBounds();
    const auto subtitle = page.getSubtitle().getBounds();
    const auto content = page.getContent().getBounds();
    const auto buttons = page.getButtons().getBounds();

    CHECK (title.getY() == 40);
    // The centre of a 900-pixel page is 450. An odd width cannot be centred to the pixel, so a
    // difference of one is allowed.
    CHECK (std::abs (title.getCentreX() - 450) <= 1);
    // Rounded up, because a width rounded down would be too narrow for the text.
    CHECK (title.getWidth() == static_cast<int> (std::ceil (page.getTitleText().getRequiredWidth())));
    CHECK (subtitle.getY() == title.getBottom() + 10);
    CHECK (std::abs (subtitle.getCentreX() - 450) <= 1);
    CHECK (content.getY() == subtitle.getBottom() + 50);
    CHECK (buttons.getY() == content.getBottom() + 50);
    // The answers are fixed to 50 pixels above the bottom edge, at 510, and the content ends 50
    // above them. The content therefore takes up whatever height is left.
    CHECK (buttons.getBottom() == 560 - 50);
    // The row of answers spans the whole page; the buttons are centred inside it.
    CHECK (buttons.getX() == 0);
    CHECK (buttons.getWidth() == 900);

    const auto image = uitest::snapshot (fixture.window);
    uitest::saveSnapshot (image, "consent-page.png");
    // The answer buttons are painted where they are laid out (the toggle face of the test look).
    const auto share = fixture.inPage (page.getButtons().getShareButton());
    // Three pixels in from the left edge at mid height is on the button's face, clear of its
    // centred text.
    CHECK (uitest::isClose (image.getPixelAt (share.getX() + 3, share.getCentreY()), uitest::TestLookAndFeel::toggleFace));
}

TEST_CASE ("The answer buttons are equally wide, 30 pixels apart and centred, in English and German", "[consent]")
{
    // The texts differ in length between the languages, so the common width has to follow from the
    // text and cannot be a fixed number.
    const auto language = GENERATE (orbisel::Language::english, orbisel::Language::german);
    INFO ("language " << static_cast<int> (language));
    ConsentPage fixture (900, 560, language);
    auto& buttons = fixture.page->getButtons();
    auto& share = buttons.getShareButton();
    auto& doNotShare = buttons.getDoNotShareButton();

    if (language == orbisel::Language::german)
        CHECK (share.getText() == "Anonyme Nutzungsdaten teilen");

    // Both buttons take the width that the longer text needs.
    const auto wider = juce::jmax (share.getMinimumRequiredWidth(), doNotShare.getMinimumRequiredWidth());
    CHECK (share.getWidth() == wider);
    CHECK (doNotShare.getWidth() == wider);
    // The shorter text is widened, not clipped.
    CHECK (juce::jmin (share.getMinimumRequiredWidth(), doNotShare.getMinimumRequiredWidth()) < wider);

    CHECK (doNotShare.getRight() + 30 == share.getX());
    // The space left of the first button equals the space right of the second, to the pixel an odd
    // remainder leaves.
    CHECK (std::abs (doNotShare.getX() - (buttons.getWidth() - share.getRight())) <= 1);
    CHECK (share.getHeight() == buttons.getHeight());
    CHECK (share.getHeight() == share.getMinimumRequiredHeight());

    if (language == orbisel::Language::german)
        uitest::saveSnapshot (uitest::snapshot (fixture.window), "consent-page-german.png");
}

TEST_CASE ("The consent page is read in order by keyboard and assistive technology, its containers unseen", "[consent]")
{
    ConsentPage fixture;
    auto& page = *fixture.page;

    // The order the Tab key must follow. The texts take the focus as well, so a keyboard user can
    // have them read, and declining comes before sharing, as on the screen from left to right.
    const std::vector<juce::String> expectedFocus {
        "Welcome to Orbisel Hub",
        "Help us make Orbisel even better by sharing how you use it.",
        page.getContent().getExplanation().getText(),
        "Privacy Policy",
        "Do not share usage data",
        "Share anonymous usage data",
    };
    CHECK (uitest::tabThrough (fixture.window, page.getTitleText(), uitest::describeFocus) == expectedFocus);

    // The same order as for the keyboard, now with each element's role. An extra entry for a
    // container would make the lists differ.
    const std::vector<juce::String> expectedElements {
        "text: Welcome to Orbisel Hub",
        "text: Help us make Orbisel even better by sharing how you use it.",
        "text: " + page.getContent().getExplanation().getText(),
        "link: Privacy Policy",
        "button: Do not share usage data",
        "button: Share anonymous usage data",
    };
    CHECK (uitest::accessibleElements (page) == expectedElements);

    // The page itself has no title for assistive technology.
    REQUIRE (page.getAccessibilityHandler() != nullptr);
    CHECK (page.getAccessibilityHandler()->getTitle().isEmpty());
    // An ignored container is left out of what assistive technology reads, while the elements
    // inside it are still found, as the list above shows.
    CHECK (page.getContent().getAccessibilityHandler()->getRole() == juce::AccessibilityRole::ignored);
    CHECK (page.getButtons().getAccessibilityHandler()->getRole() == juce::AccessibilityRole::ignored);
}

TEST_CASE ("The consent page's link opens the privacy policy through the launcher", "[consent]")
{
    // Must exist before the click, so that the address is recorded here instead of being opened in
    // a browser.
    uitest::RecordingUrlLauncher launcher;
    ConsentPage fixture;
    auto& link = fixture.page->getContent().getLink();
    fixture.window.click (link);
    // REQUIRE, because taking the front of an empty list is undefined. It also rules out that one
    // click opens the address twice.
    REQUIRE (launcher.launched.size() == 1);
    CHECK (launcher.launched.front() == orbisel::getPrivacyPolicyAddress().toString (true));
    CHECK (launcher.launched.front().endsWith ("/privacy-policy"));
    // Reading the policy is not an answer, so the consent must stay open afterwards.
    CHECK (fixture.model.getAnalyticsModel().getConsent() == Consent::notAnswered);
}
