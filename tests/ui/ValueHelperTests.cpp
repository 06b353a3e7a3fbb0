/*
 * Checks how levels fall with time, how they map to a decibel range, and how grid items are
 * placed. The decay cases read time from fakeNow instead of a real clock: they set it, build a
 * level with makeMeterLevel, offer a gain, move fakeNow on and read the level back. Expected
 * values are gains, mostly written in decibels through gainOf. The grid case stands apart and uses
 * neither clock nor levels.
 */
#include <catch2/catch.hpp>

#include <kestrane/values/DecayingLevel.h>
#include <kestrane/values/GridHelpers.h>

#include <cmath>

namespace
{
// Shared by the decay cases and not reset between them, so each sets it before it makes its level.
juce::uint32 fakeNow = 0;

juce::uint32 fakeClock()
{
    return fakeNow;
}

float gainOf (float decibels)
{
    // Amplitude, not power: -20 dB gives 0.1 and -60 dB gives 0.001, the bottom of meterRange.
    return std::pow (10.0f, decibels / 20.0f);
}

const juce::NormalisableRange<float> meterRange { -60.0f, 0.0f };

kestrane::DecayingLevel makeMeterLevel (int decayTime = 1500)
{
    kestrane::DecayingLevel level (&fakeClock);
    level.setDecayTime (decayTime);
    level.setRange (meterRange);
    return level;
}
} // namespace

TEST_CASE ("A peak falls linearly on the meter's scale over the decay time")
{
    struct Row
    {
        juce::uint32 start; // near the counter's wrap as well
        juce::uint32 after;
        float gain;
    };

    // The fall is linear in decibels: 750 of 1500 ms is half of 60 dB, so -30 dB. After 1500 ms it
    // rests at the bottom. The last row starts 256 ms before the 32-bit counter wraps and reads at
    // 494; the unsigned difference is still 750.
    const auto row = GENERATE (Row { 1000, 0, 1.0f },
                               Row { 1000, 750, gainOf (-30.0f) },
                               Row { 1000, 1500, gainOf (-60.0f) },
                               Row { 1000, 60000, gainOf (-60.0f) },
                               Row { 0xFFFFFF00u, 750, gainOf (-30.0f) });

    fakeNow = row.start;
    auto level = makeMeterLevel();
    level.setLevel (utils::Level (1.0f));

    fakeNow = row.start + row.after;
    INFO ("read " << row.after << " ms after the peak");
    CHECK (level.getLevel().getGain() == Approx (row.gain).epsilon (1e-4));
}

TEST_CASE ("While a peak falls, lower levels are ignored and higher ones restart the fall")
{
    fakeNow = 5000;
    auto level = makeMeterLevel();

    // Nothing offered yet: the bottom of the range, which is not silence.
    CHECK (level.getLevel().getGain() == Approx (0.001f));

    level.setLevel (utils::Level (1.0f));
    fakeNow += 750;

    // The peak stands at -30 dB by now, so -40 dB changes nothing.
    level.setLevel (utils::Level (gainOf (-40.0f)));
    CHECK (level.getLevel().getGain() == Approx (gainOf (-30.0f)).epsilon (1e-4));

    // Above the current -30 dB, though below the original peak: a new level is compared with where
    // the fall stands now.
    level.setLevel (utils::Level (gainOf (-20.0f)));
    CHECK (level.getLevel().getGain() == Approx (gainOf (-20.0f)).epsilon (1e-4));

    // From -20 dB, two thirds up the scale: halfway through the fall stands at one third.
    fakeNow += 750;
    // The decay time is the time to the bottom from any height, not a fixed speed. At the 30 dB
    // per 750 ms of the first fall, this would read -50 dB.
    CHECK (level.getLevel().getGain() == Approx (gainOf (-40.0f)).epsilon (1e-4));

    // Not a number never replaces a peak.
    level.setLevel (utils::Level (std::nanf ("")));
    CHECK (level.getLevel().getGain() == Approx (gainOf (-40.0f)).epsilon (1e-4));
}

TEST_CASE ("Without a decay time a level shows only within its own millisecond, never as NaN")
{
    fakeNow = 100;
    // With a decay time of 0, dividing elapsed time by it gives 0/0, a NaN, within the same
    // millisecond; hence the explicit check for NaN below.
    auto level = makeMeterLevel (0);
    CHECK (level.getLevel().getGain() == Approx (0.001f));

    level.setLevel (utils::Level (gainOf (-6.0f)));
    CHECK (level.getLevel().getGain() == Approx (gainOf (-6.0f)).epsilon (1e-4));

    for (juce::uint32 later : { 1u, 1000u })
    {
        fakeNow = 100 + later;
        const auto gain = level.getLevel().getGain();
        CHECK_FALSE (std::isnan (gain));
        CHECK (gain == Approx (0.001f));
    }
}

TEST_CASE ("Levels map to proportions of a decibel range, through its snapping and skew")
{
    struct Row
    {
        float gain;
        float start;
        float interval;
        float skew;
        float proportion;
    };

    // Gains of 0 and below have no finite decibel value and land at the bottom. -31.4 dB snaps to
    // -31, which is 29 of 60 steps up. In the last row, -18 dB is 110/128 = 0.859 up the range,
    // and 0.859 to the power of the skew is 0.5.
    const auto row = GENERATE (Row { 0.0f, -60, 0, 1, 0 },
                               Row { -1.0f, -60, 0, 1, 0 },
                               Row { 1.0f, -60, 0, 1, 1 },
                               Row { 2.0f, -60, 0, 1, 1 }, // +6 dB reads as the top
                               Row { gainOf (-30.0f), -60, 0, 1, 0.5f },
                               Row { gainOf (-31.4f), -60, 1, 1, 29.0f / 60.0f }, // snapped to -31
                               Row { gainOf (-18.0f), -128, 0, 4.573722510708411f, 0.5f });

    const juce::NormalisableRange<float> range (row.start, 0.0f, row.interval, row.skew);
    INFO ("gain " << row.gain << ", range from " << row.start << " skew " << row.skew);
    // An absolute margin, because a relative tolerance around an expected 0 would be 0.
    CHECK (kestrane::levelToProportion (utils::Level (row.gain), range) == Approx (row.proportion).margin (1e-4));
}

TEST_CASE ("A level above the range reads back as the top of the range")
{
    fakeNow = 9000;
    auto level = makeMeterLevel();
    // About +6 dB, cut to the 0 dB top; the clock stands still, so no fall is involved.
    level.setLevel (utils::Level (2.0f));
    CHECK (level.getLevel().getGain() == Approx (1.0f));
}

TEST_CASE ("Grid helpers replace the tracks, place items by cells and lay them out")
{
    juce::Grid grid;
    kestrane::setGridTracks (grid, 3, 2);
    // The second call must replace the first: appending would give 29 columns and 18 rows.
    kestrane::setGridTracks (grid, 26, 16);

    REQUIRE (grid.templateColumns.size() == 26);
    REQUIRE (grid.templateRows.size() == 16);

    for (const auto& track : grid.templateColumns)
        CHECK ((track.isFractional() && track.getSize() == 1.0f));
    for (const auto& track : grid.templateRows)
        CHECK ((track.isFractional() && track.getSize() == 1.0f));

    juce::Component parent, corner, wide;
    parent.addAndMakeVisible (corner);
    parent.addAndMakeVisible (wide);

    kestrane::addGridItem (grid, corner, { 0, 0, 1, 1 });
    // Cells are x, y, width and height counted from 0, while grid lines count from 1 and the end
    // line lies past the last cell: columns run from 3 to 3 + 22 = 25, rows from 5 to 5 + 3 = 8.
    kestrane::addGridItem (grid, wide, { 2, 4, 22, 3 });

    REQUIRE (grid.items.size() == 2);
    CHECK (grid.items[0].column.start.getNumber() == 1);
    CHECK (grid.items[0].column.end.getNumber() == 2);
    CHECK (grid.items[0].row.start.getNumber() == 1);
    CHECK (grid.items[0].row.end.getNumber() == 2);
    CHECK (grid.items[1].column.start.getNumber() == 3);
    CHECK (grid.items[1].column.end.getNumber() == 25);
    CHECK (grid.items[1].row.start.getNumber() == 5);
    CHECK (grid.items[1].row.end.getNumber() == 8);

    // 260 / 26 and 160 / 16 make cells of 10 by 10 pixels, so the wide item starts at (20, 40) and
    // measures 220 by 30.
    kestrane::performGridLayout (grid, { 0, 0, 260, 160 });
    CHECK (corner.getBounds() == juce::Rectangle<int> (0, 0, 10, 10));
    CHECK (wide.getBounds() == juce::Rectangle<int> (20, 40, 220, 30));

    CHECK (kestrane::hasParent (wide));
    juce::Component loose;
    CHECK_FALSE (kestrane::hasParent (loose));
}
