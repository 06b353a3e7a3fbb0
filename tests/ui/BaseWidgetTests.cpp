/*
 * Catch2 tests that check the kestrane widgets from outside: measured sizes, painted pixels,
 * alpha, repaints and what assistive technology is told. Where painting matters, the widget goes
 * into a desktop window that carries the look and feel; elsewhere it stands alone or under a bare
 * parent. JUCE components don't own their look and feel, so it is either declared before the
 * components that use it or taken off them again before it dies. Repaints come through the message
 * loop, which a test has to run before it counts them.
 */
#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <catch2/catch.hpp>

#include <kestrane/widgets/Canvas.h>
#include <kestrane/widgets/FocusOrder.h>
#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>
#include <kestrane/widgets/ProgressBar.h>

#include <limits>

namespace
{
// Counts how often the label is really painted, and still draws it as usual. A repaint request
// alone doesn't raise the count.
class CountingLabel : public kestrane::Label
{
public:
    void paint (juce::Graphics& g) override
    {
        ++paints;
        kestrane::Label::paint (g);
    }

    int paints = 0;
};
} // namespace

TEST_CASE ("A label draws in its style's case but keeps its own text for assistive technology")
{
    uitest::TestLookAndFeel lookAndFeel;
    // Both styles share one font, so only the case can tell the two results apart.
    lookAndFeel.setTextStyle (0x0F000100, { juce::Font (20.0f), kestrane::TextCase::upper });
    lookAndFeel.setTextStyle (0x0F000101, { juce::Font (20.0f), kestrane::TextCase::lower });
    uitest::DesktopWindow window (200, 60, &lookAndFeel);

    kestrane::Label label;
    window.addAndMakeVisible (label);
    label.setText ("Host");

    label.setTextStyle (0x0F000100);
    REQUIRE (label.getAttributedString().has_value());
    CHECK (label.getAttributedString()->getText() == "HOST");

    label.setTextStyle (0x0F000101);
    CHECK (label.getAttributedString()->getText() == "host");

    // The lower-case style is still set here, yet the title must read "Host": the case applies to
    // what is drawn, not to the stored text.
    auto* handler = label.getAccessibilityHandler();
    REQUIRE (handler != nullptr);
    CHECK (handler->getRole() == juce::AccessibilityRole::staticText);
    CHECK (handler->getTitle() == "Host");
    CHECK_FALSE (uitest::interceptsMouse (label));
}

TEST_CASE ("A label's sizes follow its style, and are zero without a style table")
{
    kestrane::Label label;
    label.setText ("Guest microphone level");

    SECTION ("under a look and feel with text styles")
    {
        kestrane::LookAndFeel lookAndFeel;
        label.setLookAndFeel (&lookAndFeel);

        label.setTextStyle (0x0F000008);
        const auto smallWidth = label.getRequiredWidth();
        // So wide a limit keeps the text on one line, which gives the height to compare wrapped
        // text with.
        const auto oneLine = label.getRequiredHeight (10000.0f);
        label.setTextStyle (0x0F000000);
        const auto largeWidth = label.getRequiredWidth();

        CHECK (smallWidth > 0.0f);
        CHECK (largeWidth > smallWidth);

        // Buttons centre their labels: the width must not lose pixels to where the line sits.
        for (const auto justification : { juce::Justification::centred, juce::Justification::centredRight })
        {
            label.setJustification (justification);
            CHECK (label.getRequiredWidth() == largeWidth);
        }

        label.setJustification (juce::Justification::left);

        label.setTextStyle (0x0F000008);
        label.setWordWrap (true);
        // A third of the one-line width can't hold the text on one line, so wrapping has to make
        // it taller.
        CHECK (label.getRequiredHeight (smallWidth / 3.0f) > oneLine);

        // An empty text measures zero even while a style is set.
        label.setText ({});
        CHECK (label.getRequiredWidth() == 0.0f);
        // The look and feel is declared after the label and dies first, so the label has to let go
        // of it here.
        label.setLookAndFeel (nullptr);
    }

    SECTION ("under a look and feel without text styles")
    {
        juce::LookAndFeel_V4 plain;
        label.setLookAndFeel (&plain);

        // With no text style to be found there is no attributed string at all, and both measures
        // are zero.
        CHECK_FALSE (label.getAttributedString().has_value());
        CHECK (label.getRequiredWidth() == 0.0f);
        CHECK (label.getRequiredHeight (100.0f) == 0.0f);
        label.setLookAndFeel (nullptr);
    }
}

TEST_CASE ("Setting a label's text repaints only when the text changes")
{
    uitest::TestLookAndFeel lookAndFeel;
    uitest::DesktopWindow window (200, 60, &lookAndFeel);
    CountingLabel label;
    label.setBounds (0, 0, 200, 30);
    window.addAndMakeVisible (label);
    label.setText ("Aux");
    REQUIRE (uitest::runUntil ([&] { return label.paints > 0; }));

    // Let the window's first exposures settle before counting.
    for (int seen = -1; seen != label.paints;)
    {
        // Starting from -1 makes the loop run at least once; it ends when 200 ms pass without
        // another paint.
        seen = label.paints;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    label.paints = 0;
    label.setText ("Aux");
    // A repaint would only be painted from the message loop, so pending messages run before the
    // count is read.
    uitest::runPending();
    CHECK (label.paints == 0);

    label.setText ("Bluetooth");
    CHECK (uitest::runUntil ([&] { return label.paints > 0; }));
}

TEST_CASE ("The progress bar fills its share of the width and outlines the whole bar")
{
    const auto background = juce::Colour (0xff203040);
    const auto foreground = juce::Colour (0xffe0c020);
    const auto outline = juce::Colour (0xff10f010);

    kestrane::LookAndFeel lookAndFeel;
    lookAndFeel.setColour (kestrane::LookAndFeel::progressBarBackgroundColourId, background);
    lookAndFeel.setColour (kestrane::LookAndFeel::progressBarForegroundColourId, foreground);
    lookAndFeel.setColour (kestrane::LookAndFeel::progressBarOutlineColourId, outline);
    uitest::DesktopWindow window (220, 40, &lookAndFeel);

    kestrane::ProgressBar bar;
    bar.setBounds (10, 10, 200, 20);
    window.addAndMakeVisible (bar);

    struct Row
    {
        float progress;
        int filled;
    };

    // GENERATE runs the whole test case again for each row, with a new window and bar. On a bar
    // 200 pixels wide, 0.5 fills 100, 1.7 is held to 200, and both -0.2 and NaN give 0.
    const auto row = GENERATE (Row { 0.5f, 100 },
                               Row { 1.7f, 200 },
                               Row { -0.2f, 0 },
                               Row { std::numeric_limits<float>::quiet_NaN(), 0 });

    bar.setProgress (row.progress);
    CHECK (kestrane::ProgressBar::getFilledWidth (200, row.progress) == row.filled);

    const auto image = uitest::snapshot (bar);
    INFO ("progress " << row.progress);

    // Sampled 3 pixels inside the end of the fill, at 97 or 197, to stay clear of its edge and of
    // the outline in column 199.
    if (row.filled > 0)
        CHECK (uitest::isClose (image.getPixelAt (row.filled - 3, 10), foreground));

    // Likewise 3 pixels past the fill: 103 when half full, or 3 when empty, clear of the outline
    // in column 0.
    if (row.filled < 200)
        CHECK (uitest::isClose (image.getPixelAt (row.filled + 3, 10), background));

    // One point in the middle of each side. The outline has to stay visible over the fill as well
    // as over the background.
    for (auto point : { juce::Point<int> (0, 10), juce::Point<int> (199, 10), juce::Point<int> (100, 0), juce::Point<int> (100, 19) })
        CHECK (uitest::isClose (image.getPixelAt (point.x, point.y), outline));

    auto* handler = bar.getAccessibilityHandler();
    REQUIRE (handler != nullptr);
    CHECK (handler->getRole() == juce::AccessibilityRole::progressBar);
}

TEST_CASE ("Canvases and labels take the dimmed alpha while disabled, only under the base look and feel")
{
    juce::Component parent;
    kestrane::Canvas canvas;
    parent.addAndMakeVisible (canvas);

    CHECK_FALSE (canvas.isAccessible());
    CHECK_FALSE (uitest::interceptsMouse (canvas));

    SECTION ("base look and feel")
    {
        uitest::TestLookAndFeel lookAndFeel;
        lookAndFeel.setDimmedAlpha (0.4f);
        parent.setLookAndFeel (&lookAndFeel);

        // Only the parent is disabled: the canvas has to follow the state it inherits.
        parent.setEnabled (false);
        // JUCE keeps a component's alpha in 8 bits, so a value can come back slightly off: 0.25
        // becomes 64 / 255, about 0.251. Hence the margin.
        CHECK (canvas.getAlpha() == Approx (0.4f).margin (0.01));
        parent.setEnabled (true);
        CHECK (canvas.getAlpha() == 1.0f);

        // A look and feel arriving while disabled dims at once.
        parent.setEnabled (false);
        parent.setLookAndFeel (nullptr);
        uitest::TestLookAndFeel other;
        other.setDimmedAlpha (0.25f);
        parent.setLookAndFeel (&other);
        CHECK (canvas.getAlpha() == Approx (0.25f).margin (0.01));
        parent.setLookAndFeel (nullptr);
    }

    SECTION ("the base's own dimmed alpha is full opacity")
    {
        kestrane::LookAndFeel lookAndFeel;
        parent.setLookAndFeel (&lookAndFeel);
        parent.setEnabled (false);
        CHECK (canvas.getAlpha() == 1.0f);
        parent.setLookAndFeel (nullptr);
    }

    SECTION ("another look and feel leaves the alpha alone")
    {
        juce::LookAndFeel_V4 plain;
        parent.setLookAndFeel (&plain);
        // Set by hand, this value has to survive the disabling below, so the canvas may not write
        // an alpha of its own here.
        canvas.setAlpha (0.7f);
        parent.setEnabled (false);
        CHECK (canvas.getAlpha() == Approx (0.7f).margin (0.01));
        parent.setLookAndFeel (nullptr);
    }
}

TEST_CASE ("An ignored container exposes its buttons, not itself; focus order follows the arguments")
{
    uitest::DesktopWindow window (200, 60);
    kestrane::IgnoredComponent group;
    // The third button gets no parent: the explicit focus order is stored in the component itself
    // and needs none.
    juce::TextButton first ("first"), second ("second"), third ("third");
    window.addAndMakeVisible (group);
    group.addAndMakeVisible (first);
    group.addAndMakeVisible (second);

    // The handler exists but is marked as ignored, which lets assistive technology pass over the
    // group and still reach the buttons inside it.
    auto* groupHandler = group.getAccessibilityHandler();
    REQUIRE (groupHandler != nullptr);
    CHECK (groupHandler->isIgnored());

    for (auto* button : { &first, &second })
    {
        auto* handler = button->getAccessibilityHandler();
        REQUIRE (handler != nullptr);
        CHECK_FALSE (handler->isIgnored());
        CHECK (handler->getRole() == juce::AccessibilityRole::button);
    }

    // Orders count from 1, because JUCE reads 0 as having no explicit order.
    kestrane::setFocusOrder (third, first, second);
    CHECK (third.getExplicitFocusOrder() == 1);
    CHECK (first.getExplicitFocusOrder() == 2);
    CHECK (second.getExplicitFocusOrder() == 3);
}
