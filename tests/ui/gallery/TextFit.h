#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Whether the texts of a screen show whole: checks of what the labels lay out, where the window
// puts them.
namespace textfit
{
/** Every text of a `kestrane::Label` showing below `root` that does not show whole: a line
    reaching outside its label or outside an ancestor that clips it (the content of a scrolling
    view counts as shown: it is reached by scrolling), or a line of one label over a line of
    another, or a line under a control that does not hold the label: a button, a combo box, a
    radio group, a progress bar, a meter's bars, a slider's track or its thumb where its value
    puts it. A text inside a slider's track marks the track: the thumb may hide it whole, but not
    cut it. Allows a pixel, for the fractions layouts cut off. One description per problem. */
std::vector<juce::String> findProblems (juce::Component& root);

/** The same for a message box, whose look and feel paints its texts and icon itself: the icon
    stays off the box's edge, and the title and message fit the box above its buttons. */
std::vector<juce::String> findMessageBoxProblems (juce::AlertWindow& box);
} // namespace textfit
