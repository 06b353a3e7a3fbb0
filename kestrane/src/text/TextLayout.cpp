#include "kestrane/text/TextLayout.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kestrane
{
namespace
{
    /** A break opportunity before the character at `position` (a code point index); `hard` when
        the line must end there (after a line break). */
    struct Break
    {
        int position;
        bool hard;
    };

    /** A root-locale iterator from one of ICU's factories; null when ICU cannot make it (no
        data). */
    std::unique_ptr<icu::BreakIterator> makeIterator (icu::BreakIterator* (*make) (const icu::Locale&, UErrorCode&) )
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made (make (icu::Locale::getRoot(), status));
        return U_SUCCESS (status) ? std::move (made) : nullptr;
    }

    // One iterator of each kind per thread, made on first use: making one loads its rules.
    icu::BreakIterator* lineIterator()
    {
        thread_local const auto iterator = makeIterator (&icu::BreakIterator::createLineInstance);
        return iterator.get();
    }

    icu::BreakIterator* characterIterator()
    {
        thread_local const auto iterator = makeIterator (&icu::BreakIterator::createCharacterInstance);
        return iterator.get();
    }

    bool endsLine (juce::juce_wchar c)
    {
        return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 || c == 0x2029;
    }

    /** The text as code points with the attribute of each, and the boundaries ICU finds in it. */
    class Paragraphs
    {
    public:
        explicit Paragraphs (const juce::AttributedString& text)
            : attributed (text)
        {
            for (auto p = text.getText().getCharPointer(); ! p.isEmpty();)
                chars.push_back (p.getAndAdvance());

            attributeOf.assign (chars.size(), 0);
            for (int i = 0; i < text.getNumAttributes(); ++i)
            {
                const auto range = text.getAttribute (i).range.getIntersectionWith ({ 0, size() });
                for (auto c = range.getStart(); c < range.getEnd(); ++c)
                    attributeOf[static_cast<size_t> (c)] = i;
            }

            unicode = icu::UnicodeString::fromUTF32 (reinterpret_cast<const UChar32*> (chars.data()), size());
            charIndexOf.resize (static_cast<size_t> (unicode.length()) + 1);
            int index = 0;
            for (int32_t unit = 0; unit < unicode.length(); ++index)
            {
                const auto length = U16_LENGTH (unicode.char32At (unit));
                for (int k = 0; k < length; ++k)
                    charIndexOf[static_cast<size_t> (unit + k)] = index;
                unit += length;
            }
            charIndexOf.back() = index;
        }

        int size() const
        {
            return static_cast<int> (chars.size());
        }

        juce::juce_wchar at (int index) const
        {
            return chars[static_cast<size_t> (index)];
        }

        const juce::AttributedString::Attribute& attributeAt (int index) const
        {
            return attributed.getAttribute (attributeOf[static_cast<size_t> (index)]);
        }

        juce::String substring (int start, int end) const
        {
            return { juce::CharPointer_UTF32 (chars.data() + start), static_cast<size_t> (end - start) };
        }

        /** Where lines may break, in order; the last is the end of the text. */
        std::vector<Break> lineBreaks() const
        {
            std::vector<Break> breaks;
            if (auto* iterator = lineIterator())
            {
                iterator->setText (unicode);
                for (auto unit = iterator->next(); unit != icu::BreakIterator::DONE; unit = iterator->next())
                {
                    const auto status = iterator->getRuleStatus();
                    breaks.push_back ({ charIndexOf[static_cast<size_t> (unit)], status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT });
                }
                // The iterator keeps a reference to the text: leave it with none.
                iterator->setText (icu::UnicodeString());
            }

            if (breaks.empty() || breaks.back().position != size())
                breaks.push_back ({ size(), false });
            return breaks;
        }

        /** The boundaries of user-perceived characters after `start` up to and with `end`. */
        std::vector<int> characterBoundaries (int start, int end) const
        {
            std::vector<int> boundaries;
            if (auto* iterator = characterIterator())
            {
                iterator->setText (unicode);
                for (auto unit = iterator->next(); unit != icu::BreakIterator::DONE; unit = iterator->next())
                    if (const auto index = charIndexOf[static_cast<size_t> (unit)]; index > start && index <= end)
                        boundaries.push_back (index);
                iterator->setText (icu::UnicodeString());
            }
            else
            {
                for (auto index = start + 1; index <= end; ++index)
                    boundaries.push_back (index);
            }
            return boundaries;
        }

        /** The end of [start, end) without the spaces and line breaks that close it. */
        int visibleEnd (int start, int end) const
        {
            while (end > start && (juce::CharacterFunctions::isWhitespace (at (end - 1)) || endsLine (at (end - 1))))
                --end;
            return end;
        }

        /** Calls `run` (start, end, attribute) for each stretch of one attribute in [start, end). */
        template <typename Function>
        void forEachRun (int start, int end, Function&& run) const
        {
            while (start < end)
            {
                auto runEnd = start + 1;
                while (runEnd < end && attributeOf[static_cast<size_t> (runEnd)] == attributeOf[static_cast<size_t> (start)])
                    ++runEnd;
                run (start, runEnd, attributeAt (start));
                start = runEnd;
            }
        }

        /** The width [start, end) takes on a line, its closing spaces left out. */
        float width (int start, int end) const
        {
            float total = 0.0f;
            forEachRun (start, visibleEnd (start, end), [&] (int runStart, int runEnd, const juce::AttributedString::Attribute& attribute) {
                total += attribute.font.getStringWidthFloat (substring (runStart, runEnd));
            });
            return total;
        }

    private:
        const juce::AttributedString& attributed;
        std::vector<juce::juce_wchar> chars;
        std::vector<int> attributeOf;
        icu::UnicodeString unicode;
        std::vector<int> charIndexOf; // by UTF-16 unit
    };

    struct LineSpan
    {
        int start, end;
    };

    /** Greedy filling: each line takes as many break-separated pieces as fit. */
    std::vector<LineSpan> breakIntoLines (const Paragraphs& text, float maxWidthToUse)
    {
        // A text laid out at the width it was measured at stays on its lines, whatever the
        // last bits of the sums.
        const auto maxWidth = maxWidthToUse + 0.01f;
        std::vector<LineSpan> lines;
        int lineStart = 0, lineEnd = 0; // the line being filled; empty while they are equal

        for (const auto& opportunity : text.lineBreaks())
        {
            const auto pieceEnd = opportunity.position;

            if (lineEnd > lineStart && text.width (lineStart, pieceEnd) > maxWidth)
            {
                lines.push_back ({ lineStart, lineEnd });
                lineStart = lineEnd;
            }

            // A piece too wide on a line of its own breaks between its characters.
            if (lineEnd == lineStart && text.width (lineStart, pieceEnd) > maxWidth)
            {
                auto previous = lineStart;
                for (const auto boundary : text.characterBoundaries (lineStart, pieceEnd))
                {
                    if (previous > lineStart && text.width (lineStart, boundary) > maxWidth)
                    {
                        lines.push_back ({ lineStart, previous });
                        lineStart = previous;
                    }
                    previous = boundary;
                }
            }

            lineEnd = pieceEnd;

            if (opportunity.hard)
            {
                lines.push_back ({ lineStart, lineEnd });
                lineStart = lineEnd;
            }
        }

        if (lineEnd > lineStart)
            lines.push_back ({ lineStart, lineEnd });

        return lines;
    }

    std::unique_ptr<juce::TextLayout::Line> makeLine (const Paragraphs& text, LineSpan span, float top, float& lineHeight)
    {
        auto line = std::make_unique<juce::TextLayout::Line>();
        line->stringRange = { span.start, span.end };

        // A line holding only a line break is as high as the break's font.
        for (auto c = span.start; c < juce::jmax (span.end, span.start + 1); ++c)
        {
            const auto& font = text.attributeAt (c).font;
            line->ascent = juce::jmax (line->ascent, font.getAscent());
            line->descent = juce::jmax (line->descent, font.getDescent());
            lineHeight = juce::jmax (lineHeight, font.getHeight());
        }

        float x = 0.0f;
        text.forEachRun (span.start, text.visibleEnd (span.start, span.end), [&] (int runStart, int runEnd, const juce::AttributedString::Attribute& attribute) {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            attribute.font.getGlyphPositions (text.substring (runStart, runEnd), glyphs, offsets);

            auto run = std::make_unique<juce::TextLayout::Run> (juce::Range<int> (runStart, runEnd), glyphs.size());
            run->font = attribute.font;
            run->colour = attribute.colour;
            for (int g = 0; g < glyphs.size(); ++g)
                run->glyphs.add (juce::TextLayout::Glyph (glyphs[g], { x + offsets[g], 0.0f }, offsets[g + 1] - offsets[g]));

            x += attribute.font.getStringWidthFloat (text.substring (runStart, runEnd));
            line->runs.add (run.release());
        });

        line->lineOrigin = { 0.0f, top + line->ascent };
        return line;
    }
} // namespace

juce::TextLayout createTextLayout (const juce::AttributedString& text, float maxWidth)
{
    juce::TextLayout layout;

    if (text.getWordWrap() == juce::AttributedString::none || text.getNumAttributes() == 0 || lineIterator() == nullptr)
    {
        layout.createLayout (text, maxWidth);
        return layout;
    }

    // An empty text of the same justification leaves the layout empty and justified as wanted:
    // `draw` places the block by it.
    juce::AttributedString justificationOnly;
    justificationOnly.setJustification (text.getJustification());
    layout.createLayout (justificationOnly, maxWidth);

    const Paragraphs paragraphs (text);
    const auto spans = breakIntoLines (paragraphs, maxWidth);

    std::vector<float> widths;
    float top = 0.0f;
    for (const auto& span : spans)
    {
        float height = 0.0f;
        auto line = makeLine (paragraphs, span, top, height);
        widths.push_back (line->getLineBoundsX().getLength());
        layout.addLine (std::move (line));
        top += height + text.getLineSpacing();
    }

    // Lines line up by the justification within the widest one.
    const auto flags = text.getJustification().getOnlyHorizontalFlags();
    const auto widest = widths.empty() ? 0.0f : *std::max_element (widths.begin(), widths.end());
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto spare = widest - widths[static_cast<size_t> (i)];
        if ((flags & juce::Justification::right) != 0)
            layout.getLine (i).lineOrigin.x += spare;
        else if ((flags & juce::Justification::horizontallyCentred) != 0)
            layout.getLine (i).lineOrigin.x += spare / 2.0f;
    }

    layout.recalculateSize();
    return layout;
}
} // namespace kestrane
