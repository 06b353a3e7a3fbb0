#pragma once

#include "kestrane/lookandfeel/LookAndFeel.h"
#include "kestrane/widgets/DimmableComponent.h"

#include <optional>

namespace kestrane
{
/** One text drawn in a text style of the current `kestrane::LookAndFeel`. The style is looked
    up on every paint and size query, never cached. Clicks pass through to the parent. */
class Label : public DimmableComponent
{
public:
    Label();
    ~Label() override;

    /** Repaints and tells assistive technology only when the text actually changes. */
    void setText (const juce::String& newText);
    juce::String getText() const;

    void setTextStyle (TextStyleId newStyle);
    TextStyleId getTextStyle() const;

    void setJustification (juce::Justification newJustification);
    juce::Justification getJustification() const;

    /** Set before the label is shown: it does not repaint. */
    void setWordWrap (bool shouldWrap);
    bool getWordWrap() const;

    /** The text as it will be drawn; empty when the look and feel is not a
        `kestrane::LookAndFeel`. */
    std::optional<juce::AttributedString> getAttributedString() const;

    /** The text laid out at `maxWidth` as `paint` draws it at that width; empty when there is
        nothing to lay out. Painting and both measures below go through this one layout. */
    juce::TextLayout createLayout (float maxWidth) const;

    /** Height of the text laid out at `maxWidth`; 0 when there is nothing to lay out. */
    float getRequiredHeight (float maxWidth) const;

    /** Width of the text on one line (unless it contains line breaks); 0 when there is
        nothing to lay out. */
    float getRequiredWidth() const;

    /** The room the text needs when it may take at most `maxWidth`, rounded up to whole pixels:
        its one-line width and height when that fits, else `maxWidth` and the height of the text
        wrapped there (with word wrap on; without it the text stays on one line and is cut). */
    juce::Rectangle<float> getRequiredSize (float maxWidth) const;

    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    /** The text laid out left-aligned on one line (unless it contains line breaks). */
    juce::TextLayout createOneLineLayout() const;

    juce::String text;
    TextStyleId textStyle = textStyleIds::labelTextStyleId;
    juce::Justification justification { juce::Justification::left };
    bool wordWrap = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Label)
};

/** Exposes a label as static text titled with its text as stored (before any case change). */
class LabelAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit LabelAccessibilityHandler (Label& label);

    juce::String getTitle() const override;

private:
    Label& label;
};
} // namespace kestrane
