#include "orbisel/MainHubs.h"

#include <cmath>

namespace orbisel
{
namespace
{
    constexpr int gap = 30;

    /** Preamps in the upper row, the mixer below: 6 to 5 of the height left after the gap. */
    juce::Grid makeHubGrid (int columns)
    {
        using Track = juce::Grid::TrackInfo;
        using Fr = juce::Grid::Fr;

        juce::Grid grid;

        for (int i = 0; i < columns; ++i)
            grid.templateColumns.add (Track (Fr (1)));

        grid.templateRows = { Track (Fr (6)), Track (Fr (5)) };
        grid.columnGap = juce::Grid::Px (gap);
        grid.rowGap = juce::Grid::Px (gap);
        return grid;
    }

    /** Lays the grid out and gives each item's component its cell rounded edge by edge. The
        framework would take the smallest integer rectangle around each cell, which widens a
        cell at a half-pixel position and eats into the gaps. */
    void performLayout (juce::Grid& grid, juce::Rectangle<int> area, std::initializer_list<juce::Component*> components)
    {
        jassert (components.size() == static_cast<size_t> (grid.items.size()));
        grid.performLayout (area);

        // Half a pixel always rounds up, so edges a whole number apart stay so: a fixed width
        // or a gap stays exact (the framework's rounding sends halves to the even neighbour).
        const auto edge = [] (float position) { return static_cast<int> (std::floor (position + 0.5f)); };
        auto* item = grid.items.begin();

        for (auto* component : components)
        {
            const auto cell = (item++)->currentBounds;
            component->setBounds (juce::Rectangle<int>::leftTopRightBottom (edge (cell.getX()), edge (cell.getY()), edge (cell.getRight()), edge (cell.getBottom())));
        }
    }
} // namespace

//==============================================================================
OrbiselOneMainHub::OrbiselOneMainHub (Model model)
    : hostPreamp (model, PreampRole::host)
    , mixPanel (model)
{
    setComponentID (componentId);
    addAndMakeVisible (hostPreamp);
    addAndMakeVisible (mixPanel);
}

OrbiselOneMainHub::~OrbiselOneMainHub() = default;

void OrbiselOneMainHub::layOutContent (juce::Rectangle<int> area)
{
    auto grid = makeHubGrid (1);
    grid.items = { juce::GridItem().withWidth (static_cast<float> (preampPanelWidth)).withJustifySelf (juce::GridItem::JustifySelf::center),
                   juce::GridItem() };
    performLayout (grid, area, { &hostPreamp, &mixPanel });
}

//==============================================================================
OrbiselTwoMainHub::OrbiselTwoMainHub (Model model)
    : hostPreamp (model, PreampRole::host)
    , guestPreamp (model, PreampRole::guest)
    , mixPanel (model)
{
    setComponentID (componentId);
    addAndMakeVisible (hostPreamp);
    addAndMakeVisible (guestPreamp);
    addAndMakeVisible (mixPanel);
}

OrbiselTwoMainHub::~OrbiselTwoMainHub() = default;

void OrbiselTwoMainHub::layOutContent (juce::Rectangle<int> area)
{
    auto grid = makeHubGrid (2);
    grid.items = { juce::GridItem(),
                   juce::GridItem(),
                   juce::GridItem().withColumn ({ juce::GridItem::Span (2), juce::GridItem::Keyword::autoValue }) };
    performLayout (grid, area, { &hostPreamp, &guestPreamp, &mixPanel });
}
} // namespace orbisel
