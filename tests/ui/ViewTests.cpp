/*
 * Checks how widgets reach their drawing methods through the look and feel, and how rounded
 * rectangles take their corners from a mask. The first case moves a widget between parents and
 * swaps their look and feels, watching which methods its view holds and how often it reports a
 * change. The second compares a real separator's pixels before and after it is placed in a window.
 * The last probes paths point by point, without painting.
 */
#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <catch2/catch.hpp>

#include <orbisel/widgets/LookAndFeelView.h>
#include <orbisel/widgets/Separator.h>

namespace
{
class Methods
{
public:
    virtual ~Methods() = default;
    virtual int shade() = 0;
};

// Methods is the second base, so its address differs from that of the look and feel; comparing
// getMethods() with &first converts the pointer to Methods first.
class MethodsLookAndFeel : public juce::LookAndFeel_V4
    , public Methods
{
public:
    int shade() override
    {
        return 1;
    }
};

class Widget : public juce::Component
{
public:
    Widget()
    {
        // Set in the constructor body, once both members exist, so `changes` counts reports made
        // after the view was built.
        view.onLookAndFeelChanged = [this] { ++changes; };
    }

    orbisel::LookAndFeelView<Methods> view { *this };
    int changes = 0;
};
} // namespace

TEST_CASE ("A view resolves its methods once per look and feel, when the widget joins a hierarchy")
{
    // Declared before the components, so the look and feels are destroyed after them.
    MethodsLookAndFeel first, second;
    juce::LookAndFeel_V4 unrelated;
    juce::Component parent, otherParent;
    parent.setLookAndFeel (&first);
    otherParent.setLookAndFeel (&first);

    Widget widget;
    // Without a parent nothing is resolved yet and null is the answer, so code that paints has to
    // allow for it.
    CHECK (widget.view.getMethods() == nullptr);
    CHECK (widget.changes == 0);

    // The view's listener is an invisible, inaccessible child.
    REQUIRE (widget.getNumChildComponents() == 1);
    CHECK_FALSE (widget.getChildComponent (0)->isVisible());
    CHECK_FALSE (widget.getChildComponent (0)->isAccessible());

    parent.addAndMakeVisible (widget);
    CHECK (widget.view.getMethods() == &first);
    CHECK (widget.changes == 1);

    // Same look and feel again: moving the widget, or the framework repeating the news.
    otherParent.addAndMakeVisible (widget);
    parent.sendLookAndFeelChange();
    otherParent.sendLookAndFeelChange();
    CHECK (widget.changes == 1);

    // A look and feel without the methods keeps the last ones.
    otherParent.setLookAndFeel (&unrelated);
    // The old methods stay in use although the current look and feel is another one, so `first`
    // must stay alive until a replacement is found.
    CHECK (widget.view.getMethods() == &first);
    CHECK (widget.changes == 1);

    otherParent.setLookAndFeel (&second);
    CHECK (widget.view.getMethods() == &second);
    CHECK (widget.changes == 2);

    // The widget leaves first, so the resets below no longer reach its view.
    otherParent.removeChildComponent (&widget);
    parent.setLookAndFeel (nullptr);
    otherParent.setLookAndFeel (nullptr);
}

TEST_CASE ("A widget painted before it has a parent draws nothing, then paints once placed")
{
    uitest::TestLookAndFeel lookAndFeel;
    orbisel::Separator separator;
    separator.setBounds (0, 0, 40, 4);

    const auto loose = uitest::snapshot (separator);
    // The point is the middle of the 40 by 4 separator; alpha 0 shows that nothing was painted
    // there.
    CHECK (loose.getPixelAt (20, 2).getAlpha() == 0);

    // Declared after the separator, so the window goes first and the look and feel last.
    uitest::DesktopWindow window (100, 40, &lookAndFeel);
    window.addAndMakeVisible (separator);
    // No message loop runs after the separator is added: joining the window has to make it ready
    // to paint at once.
    const auto placed = uitest::snapshot (separator);
    CHECK (uitest::isClose (placed.getPixelAt (20, 2), uitest::TestLookAndFeel::separator));
}

TEST_CASE ("Rounded rectangles round exactly the corners of the mask")
{
    struct Row
    {
        int mask;
        bool topLeft, topRight, bottomLeft, bottomRight;
    };

    // 0 rounds no corner, 15 all four, and 5 the two on the left.
    const auto row = GENERATE (Row { 0, false, false, false, false },
                               Row { 15, true, true, true, true },
                               Row { 5, true, false, true, false },
                               Row { orbisel::corners::topRight | orbisel::corners::bottomRight, false, true, false, true },
                               Row { orbisel::corners::bottomLeft, false, false, true, false });

    const auto check = [&] (const juce::Path& path) {
        // A point just inside each corner is outside the path exactly when that corner is rounded.
        CHECK (path.contains (10.5f, 20.5f) != row.topLeft);
        CHECK (path.contains (109.5f, 20.5f) != row.topRight);
        CHECK (path.contains (10.5f, 69.5f) != row.bottomLeft);
        CHECK (path.contains (109.5f, 69.5f) != row.bottomRight);
        // The middle and the bounds do not depend on the mask.
        CHECK (path.contains (60.0f, 45.0f));
        // Rounding cuts corners but still touches all four edges, so the bounds stay exact.
        CHECK (path.getBounds() == juce::Rectangle<float> (10.0f, 20.0f, 100.0f, 50.0f));
    };

    INFO ("mask " << row.mask);
    // The integer and the float overload have to give the same shape.
    check (orbisel::makeRoundedRectangle (juce::Rectangle<int> (10, 20, 100, 50), 12.0f, row.mask));
    check (orbisel::makeRoundedRectangle (juce::Rectangle<float> (10.0f, 20.0f, 100.0f, 50.0f), 12.0f, row.mask));
}
