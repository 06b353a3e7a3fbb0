// Line breaking by the Unicode rules, in the faces the application draws with.
#include "AppLookAndFeelSupport.h"

#include <catch2/catch.hpp>

#include <kestrane/text/TextLayout.h>
#include <kestrane/widgets/Label.h>
#include <orbisel/main-window/LookAndFeel.h>

namespace
{
using orbisel::Language;

// The size is in points, which is not the same measure as the plain height of a juce::Font.
juce::Font faceOf (Language language, float points = 14.0f)
{
    return juce::Font (orbisel::getRegularTypeface (language)).withPointHeight (points);
}

juce::AttributedString wrapped (const juce::String& text, const juce::Font& font, juce::Justification justification = juce::Justification::left)
{
    // The text goes in first because setFont applies to the characters already present.
    juce::AttributedString attributed (text);
    attributed.setFont (font);
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::byWord);
    return attributed;
}

/** The characters each line shows, in order. */
juce::StringArray linesOf (const juce::TextLayout& layout, const juce::String& text)
{
    // Ranges index the original text and exclude their end, as substring does. Spaces and line
    // breaks that a range covers are therefore kept, which lets a test join the lines and compare
    // them with the source.
    juce::StringArray lines;
    for (const auto& line : layout)
        lines.add (text.substring (line.stringRange.getStart(), line.stringRange.getEnd()));
    return lines;
}

// Mixes Japanese with Latin words and holds a blank line between two paragraphs. fromUTF8 is
// needed because the plain juce::String constructor expects ASCII.
const auto japaneseParagraph = juce::String::fromUTF8 ("下の「匿名の使用状況データを共有」ボタンをクリックすると、Orbisel の使用状況データを Kestrane と共有することに同意したものとみなされます。\n\n"
                                                       "Kestrane は個人データを収集または処理する意図はありません。同意内容は設定パネルからいつでも変更できます。");
const auto chineseParagraph = juce::String::fromUTF8 ("点击下方的“分享匿名使用数据”按钮，即表示你同意与 Kestrane 分享你的 Orbisel 使用数据。Kestrane 无意收集或处理个人数据。你可以随时在设置面板中更改你的同意选项。");
} // namespace

TEST_CASE ("Wrapped text breaks where the Unicode rules allow and never runs past its width", "[text-layout]")
{
    struct Case
    {
        const char* name;
        Language face;
        juce::String text;
        float width;
    };

    // The whole test body runs once for each row, and the row's name is attached to any failure.
    const auto row = GENERATE (values<Case> ({
        { "Japanese at the consent page's column", Language::japanese, japaneseParagraph, 440.0f },
        { "Chinese in a narrow column", Language::chinese, chineseParagraph, 180.0f },
        { "a German word longer than the width", Language::german, "Werkseinstellungen wiederherstellen", 60.0f },
    }));
    INFO (row.name);

    const auto font = faceOf (row.face);
    const auto layout = kestrane::createTextLayout (wrapped (row.text, font), row.width);
    const auto lines = linesOf (layout, row.text);
    // Prints the lines with a bar at each break, so a failed check shows where the text was split.
    INFO (lines.joinIntoString ("|"));

    CHECK (layout.getNumLines() > 1);
    CHECK (layout.getWidth() <= row.width);
    // Every character is on a line, once, in order.
    CHECK (lines.joinIntoString ({}) == row.text);

    for (const auto& line : layout)
        CHECK (line.getLineBoundsX().getEnd() <= row.width);

    // Closing punctuation stays with what it closes; an opening bracket with what it opens.
    for (const auto& line : lines)
    {
        // Only the first character of a line can be stranded closing punctuation. For the opening
        // marks below, trailing white space is trimmed first, since it would otherwise hide the
        // last visible character.
        CHECK_FALSE (juce::String::fromUTF8 ("、。」”，").containsChar (line[0]));
        CHECK_FALSE (juce::String::fromUTF8 ("「“").containsChar (line.trimEnd().getLastCharacter()));
    }
}

TEST_CASE ("Latin text wraps where it always did, and lays out paragraphs and justification as before", "[text-layout]")
{
    const auto font = faceOf (Language::english);
    const juce::String text = "By clicking the \"Share anonymous usage data\" button below, you consent to share your Orbisel usage data with Kestrane.\n\n"
                              "Kestrane has no intent to collect or process personal data. You can change your consent at any time from the settings panel.";

    // Justification moves lines sideways, so the left and right edges compared below differ
    // between the three passes.
    for (const auto justification : { juce::Justification::left, juce::Justification::centred, juce::Justification::right })
    {
        const auto attributed = wrapped (text, font, justification);
        const auto ours = kestrane::createTextLayout (attributed, 440.0f);
        juce::TextLayout framework;
        framework.createLayout (attributed, 440.0f);

        // Has to stop the test on a mismatch, because the loop indexes both layouts with the same
        // number.
        REQUIRE (ours.getNumLines() == framework.getNumLines());
        CHECK (ours.getHeight() == Approx (framework.getHeight()));
        // The margin is absolute: widths of 430.2 and 431.0 agree, while a gap of 2 fails.
        CHECK (ours.getWidth() == Approx (framework.getWidth()).margin (1.0));

        for (int i = 0; i < ours.getNumLines(); ++i)
        {
            INFO ("line " << i);
            // Checked before the skip below, so even an empty line must sit at the right height.
            CHECK (ours.getLine (i).getLineBounds().getY() == Approx (framework.getLine (i).getLineBounds().getY()));
            // The blank line between the paragraphs shows nothing, wherever it is.
            if (ours.getLine (i).runs.isEmpty())
                continue;
            CHECK (ours.getLine (i).getLineBounds().getX() == Approx (framework.getLine (i).getLineBounds().getX()).margin (1.0));
            CHECK (ours.getLine (i).getLineBounds().getRight() == Approx (framework.getLine (i).getLineBounds().getRight()).margin (1.0));
        }
    }
}

TEST_CASE ("A wrapped Japanese label paints all of its text inside its width at its required height", "[text-layout]")
{
    orbisel::Model model;
    // Set before the look and feel is built from the model, so the test does not depend on a later
    // language change reaching it.
    model.getValueTree().setProperty ("language", static_cast<int> (Language::japanese), nullptr);
    orbisel::LookAndFeel lookAndFeel (model);
    // Declared after the look and feel and before the label, so destruction runs label, window,
    // look and feel, and the pointer passed here stays valid throughout.
    uitest::DesktopWindow window (600, 300, &lookAndFeel);
    window.background = juce::Colours::white;

    kestrane::Label label;
    label.setColour (kestrane::LookAndFeel::labelTextColourId, juce::Colours::black);
    label.setWordWrap (true);
    label.setText (japaneseParagraph);
    window.addAndMakeVisible (label);
    // Rounded up so a fractional height does not cut the last line: 100.2 becomes 101.
    label.setBounds (0, 0, 440, static_cast<int> (std::ceil (label.getRequiredHeight (440.0f))));

    // All of its ink: as much as the same text drawn on unbroken lines.
    const auto darkness = [] (const juce::Image& image) {
        // White adds 0, black adds 1, and a smoothed edge pixel of brightness 0.25 adds 0.75, so
        // the sum measures ink wherever it lies.
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += 1.0 - image.getPixelAt (x, y).getBrightness();
        return sum;
    };

    juce::Image unbroken (juce::Image::RGB, 2400, 80, true);
    {
        // The inner block ends the drawing context before the image's pixels are read.
        juce::Graphics g (unbroken);
        g.fillAll (juce::Colours::white);
        // This is a copy, so turning wrapping off leaves the label's own text as it was. Only the
        // line breaks in the text itself still split it.
        auto attributed = *label.getAttributedString();
        attributed.setWordWrap (juce::AttributedString::none);
        attributed.draw (g, unbroken.getBounds().toFloat());
    }

    // The white around the label adds nothing, so images of different sizes can be compared.
    // Clipped text lowers the sum and text painted twice raises it; the 3 percent leaves room for
    // glyphs smoothed at different positions.
    CHECK (darkness (uitest::snapshot (window)) == Approx (darkness (unbroken)).epsilon (0.03));
}
