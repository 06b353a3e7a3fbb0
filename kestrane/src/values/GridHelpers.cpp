/*
 * Builds a JUCE grid in steps: equal fractional tracks first, then components placed by zero-based
 * cell rectangles, then the layout over a pixel area.
 */
#include "kestrane/values/GridHelpers.h"

namespace kestrane
{
void setGridTracks (juce::Grid& grid, int columns, int rows)
{
    using Track = juce::Grid::TrackInfo;

    grid.templateColumns.clearQuick();
    for (int i = 0; i < columns; ++i)
        grid.templateColumns.add (Track (juce::Grid::Fr (1)));

    grid.templateRows.clearQuick();
    for (int i = 0; i < rows; ++i)
        grid.templateRows.add (Track (juce::Grid::Fr (1)));
}

void addGridItem (juce::Grid& grid, juce::Component& component, juce::Rectangle<int> cells)
{
    using Line = juce::GridItem::Property;

    grid.items.add (juce::GridItem (component)
                        .withArea (Line (cells.getY() + 1),
                                   Line (cells.getX() + 1),
                                   Line (cells.getBottom() + 1),
                                   Line (cells.getRight() + 1)));
}

void performGridLayout (juce::Grid& grid, juce::Rectangle<int> area)
{
    grid.performLayout (area);
}

bool hasParent (const juce::Component& component)
{
    return component.getParentComponent() != nullptr;
}
} // namespace kestrane
