/*
 * Checks that each language gets a typeface with its own glyphs, in the application's text styles
 * and in the framework's default font. Font names and sizes are read from the look and feel
 * directly, while glyphs are judged from rendered pictures. Two different characters must leave
 * ink and must not look alike, because a face without them draws the same box for both. The last
 * test applies this comparison to a Latin face, where the two pictures must be equal.
 */
#include "AppLookAndFeelSupport.h"

#include <catch2/catch.hpp>

#include <kestrane/widgets/Label.h>

using namespace orbisel;

namespace
{
/** Text drawn in the framework's default font, as tooltips and dialogs draw theirs. */
struct DefaultFontText : juce::Component
{
    // The font is made without a typeface name, so the framework chooses the face through the
    // default look and feel. The fixture installs the application's one as that default.
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (18.0f));
        g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, false);
    }
    juce::String text;
};

// The component has to sit in the fixture's window to inherit its look and feel. The fixed 200 by
// 40 size gives pictures that can be compared pixel by pixel. The component may be destroyed
// afterwards, since the returned image doesn't depend on it.
juce::Image render (uitest::AppLookAndFeelFixture& fixture, juce::Component& component)
{
    fixture.window.addAndMakeVisible (component);
    component.setBounds (10, 10, 200, 40);
    return uitest::snapshot (component);
}

// Loops over the size of a, so both pictures must have the same size, as those from render do.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

TEST_CASE ("Each language draws in its own faces at the text styles' point sizes")
{
    struct Row
    {
        Language language;
        const char* family;
    };

    const auto row = GENERATE (Row { Language::english, "Nunito Sans" },
                               Row { Language::german, "Nunito Sans" },
                               Row { Language::japanese, "Noto Sans CJK JP" },
                               Row { Language::korean, "Noto Sans CJK KR" },
                               Row { Language::chinese, "Noto Sans CJK SC" });

    INFO (row.family);
    Model model = uitest::AppLookAndFeelFixture::makeModel (colourScheme::light, row.language);
    orbisel::LookAndFeel lookAndFeel (model);
    // A plain base look and feel, to compare with for the style ids the application doesn't define
    // itself.
    const kestrane::LookAndFeel base;

    struct Style
    {
        kestrane::TextStyleId id;
        bool bold;
        float points;
    };

    // CHECK lets the loop go on after a failure, so one run reports all wrong styles of a
    // language, each under its id.
    for (const auto style : { Style { textStyles::regular32, false, 32 }, Style { textStyles::regular20, false, 20 }, Style { textStyles::regular16, false, 16 }, Style { textStyles::bold16, true, 16 }, Style { textStyles::bold14, true, 14 }, Style { textStyles::regular14, false, 14 }, Style { textStyles::regular14Underlined, false, 14 }, Style { textStyles::regular12, false, 12 }, Style { textStyles::regular10, false, 10 } })
    {
        INFO ("style 0x" << juce::String::toHexString (style.id));
        const auto textStyle = lookAndFeel.getTextStyle (style.id);
        CHECK (textStyle.font.getTypefaceName() == row.family);
        CHECK (textStyle.font.isBold() == style.bold);
        CHECK (textStyle.font.getHeightInPoints() == Approx (style.points));
        CHECK (textStyle.font.isUnderlined() == (style.id == textStyles::regular14Underlined));
        CHECK (textStyle.textCase == kestrane::TextCase::unchanged);
    }

    // Ids outside the application's own styles must be passed on to the base class and come back
    // with its font unchanged.
    for (const auto id : { 0x0F000003, 0x0F000004, 0x0F000007 })
        CHECK (lookAndFeel.getTextStyle (id).font == base.getTextStyle (id).font);

    // The faces are made once per process.
    CHECK (getRegularTypeface (row.language) == getRegularTypeface (row.language));
}

TEST_CASE ("Chinese, Japanese and Korean labels show their glyphs, not empty boxes")
{
    struct Row
    {
        Language language;
        const char* first;
        const char* second;
    };

    // Two characters of each script: missing glyphs would draw alike (or not at all).
    const auto row = GENERATE (Row { Language::japanese, "設", "定" }, Row { Language::korean, "설", "정" }, Row { Language::chinese, "设", "置" });
    uitest::AppLookAndFeelFixture fixture (colourScheme::light, row.language);

    // 0xff3f3f3f is the text colour of the light scheme. The wide tolerance of 90 also counts the
    // paler pixels at the edges of smoothed strokes.
    const auto inkOf = [] (const juce::Image& image) { return uitest::countPixelsNear (image, image.getBounds(), juce::Colour (0xff3f3f3f), 90); };
    // The look and feel is inherited when render adds the label, so the style can be set before
    // that.
    const auto labelImage = [&] (const char* text) {
        kestrane::Label label;
        label.setText (juce::String::fromUTF8 (text));
        label.setTextStyle (textStyles::regular32);
        return render (fixture, label);
    };

    const auto first = labelImage (row.first);
    const auto second = labelImage (row.second);
    uitest::saveSnapshot (first, "cjk-label-" + juce::String (static_cast<int> (row.language)) + ".png");

    // The ink counts rule out blank pictures, which the comparison alone would let pass if just
    // one of the two were blank.
    CHECK (inkOf (first) > 60);
    CHECK (inkOf (second) > 60);
    CHECK_FALSE (samePixels (first, second));

    // The framework's default font (tooltips, dialogs) takes the language's face too.
    DefaultFontText a, b;
    // juce::String takes a plain char pointer as ASCII, so these characters must go through
    // fromUTF8.
    a.text = juce::String::fromUTF8 (row.first);
    b.text = juce::String::fromUTF8 (row.second);
    const auto defaultFirst = render (fixture, a);
    const auto defaultSecond = render (fixture, b);
    // The limit is lower than for the labels because this text is 18 high and not 32 points.
    CHECK (uitest::countPixelsNear (defaultFirst, defaultFirst.getBounds(), juce::Colours::black, 90) > 30);
    CHECK_FALSE (samePixels (defaultFirst, defaultSecond));
}

TEST_CASE ("Latin faces lack the CJK glyphs, so the probe above tells glyphs from boxes")
{
    uitest::AppLookAndFeelFixture fixture (colourScheme::light, Language::english);
    const auto labelImage = [&] (const char* text) {
        kestrane::Label label;
        label.setText (juce::String::fromUTF8 (text));
        label.setTextStyle (textStyles::regular32);
        return render (fixture, label);
    };

    // Both characters are absent from the Latin face and come out as the same picture. The pair
    // "A" and "B" shows that the comparison does see a difference when glyphs exist.
    CHECK (samePixels (labelImage ("設"), labelImage ("定")));
    CHECK_FALSE (samePixels (labelImage ("A"), labelImage ("B")));
}
