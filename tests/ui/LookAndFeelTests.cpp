/*
 * Checks what kestrane::LookAndFeel sets up on construction: nine text styles under consecutive
 * ids, its own colours and the alpha for dimming. Styles belong to one instance, so a second look
 * and feel serves to show that replacing a style in the first does not leak. Fonts and colours are
 * compared with JUCE's default font and a plain LookAndFeel_V4, not with written-out values.
 */
#include <catch2/catch.hpp>

#include <kestrane/lookandfeel/LookAndFeel.h>

using kestrane::TextCase;
using kestrane::TextStyle;

TEST_CASE ("The base look and feel registers the default text styles")
{
    struct Row
    {
        kestrane::TextStyleId id;
        // Font::getHeight is not in points, so the expected size goes through withPointHeight
        // before the two are compared.
        float points;
        bool bold;
    };

    const auto row = GENERATE (Row { 0x0F000000, 57, true },
                               Row { 0x0F000001, 48, false },
                               Row { 0x0F000002, 40, true },
                               Row { 0x0F000003, 33, false },
                               Row { 0x0F000004, 28, true },
                               Row { 0x0F000005, 23, true },
                               Row { 0x0F000006, 19, true },
                               Row { 0x0F000007, 14, true },
                               Row { 0x0F000008, 16, false });

    kestrane::LookAndFeel lookAndFeel;
    const auto style = lookAndFeel.getTextStyle (row.id);

    INFO ("id " << juce::String::toHexString (row.id));
    CHECK (style.textCase == TextCase::unchanged);
    CHECK (style.font.getHeight() == Approx (juce::Font().withPointHeight (row.points).getHeight()));
    CHECK (style.font.isBold() == row.bold);
    CHECK (style.font.getTypefaceName() == juce::Font().getTypefaceName());
}

TEST_CASE ("Text styles are looked up, replaced and shared per look and feel")
{
    // Catch2 runs the test case anew for each section, so a style replaced in one is back at its
    // default in the next.
    kestrane::LookAndFeel first;

    SECTION ("an unknown id yields the default font, case unchanged")
    {
        // One past the last registered id, 0x0F000008.
        const auto style = first.getTextStyle (0x0F000009);
        CHECK (style.font == juce::Font());
        CHECK (style.textCase == TextCase::unchanged);
    }

    SECTION ("replacing a style replaces font and case, in that look and feel only")
    {
        const auto bigItalic = juce::Font (30.0f, juce::Font::italic);
        first.setTextStyle (0x0F000003, { bigItalic, TextCase::upper });

        const auto replaced = first.getTextStyle (0x0F000003);
        CHECK (replaced.font == bigItalic);
        CHECK (replaced.textCase == TextCase::upper);

        // Built after the replacement, so a table shared between instances would show the
        // upper-case italic style here.
        kestrane::LookAndFeel second;
        CHECK (second.getTextStyle (0x0F000003).font == juce::Font().withPointHeight (33.0f));
        CHECK (second.getTextStyle (0x0F000003).textCase == TextCase::unchanged);
    }

    SECTION ("a second look and feel registers the same default fonts")
    {
        kestrane::LookAndFeel second;

        for (int id = 0x0F000000; id <= 0x0F000008; ++id)
            CHECK (first.getTextStyle (id).font == second.getTextStyle (id).font);
    }
}

TEST_CASE ("The base look and feel's own colours come from the V4 scheme; disabled widgets are not dimmed")
{
    kestrane::LookAndFeel lookAndFeel;
    juce::LookAndFeel_V4 plain;

    using L = kestrane::LookAndFeel;
    CHECK (lookAndFeel.findColour (L::labelTextColourId) == plain.findColour (juce::Label::textColourId));
    CHECK (lookAndFeel.findColour (L::progressBarBackgroundColourId) == plain.findColour (juce::Slider::backgroundColourId));
    CHECK (lookAndFeel.findColour (L::progressBarOutlineColourId) == plain.findColour (juce::Slider::trackColourId));
    CHECK (lookAndFeel.findColour (L::progressBarForegroundColourId) == plain.findColour (juce::Slider::thumbColourId));
    // Multiplying by an alpha of 1 leaves a colour's opacity as it was.
    CHECK (lookAndFeel.getDimmedAlpha() == 1.0f);
}
