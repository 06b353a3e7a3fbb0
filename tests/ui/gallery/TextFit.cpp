#include "TextFit.h"

#include "UiTestSupport.h"

#include <kestrane/widgets/Label.h>
#include <kestrane/widgets/ProgressBar.h>
#include <orbisel/base-components/ComboBox.h>
#include <orbisel/main-window/LookAndFeel.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/LevelMeter.h>
#include <orbisel/widgets/RadioGroup.h>
#include <orbisel/widgets/Slider.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

namespace textfit
{
namespace
{
    // Layouts place components on whole pixels and cut the fractions of text heights off.
    constexpr float tolerance = 1.0f;

    struct PlacedText
    {
        const kestrane::Label* label;
        juce::String description;
        std::vector<juce::Rectangle<float>> lines; // in the root's coordinates
        juce::Rectangle<float> shown;              // what the label and its ancestors leave visible
    };

    /** What a control paints, where a text over it would be hidden or unreadable. */
    struct PlacedControl
    {
        enum class Part
        {
            whole,
            sliderTrack, // where the track lies: texts inside it are the track's markings
            sliderThumb, // may park over a marking of its own track, hiding all of it
        };

        const juce::Component* control; // the texts inside it are its own
        Part part;
        juce::String description;
        juce::Rectangle<float> area;  // in the root's coordinates, as far as it shows
        juce::Rectangle<float> track; // a slider's, for both its parts; empty for other controls
    };

    juce::String className (const juce::Component& component)
    {
        int status = 0;
        std::unique_ptr<char, decltype (&std::free)> name (abi::__cxa_demangle (typeid (component).name(), nullptr, nullptr, &status), &std::free);
        return status == 0 && name != nullptr ? juce::String (name.get()) : juce::String (typeid (component).name());
    }

    /** The label's text and its nearest named ancestors, enough to find it. */
    juce::String describe (const kestrane::Label& label, const juce::Component& root)
    {
        juce::StringArray path;
        for (auto* c = label.getParentComponent(); c != nullptr && c != &root && path.size() < 3; c = c->getParentComponent())
            path.add (c->getComponentID().isNotEmpty() ? c->getComponentID() : className (*c).fromLastOccurrenceOf ("::", false, false));
        return "\"" + label.getText() + "\" (in " + path.joinIntoString (" < ") + ")";
    }

    bool scrolls (const juce::Component& component)
    {
        // A viewport and the holder of its content: what they hide is reached by scrolling.
        const auto* parent = component.getParentComponent();
        return dynamic_cast<const juce::Viewport*> (&component) != nullptr || dynamic_cast<const juce::Viewport*> (parent) != nullptr;
    }

    juce::Rectangle<float> shownArea (const juce::Component& component, juce::Component& root)
    {
        auto shown = root.getLocalArea (&component, component.getLocalBounds().toFloat());

        for (auto* ancestor = component.getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        {
            if (! scrolls (*ancestor))
                shown = shown.getIntersection (root.getLocalArea (ancestor, ancestor->getLocalBounds().toFloat()));
            if (ancestor == &root)
                break;
        }

        return shown;
    }

    juce::String toText (juce::Rectangle<float> r)
    {
        return "(" + juce::String (r.getX(), 1) + ", " + juce::String (r.getY(), 1) + ", " + juce::String (r.getWidth(), 1) + " x " + juce::String (r.getHeight(), 1) + ")";
    }

    PlacedText place (const kestrane::Label& label, juce::Component& root)
    {
        PlacedText placed { &label, describe (label, root), {}, shownArea (label, root) };

        // As the label paints: laid out at its width, placed by its justification.
        const auto bounds = label.getLocalBounds().toFloat();
        const auto layout = label.createLayout (bounds.getWidth());
        const auto origin = label.getJustification().appliedToRectangle ({ layout.getWidth(), layout.getHeight() }, bounds).getPosition();

        for (const auto& line : layout)
            placed.lines.push_back (root.getLocalArea (&label, line.getLineBounds() + origin));

        return placed;
    }

    juce::String describeControl (juce::Component& control, const juce::Component& root)
    {
        auto name = control.getTitle().isNotEmpty() ? control.getTitle() : control.getName();
        if (auto* slider = dynamic_cast<orbisel::Slider*> (&control))
            name = slider->getFrameworkSlider().getTitle();
        else if (const auto* button = dynamic_cast<const orbisel::Button*> (&control); button != nullptr && name.isEmpty())
            name = button->getText();

        juce::StringArray path;
        for (auto* c = control.getParentComponent(); c != nullptr && c != &root && path.size() < 2; c = c->getParentComponent())
            path.add (c->getComponentID().isNotEmpty() ? c->getComponentID() : className (*c).fromLastOccurrenceOf ("::", false, false));

        return className (control).fromLastOccurrenceOf ("::", false, false) + (name.isNotEmpty() ? " \"" + name + "\"" : juce::String()) + " (in "
               + path.joinIntoString (" < ") + ")";
    }

    bool isControl (const juce::Component& component)
    {
        return dynamic_cast<const orbisel::Button*> (&component) != nullptr || dynamic_cast<const juce::Button*> (&component) != nullptr
               || dynamic_cast<const orbisel::ComboBox*> (&component) != nullptr || dynamic_cast<const juce::ComboBox*> (&component) != nullptr
               || dynamic_cast<const orbisel::RadioGroup*> (&component) != nullptr || dynamic_cast<const kestrane::ProgressBar*> (&component) != nullptr
               || dynamic_cast<const juce::ProgressBar*> (&component) != nullptr || dynamic_cast<const juce::TextEditor*> (&component) != nullptr;
    }

    struct Collected
    {
        std::vector<PlacedText> texts;
        std::vector<PlacedControl> controls;
    };

    /** Inside a control only texts are collected: the controls it is made of paint within it. */
    void collect (juce::Component& component, juce::Component& root, Collected& found, bool insideControl = false)
    {
        using Part = PlacedControl::Part;

        for (auto* child : component.getChildren())
        {
            if (! child->isVisible())
                continue;

            if (auto* label = dynamic_cast<kestrane::Label*> (child); label != nullptr && label->getText().trim().isNotEmpty())
                found.texts.push_back (place (*label, root));

            if (insideControl)
            {
                collect (*child, root, found, true);
                continue;
            }

            const auto shown = shownArea (*child, root);

            if (auto* slider = dynamic_cast<orbisel::Slider*> (child))
            {
                // The track lies inside the margins its thumb's shadow may cover; the thumb is
                // painted over its whole bounds, wherever the value puts it.
                const auto description = describeControl (*slider, root);
                const auto track = root.getLocalArea (slider, orbisel::Slider::getShadowMargins().subtractedFrom (slider->getLocalBounds()).toFloat()).getIntersection (shown);
                found.controls.push_back ({ slider, Part::sliderTrack, "the track of " + description, track, track });
                found.controls.push_back ({ slider, Part::sliderThumb, "the thumb of " + description, shownArea (slider->getThumb(), root), track });
                continue;
            }

            if (auto* meter = dynamic_cast<orbisel::LevelMeter*> (child))
            {
                const auto bars = root.getLocalArea (meter->getParentComponent(), meter->getMeterArea().toFloat());
                found.controls.push_back ({ meter, Part::whole, "the bars of " + describeControl (*meter, root), bars.getIntersection (shown), {} });
            }
            else if (isControl (*child))
            {
                found.controls.push_back ({ child, Part::whole, describeControl (*child, root), shown, {} });
                collect (*child, root, found, true);
                continue;
            }

            collect (*child, root, found);
        }
    }

    bool overlaps (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        const auto common = a.getIntersection (b);
        return common.getWidth() > tolerance && common.getHeight() > tolerance;
    }
} // namespace

std::vector<juce::String> findProblems (juce::Component& root)
{
    Collected found;
    collect (root, root, found);
    const auto& texts = found.texts;

    std::vector<juce::String> problems;

    for (const auto& text : texts)
    {
        if (text.lines.empty())
        {
            problems.push_back (text.description + " lays out no line");
            continue;
        }

        for (size_t i = 0; i < text.lines.size(); ++i)
            if (! text.shown.expanded (tolerance).contains (text.lines[i]))
                problems.push_back (text.description + ": line " + juce::String (static_cast<int> (i) + 1) + " of " + juce::String (static_cast<int> (text.lines.size())) + " at "
                                    + toText (text.lines[i]) + " is cut: only " + toText (text.shown) + " shows");
    }

    // One report per pair of labels: the first of their lines that meet.
    const auto firstMeeting = [] (const PlacedText& a, const PlacedText& b) -> std::optional<juce::String> {
        for (const auto& lineA : a.lines)
            for (const auto& lineB : b.lines)
                if (overlaps (lineA.getIntersection (a.shown), lineB.getIntersection (b.shown)))
                    return a.description + " at " + toText (lineA) + " and " + b.description + " at " + toText (lineB) + " overlap";
        return std::nullopt;
    };

    for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = a + 1; b < texts.size(); ++b)
            if (const auto meeting = firstMeeting (texts[a], texts[b]))
                problems.push_back (*meeting);

    // A text under a control, or under a slider's thumb at the slider's value. A text inside a
    // slider's track marks the track: its thumb may park over it, hiding it whole, but not cut it.
    const auto covered = [] (const PlacedText& text, const PlacedControl& control) -> std::optional<juce::String> {
        using Part = PlacedControl::Part;

        if (control.control->isParentOf (text.label) || control.area.isEmpty())
            return std::nullopt;

        const auto marksTrack = ! control.track.isEmpty()
                                && std::all_of (text.lines.begin(), text.lines.end(), [&] (const auto& line) { return control.track.expanded (tolerance).contains (line); });

        if (control.part == Part::sliderTrack && marksTrack)
            return std::nullopt;

        for (size_t i = 0; i < text.lines.size(); ++i)
        {
            const auto line = text.lines[i].getIntersection (text.shown);
            if (! overlaps (line, control.area))
                continue;
            if (control.part == Part::sliderThumb && marksTrack && control.area.expanded (tolerance).contains (line))
                continue;
            return text.description + ": line " + juce::String (static_cast<int> (i) + 1) + " at " + toText (text.lines[i]) + " is under " + control.description + " at "
                   + toText (control.area);
        }
        return std::nullopt;
    };

    for (const auto& text : texts)
        for (const auto& control : found.controls)
            if (const auto problem = covered (text, control))
                problems.push_back (*problem);

    return problems;
}

std::vector<juce::String> findMessageBoxProblems (juce::AlertWindow& box)
{
    std::vector<juce::String> problems;

    // Inside the outline, a ring of the box's own background all round: nothing painted on the
    // box reaches its edge, where it would be cut.
    const auto image = uitest::snapshot (box);
    const auto background = box.findColour (juce::AlertWindow::backgroundColourId);
    const auto ring = box.getLocalBounds().reduced (4);
    int foreign = 0;
    juce::Point<int> first;

    for (int y = ring.getY(); y < ring.getBottom(); ++y)
        for (int x = ring.getX(); x < ring.getRight(); ++x)
        {
            const auto onRing = x < ring.getX() + 2 || x >= ring.getRight() - 2 || y < ring.getY() + 2 || y >= ring.getBottom() - 2;
            if (onRing && ! uitest::isClose (image.getPixelAt (x, y), background, 12))
                if (foreign++ == 0)
                    first = { x, y };
        }

    if (foreign > 0)
        problems.push_back (juce::String (foreign) + " pixels next to the box's edge are painted over, the first at " + first.toString());

    // The texts and the icon where the look and feel paints them: inside the box, above its
    // buttons, apart.
    auto* lookAndFeel = dynamic_cast<orbisel::LookAndFeel*> (&box.getLookAndFeel());
    if (lookAndFeel == nullptr)
        return problems;

    const auto layout = lookAndFeel->layOutMessageBox (box);
    const auto inside = box.getLocalBounds().toFloat().reduced (2.0f);
    const auto origin = layout.textArea.getPosition();
    const auto textBounds = juce::Rectangle<float> (layout.text.getWidth(), layout.text.getHeight()) + origin;

    if (! layout.textArea.expanded (tolerance).contains (textBounds) || ! inside.contains (textBounds))
        problems.push_back ("the title and message at " + toText (textBounds) + " do not fit " + toText (layout.textArea) + " above the buttons");

    if (! layout.icon.isEmpty())
    {
        if (! inside.contains (layout.icon) || layout.icon.getBottom() > layout.textArea.getBottom())
            problems.push_back ("the icon at " + toText (layout.icon) + " is not inside the box above its buttons");
        for (const auto& line : layout.text)
            if (overlaps (line.getLineBounds() + origin, layout.icon))
                problems.push_back ("the icon at " + toText (layout.icon) + " covers a line of text");
    }

    return problems;
}
} // namespace textfit
