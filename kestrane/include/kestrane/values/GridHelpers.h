#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrane
{
/** Replaces the grid's tracks with `columns` and `rows` tracks of one fraction each. */
void setGridTracks (juce::Grid& grid, int columns, int rows);

/** Adds `component` over the cells of `cells`: x and y name the 0-based top-left column and
    row, width and height the number of columns and rows spanned. */
void addGridItem (juce::Grid& grid, juce::Component& component, juce::Rectangle<int> cells);

/** Lays the grid out in `area`, setting the bounds of every item's component. */
void performGridLayout (juce::Grid& grid, juce::Rectangle<int> area);

bool hasParent (const juce::Component& component);
} // namespace kestrane
