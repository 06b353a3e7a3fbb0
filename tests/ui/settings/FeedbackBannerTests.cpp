// The feedback banner: its two buttons through real clicks with the launcher recorder and the
// real feedback controller behind the dispatcher, its layout and look, keyboard order.
#include "SettingsTestSupport.h"

#include <catch2/catch.hpp>

#include <orbisel/FeedbackPanel.h>
#include <orbisel/UserFeedbackController.h>

using orbisel::FeedbackPanel;
using orbisel::UserFeedbackController;
namespace feedback = orbisel::feedbackTreeConstant;

namespace
{
// Clicks and keys a feedback banner in a window of its own and checks what reaches the launcher,
// the action log, the model and the controller's settings cache. Each test builds a Banner, whose
// controller has made the model report feedback as overdue. A button's action travels through the
// asynchronous dispatcher to the controller, which ends the overdue state and stores the time, so
// tests pump messages before they check the outcome. The clock is fixed so that a stored time can
// be compared exactly; JUCE counts months from zero, so its 5 means June.
const juce::Time testNow (2026, 5, 10, 12, 0);

/** A window with the banner placed as the main window places it, over the application's
    dispatcher, with the feedback controller listening (made to find feedback overdue). */
struct Banner
{
    Banner()
    {
        // A juce::TemporaryFile only picks an unused path, so the directory has to be made before
        // the settings file can be placed in it.
        REQUIRE (folder.getFile().createDirectory());
        UserFeedbackController::Environment environment;
        environment.arguments = { "--request-feedback" };
        // A clock that stands still lets stamped() test for equality instead of a range.
        environment.now = [] { return testNow; };
        environment.settingsFile = folder.getFile().getChildFile ("feedback.xml");
        controller = std::make_unique<UserFeedbackController> (model, dispatcher, environment);

        banner = std::make_unique<FeedbackPanel> (model, &dispatcher);
        window.addAndMakeVisible (*banner);
        banner->setSize (300, 65);
        // Half the size is taken off the centre: x is 300 - 150 = 150 and y is 32 - 65 / 2 = 0 in
        // whole numbers, so the banner touches the window's top edge.
        banner->setCentrePosition (window.getWidth() / 2, 32);
        uitest::runPending();
    }

    ~Banner()
    {
        // The body runs before any member is destroyed, so the banner leaves while the window,
        // model and dispatcher it uses still exist, whatever the order of the members.
        banner.reset();
    }

    // True when the controller stored the fixed time under this name, which tells a stamp made in
    // this test from an absent one.
    bool stamped (const juce::Identifier& child) const
    {
        return controller->getSettingsCache().getTime (child) == testNow;
    }

    juce::TemporaryFile folder;
    uitest::PageTestLookAndFeel lookAndFeel;
    // Declared after the look and feel it refers to and before the window, so it ends before that
    // object is destroyed.
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    uitest::DesktopWindow window { 600, 200, &lookAndFeel };
    orbisel::Model model;
    kestrane::AsyncActionDispatcher dispatcher;
    uitest::ActionLog log { dispatcher };
    // Declared after the model and the dispatcher it was built with, so it is destroyed before
    // them.
    std::unique_ptr<UserFeedbackController> controller;
    std::unique_ptr<FeedbackPanel> banner;
};
} // namespace

TEST_CASE ("Give feedback opens the survey, then reports it; a browser that does not start leaves the prompt up", "[feedback]")
{
    const auto browserStarts = GENERATE (true, false);
    INFO ("browser starts: " << browserStarts);
    uitest::RecordingUrlLauncher launcher (browserStarts);
    Banner fixture;
    // Without this starting state the later check that the prompt was cleared would prove nothing.
    REQUIRE (fixture.model.isUserFeedbackOverdue());

    fixture.window.click (fixture.banner->getGiveFeedbackButton());

    REQUIRE (launcher.launched.size() == 1);
    CHECK (launcher.launched.front() == orbisel::getFeedbackSurveyAddress().toString (true));
    // Posted, not delivered from inside the click.
    CHECK (fixture.log.actions.empty());
    // Delivers the posted action to both the log and the controller.
    uitest::runPending();

    if (browserStarts)
    {
        CHECK (fixture.log.actions == std::vector<std::string> { "GiveFeedback" });
        CHECK_FALSE (fixture.model.isUserFeedbackOverdue());
        CHECK (fixture.stamped (feedback::lastSubmission));
    }
    else
    {
        // A failed start posts no action, so the controller has nothing to record and the user can
        // try again.
        CHECK (fixture.log.actions.empty());
        CHECK (fixture.model.isUserFeedbackOverdue());
        CHECK_FALSE (fixture.stamped (feedback::lastSubmission));
    }

    // Hiding is the owner's business.
    CHECK (fixture.banner->isVisible());
}

TEST_CASE ("While the opener has not answered, Give feedback is disabled, so a second click opens nothing", "[feedback]")
{
    /** An opener that answers when the test says, as a slow desktop does seconds later. */
    struct SlowLauncher : orbisel::UrlLauncher
    {
        bool launch (const juce::URL&) override
        {
            // Opens and records nothing, so the count of one launch below holds only if the banner
            // goes through open().
            return false;
        }

        void open (const juce::URL& address, std::function<void (bool)> opened) override
        {
            launched.push_back (address.toString (true));
            // Keeping the callback instead of calling it holds the banner in its waiting state
            // until the test answers.
            answer = std::move (opened);
        }

        std::vector<juce::String> launched;
        std::function<void (bool)> answer;
        // Declared last, so it ends before the list and the callback above it are destroyed.
        orbisel::ScopedUrlLauncher scope { *this };
    };

    const auto opened = GENERATE (true, false);
    INFO ("opened: " << opened);
    SlowLauncher launcher;
    Banner fixture;
    auto& give = fixture.banner->getGiveFeedbackButton();

    fixture.window.click (give);
    CHECK_FALSE (give.isEnabled());
    // Still unanswered, so this click must leave the launch count at one.
    fixture.window.click (give);
    uitest::runPending();
    CHECK (launcher.launched.size() == 1);
    CHECK (fixture.log.actions.empty());

    // Calling an empty std::function would throw, so the test stops here if open() was never
    // reached.
    REQUIRE (launcher.answer != nullptr);
    launcher.answer (opened);
    uitest::runPending();
    // Either answer ends the wait: true also reports the feedback, while false leaves it overdue
    // with the button ready for another try.
    CHECK (give.isEnabled());
    CHECK (fixture.log.actions == (opened ? std::vector<std::string> { "GiveFeedback" } : std::vector<std::string> {}));
    CHECK (fixture.model.isUserFeedbackOverdue() == ! opened);
}

TEST_CASE ("Maybe later reports a dismissal and opens nothing", "[feedback]")
{
    uitest::RecordingUrlLauncher launcher;
    Banner fixture;
    auto& maybeLater = fixture.banner->getMaybeLaterButton();

    fixture.window.click (maybeLater);
    uitest::runPending();

    CHECK (launcher.launched.empty());
    CHECK (fixture.log.actions == std::vector<std::string> { "DismissFeedback" });
    CHECK_FALSE (fixture.model.isUserFeedbackOverdue());
    CHECK (fixture.stamped (feedback::lastDismissal));
    // Dismissal and submission have separate stamps, and putting the survey off must not count as
    // having answered it.
    CHECK_FALSE (fixture.stamped (feedback::lastSubmission));
    CHECK (fixture.banner->isVisible());
}

TEST_CASE ("The banner puts its title above two equally wide buttons that meet in the middle", "[feedback]")
{
    Banner fixture;
    auto& banner = *fixture.banner;
    auto& give = banner.getGiveFeedbackButton();
    auto& later = banner.getMaybeLaterButton();

    // Follows from the fixture's placement: 600 / 2 - 300 / 2 = 150 across, and the top at 0.
    CHECK (banner.getBounds() == juce::Rectangle<int> (150, 0, 300, 65));

    // Both buttons take the width of the one with the longer need, so neither text is cut short
    // when the two differ.
    const auto wider = juce::jmax (give.getMinimumRequiredWidth(), later.getMinimumRequiredWidth());
    CHECK (give.getWidth() == wider);
    CHECK (later.getWidth() == wider);
    // Grid of 240 by 50 from (30, 5): columns of 115 with a gap of 10, rows of 22.5 and a gap of 5.
    CHECK (later.getRight() == 30 + 115);
    CHECK (give.getX() == 30 + 115 + 10);
    CHECK (later.getY() == give.getY());
    // The row starts at 32.5, which whole-pixel bounds cannot hold; the tolerance accepts 32 or
    // 33.
    CHECK (std::abs (later.getY() - (5 + 22.5 + 5)) <= 1);
    const auto title = banner.getTitle().getBounds();
    CHECK (title.getX() == 30);
    CHECK (title.getY() == 5);
    CHECK (title.getWidth() == 240);
    CHECK (std::abs (title.getHeight() - 22.5) <= 1);

    // The "Maybe later" outline is the banner's own colour.
    CHECK (later.findColour (FeedbackPanel::outlineColourId) == uitest::PageTestLookAndFeel::bannerOutline);

    const auto image = uitest::snapshot (fixture.window);
    uitest::saveSnapshot (image, "feedback-banner.png");
    const auto origin = banner.getPosition();
    // Takes coordinates within the banner and shifts them by its position, since the snapshot
    // covers the whole window.
    const auto at = [&] (int x, int y) { return image.getPixelAt (origin.x + x, origin.y + y); };
    // Square top corners, rounded bottom ones; the surface gradient in between.
    CHECK (uitest::isClose (at (0, 0), uitest::PageTestLookAndFeel::surfaceStart, 12));
    CHECK_FALSE (uitest::isClose (at (0, 64), uitest::PageTestLookAndFeel::surfaceStart, 12));
    CHECK_FALSE (uitest::isClose (at (299, 64), uitest::PageTestLookAndFeel::surfaceEnd, 12));
    // Four pixels above the bottom edge and midway across, this point is clear of the rounded
    // corners and close to the gradient's end.
    CHECK (uitest::isClose (at (150, 60), uitest::PageTestLookAndFeel::surfaceEnd, 12));
}

TEST_CASE ("Keyboard focus goes title, Give feedback, Maybe later; the banner itself stays unseen", "[feedback]")
{
    Banner fixture;
    auto& banner = *fixture.banner;
    const std::vector<juce::String> order { "We'd love to hear what you think!", "Give feedback", "Maybe later" };
    CHECK (uitest::tabThrough (fixture.window, banner.getTitle(), uitest::describeFocus) == order);

    // The banner is only a container, so assistive technology should pass over it and meet its
    // children directly.
    CHECK (banner.getAccessibilityHandler()->getRole() == juce::AccessibilityRole::ignored);
    const std::vector<juce::String> elements { "text: We'd love to hear what you think!", "button: Give feedback", "button: Maybe later" };
    CHECK (uitest::accessibleElements (fixture.window) == elements);

    // Space on the focused button clicks it, as a keyboard user would.
    uitest::RecordingUrlLauncher launcher;
    // The inner button is what takes the keyboard focus, not the component around it.
    REQUIRE (fixture.window.focus (banner.getMaybeLaterButton().getInnerButton()));
    REQUIRE (fixture.window.pressKey (juce::KeyPress (juce::KeyPress::spaceKey)));
    // The click and its action may both arrive later than the key press, so this waits for the log
    // to fill.
    REQUIRE (uitest::runUntil ([&] { return ! fixture.log.actions.empty(); }));
    CHECK (fixture.log.actions == std::vector<std::string> { "DismissFeedback" });
}
