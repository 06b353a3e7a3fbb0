// The page gallery's check of texts against the controls beside them, on a small screen of its
// own: it must see a text under a control, and a slider's thumb over a text, where the gallery
// would otherwise pass a covered label.
#include "AppLookAndFeelSupport.h"
#include "TextFit.h"

#include <kestrane/widgets/Label.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/Slider.h>

#include <catch2/catch.hpp>

#include <functional>

TEST_CASE ("The text check sees a text under a control or under a slider's thumb; the thumb may hide a marking of its own track whole")
{
    struct Row
    {
        const char* description;
        double value; // of the slider: 0 its maximum, -128 its minimum
        // Where the text goes, from the slider's track and thumb and the button, in the window.
        std::function<juce::Rectangle<int> (juce::Rectangle<int> track, juce::Rectangle<int> thumb, juce::Rectangle<int> button)> place;
        const char* problem; // part of the one problem expected, or none
    };

    const auto row = GENERATE (
        Row { "a marking at the top of the track, the thumb parked over it", 0.0, [] (auto track, auto, auto) { return track.withHeight (20); }, nullptr },
        Row { "a marking at the top of the track, half under the thumb", -40.0, [] (auto track, auto thumb, auto) { return track.withY (thumb.getY() - 10).withHeight (20); }, "is under the thumb of Slider \"Level\"" },
        Row { "a name below the track, clear of the thumb", -128.0, [] (auto track, auto, auto) { return track.withY (track.getBottom() + 2).withHeight (20); }, nullptr },
        Row { "a text beside the track, under the thumb's overhang", -128.0, [] (auto track, auto thumb, auto) { return juce::Rectangle<int> (track.getRight() + 1, thumb.getY(), 16, 20); }, "is under the thumb of Slider \"Level\"" },
        Row { "a name across the track's end", 0.0, [] (auto track, auto, auto) { return track.withY (track.getBottom() - 10).withHeight (20); }, "is under the track of Slider \"Level\"" },
        Row { "a text over a button", 0.0, [] (auto, auto, auto button) { return button.reduced (10, 0).withY (button.getBottom() - 10).withHeight (20); }, "is under PushButton \"Go\"" },
        Row { "a text below a button", 0.0, [] (auto, auto, auto button) { return button.withY (button.getBottom() + 2).withHeight (20); }, nullptr });
    INFO (row.description);

    uitest::AppLookAndFeelFixture fixture (orbisel::colourScheme::light, orbisel::Language::english, 300, 240);
    auto& window = fixture.window;

    orbisel::Slider slider;
    slider.setAccessibleTitle ("Level");
    slider.setThumbThickness (20);
    window.addAndMakeVisible (slider);
    slider.setBounds (20, 20, 53, 168);
    slider.showValue (row.value);

    orbisel::PushButton button;
    button.setText ("Go");
    window.addAndMakeVisible (button);
    button.setBounds (150, 20, 100, 40);

    kestrane::Label text;
    text.setText ("-6");
    text.setJustification (juce::Justification::centred);
    window.addAndMakeVisible (text);
    const auto track = orbisel::Slider::getShadowMargins().subtractedFrom (slider.getBounds());
    text.setBounds (row.place (track, slider.getThumb().getBounds() + slider.getPosition(), button.getBounds()));

    const auto problems = textfit::findProblems (window);
    for (const auto& problem : problems)
        UNSCOPED_INFO (problem);

    if (row.problem == nullptr)
        CHECK (problems.empty());
    else
        CHECK ((problems.size() == 1 && problems.front().contains (row.problem)));
}
