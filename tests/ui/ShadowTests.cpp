/*
 * Checks shadows that follow a target component as its siblings, outer ones directly behind it and
 * inner ones directly in front. They react when the target is moved, hidden, reordered, given
 * another parent or deleted, and they show nothing until applyShadowShape supplies a shape in the
 * target's own coordinates. The last two tests cover an icon that is rebuilt when its colour
 * changes and a surface that holds an inner shadow as its child. Those two need a window with the
 * test look and feel; the others run on bare component trees.
 */
#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <catch2/catch.hpp>

namespace
{
// The area is in the target's local coordinates. The default radius 4 and offset (2, 4) are what
// the expected bounds in the tests are worked out from.
orbisel::ShadowShape makeShape (juce::Rectangle<int> area, int radius = 4, juce::Point<int> offset = { 2, 4 })
{
    return { juce::DropShadow (juce::Colours::black, radius, offset), orbisel::makeRoundedRectangle (area, 3.0f, orbisel::corners::all) };
}

// Stands for the z-order: 0 is the rearmost child, and -1 means that the child is not in this
// parent.
int indexIn (const juce::Component& parent, const juce::Component& child)
{
    return parent.getIndexOfChildComponent (&child);
}
} // namespace

TEST_CASE ("An outer shadow lies behind its target, extended by its radius and moved by its offset")
{
    juce::Component parent, target, other;
    // Made while the target has no parent, so it can join only once the target is added to one.
    orbisel::OuterShadowComponent shadow (target);

    CHECK_FALSE (shadow.isAccessible());
    CHECK_FALSE (uitest::interceptsMouse (shadow));
    CHECK (shadow.getParentComponent() == nullptr);

    parent.addAndMakeVisible (other);
    parent.addAndMakeVisible (target);
    target.setBounds (10, 10, 100, 50);
    REQUIRE (shadow.getParentComponent() == &parent);
    CHECK (indexIn (parent, shadow) == indexIn (parent, target) - 1);

    // No shape yet: nothing to show.
    shadow.updateVisibility();
    CHECK_FALSE (shadow.isVisible());

    shadow.applyShadowShape (makeShape (target.getLocalBounds()));
    CHECK (shadow.isVisible());
    // The target moved by (2, 4) is (12, 14, 100, 50); grown by the radius 4 on all sides it is
    // (8, 10, 108, 58).
    CHECK (shadow.getBounds() == juce::Rectangle<int> (8, 10, 108, 58));

    // The shape is not applied again: the shadow takes its new bounds from the target's move and
    // resize alone.
    target.setBounds (30, 40, 20, 10);
    CHECK (shadow.getBounds() == juce::Rectangle<int> (28, 40, 28, 18));

    shadow.applyShadowShape (makeShape (target.getLocalBounds(), 10, { 0, 0 }));
    CHECK (shadow.getBounds() == juce::Rectangle<int> (20, 30, 40, 30));

    target.setVisible (false);
    CHECK_FALSE (shadow.isVisible());
    target.setVisible (true);
    CHECK (shadow.isVisible());

    target.toFront (false);
    CHECK (indexIn (parent, shadow) == indexIn (parent, target) - 1);

    parent.removeChildComponent (&target);
    CHECK (shadow.getParentComponent() == nullptr);
}

TEST_CASE ("An inner shadow covers its target and stays directly in front of it")
{
    juce::Component parent, target, before, after;
    orbisel::InnerShadowComponent shadow (target);

    parent.addAndMakeVisible (before);
    parent.addAndMakeVisible (target);
    parent.addAndMakeVisible (after);
    target.setBounds (5, 6, 70, 20);
    shadow.applyShadowShape (makeShape (target.getLocalBounds()));

    CHECK_FALSE (shadow.isAccessible());
    // Radius and offset leave these bounds alone, because an inner shadow falls inside the
    // target's area.
    CHECK (shadow.getBounds() == target.getBounds());
    CHECK (indexIn (parent, shadow) == indexIn (parent, target) + 1);

    target.toFront (false);
    CHECK (indexIn (parent, shadow) == indexIn (parent, target) + 1);
    // Raising the target puts it above its own shadow for a moment, so the shadow has to move past
    // it and end up as the last child.
    CHECK (indexIn (parent, shadow) == parent.getNumChildComponents() - 1);

    target.toBack();
    after.toFront (false);
    target.toFront (false);
    CHECK (indexIn (parent, shadow) == indexIn (parent, target) + 1);
}

namespace
{
// JUCE makes this call when children are added, removed or reordered, so a needless reorder shows
// up in the count.
struct ChildrenChangeCounter : juce::ComponentListener
{
    void componentChildrenChanged (juce::Component&) override
    {
        ++count;
    }
    int count = 0;
};
} // namespace

TEST_CASE ("Two outer and two inner shadows of one target keep their sides and their order")
{
    juce::Component parent, target, first, last;
    orbisel::OuterShadowComponent outer1 (target), outer2 (target);
    orbisel::InnerShadowComponent inner1 (target), inner2 (target);

    parent.addAndMakeVisible (first);
    parent.addAndMakeVisible (target);
    parent.addAndMakeVisible (last);

    // Lowest first: the shadows made first lie farthest from the target on each side.
    const auto isSettled = [&] {
        // At the start the order is first, outer1, outer2, target, inner1, inner2, last: the
        // target has index 3, the outer shadows 1 and 2, the inner ones 4 and 5.
        const auto t = indexIn (parent, target);
        return indexIn (parent, outer1) == t - 2 && indexIn (parent, outer2) == t - 1
               && indexIn (parent, inner1) == t + 1 && indexIn (parent, inner2) == t + 2;
    };

    REQUIRE (isSettled());

    juce::Component added, inserted;
    // The steps run in this order on one tree and build on each other; the removal, for one, needs
    // the sibling that the first step added.
    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "a sibling added on top", [&] { parent.addAndMakeVisible (added); } },
        { "a sibling inserted between the shadows", [&] { parent.addAndMakeVisible (inserted, indexIn (parent, target)); } },
        { "the target brought to the front", [&] { target.toFront (false); } },
        { "another sibling brought to the front", [&] { first.toFront (false); } },
        { "the target sent to the back", [&] { target.toBack(); } },
        { "a sibling put directly behind the target", [&] { last.toBehind (&target); } },
        { "a sibling removed", [&] { parent.removeChildComponent (&added); } },
        { "the target moved to another parent and back", [&] {
             // This parent dies with the step, so the target goes back before that. Added at index
             // 0 it has nothing beneath it, so the outer shadows must slip in below and the target
             // ends at index 2.
             juce::Component elsewhere;
             elsewhere.addAndMakeVisible (target);
             CHECK (outer1.getParentComponent() == &elsewhere);
             parent.addAndMakeVisible (target, 0);
         } },
        { "one shadow taken out and back", [&] {
             // Here one shadow is missing while its siblings stay. After the target's trip through
             // another parent, outer2 must be back between outer1 and the target.
             parent.removeChildComponent (&outer2);
             target.toFront (false);
             juce::Component scratch;
             scratch.addAndMakeVisible (target);
             parent.addAndMakeVisible (target);
         } },
    };

    for (const auto& [description, step] : steps)
    {
        INFO (description);
        step();
        CHECK (isSettled());
    }

    // A shadow in its place reorders nothing, so the parent's listeners hear nothing.
    ChildrenChangeCounter counter;
    parent.addComponentListener (&counter);

    for (auto* shadow : std::initializer_list<orbisel::ShadowComponent*> { &outer1, &outer2, &inner1, &inner2 })
        shadow->updateZOrder();

    CHECK (counter.count == 0);
    // The counter is destroyed before the shadows and the target leave the parent; if it were
    // still registered, the parent would call a dead listener.
    parent.removeComponentListener (&counter);
}

TEST_CASE ("A shadow made after its target was placed joins when the target's hierarchy next changes")
{
    juce::Component window, panel, target;
    panel.addAndMakeVisible (target);
    target.setBounds (10, 10, 30, 30);

    orbisel::OuterShadowComponent shadow (target);
    shadow.applyShadowShape (makeShape (target.getLocalBounds()));
    CHECK (shadow.getParentComponent() == nullptr);

    window.addAndMakeVisible (panel);
    CHECK (shadow.getParentComponent() == &panel);
    // x is 10 + 2 - 4 = 8, y is 10 + 4 - 4 = 10, and both sides are 30 + 2 * 4 = 38.
    CHECK (shadow.getBounds() == juce::Rectangle<int> (8, 10, 38, 38));
}

TEST_CASE ("A shadow outliving its target or their parent stays quiet")
{
    SECTION ("target deleted")
    {
        juce::Component parent;
        auto target = std::make_unique<juce::Component>();
        orbisel::OuterShadowComponent shadow (*target);
        parent.addAndMakeVisible (*target);
        target.reset();

        // The shadow was built from a reference to the target, so it has to notice the deletion by
        // itself and stay hidden even with a valid shape.
        shadow.applyShadowShape (makeShape ({ 0, 0, 10, 10 }));
        CHECK_FALSE (shadow.isVisible());
    }

    SECTION ("parent deleted, then the target placed elsewhere")
    {
        juce::Component target, elsewhere;
        orbisel::InnerShadowComponent shadow (target);
        auto parent = std::make_unique<juce::Component>();
        parent->addAndMakeVisible (target);
        shadow.applyShadowShape (makeShape ({ 0, 0, 10, 10 }));
        REQUIRE (shadow.getParentComponent() == parent.get());

        // A JUCE parent does not own its children: deleting it detaches the target and the shadow,
        // and both live on.
        parent.reset();
        CHECK (shadow.getParentComponent() == nullptr);

        elsewhere.addAndMakeVisible (target);
        CHECK (shadow.getParentComponent() == &elsewhere);
        CHECK (elsewhere.getIndexOfChildComponent (&shadow) == elsewhere.getIndexOfChildComponent (&target) + 1);
    }
}

TEST_CASE ("Icons are recoloured from their colour and drawn by the look and feel")
{
    uitest::TestLookAndFeel lookAndFeel;
    uitest::DesktopWindow window (100, 100, &lookAndFeel);

    orbisel::IconComponent icon (uitest::makeSquareIconSvg());
    icon.setBounds (10, 10, 40, 40);
    window.addAndMakeVisible (icon);

    CHECK_FALSE (uitest::interceptsMouse (icon));
    auto* handler = icon.getAccessibilityHandler();
    REQUIRE (handler != nullptr);
    CHECK (handler->getRole() == juce::AccessibilityRole::image);

    CHECK (uitest::isClose (uitest::snapshot (icon).getPixelAt (20, 20), uitest::TestLookAndFeel::icon));

    // Read after the first snapshot, so drawables made for the initial colour are not counted and
    // the colour change has to account for exactly one.
    const auto built = lookAndFeel.iconDrawablesCreated;
    icon.setColour (orbisel::IconComponent::iconColourId, juce::Colours::red);
    CHECK (lookAndFeel.iconDrawablesCreated == built + 1);
    CHECK (uitest::isClose (uitest::snapshot (icon).getPixelAt (20, 20), juce::Colours::red));

    orbisel::IconComponent empty (nullptr);
    empty.setBounds (10, 60, 20, 20);
    window.addAndMakeVisible (empty);
    // An icon without an SVG is still a valid component; it paints nothing, so the pixel stays
    // fully transparent.
    CHECK (uitest::snapshot (empty).getPixelAt (10, 10).getAlpha() == 0);
}

TEST_CASE ("A surface cut-out casts its inner shadow over the whole surface")
{
    uitest::TestLookAndFeel lookAndFeel;
    uitest::DesktopWindow window (200, 100, &lookAndFeel);

    orbisel::SurfaceCutout cutout;
    window.addAndMakeVisible (cutout);
    cutout.setBounds (10, 10, 120, 60);
    cutout.setCornerRadius (8.0f);

    CHECK (cutout.getCornerRadius() == 8.0f);

    orbisel::InnerShadowComponent* shadow = nullptr;
    // Found by its type among the children. This shadow sits inside the surface, not beside it, so
    // its bounds are compared with the surface's local bounds.
    for (auto* child : cutout.getChildren())
        if (auto* inner = dynamic_cast<orbisel::InnerShadowComponent*> (child))
            shadow = inner;

    REQUIRE (shadow != nullptr);
    CHECK (shadow->isVisible());
    CHECK (shadow->getBounds() == cutout.getLocalBounds());
    CHECK (shadow->getShadow().colour == uitest::TestLookAndFeel::shadow);
    CHECK (shadow->getShadow().radius == 4);
    CHECK (shadow->getShadow().offset == juce::Point<int> (2, 4));
    CHECK (shadow->getShape().getBounds() == cutout.getLocalBounds().toFloat());
}
