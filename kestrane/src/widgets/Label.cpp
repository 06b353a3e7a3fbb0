/*
 * Draws and measures a text in a style taken from the look and feel. Painting and measuring both
 * start from getAttributedString(), which applies case, font, colour, justification and wrapping,
 * so sizes follow the style that is drawn. Without a kestrane::LookAndFeel the layout is empty and
 * nothing is drawn. The accessibility handler reads its title from the label's text.
 */
#include "kestrane/widgets/Label.h"

#include "kestrane/text/TextLayout.h"

#include <cmath>

namespace kestrane
{
Label::Label()
{
    setInterceptsMouseClicks (false, false);
}

Label::~Label() = default;

void Label::setText (const juce::String& newText)
{
    // Equal text causes neither a repaint nor an accessibility event.
    if (newText == text)
        return;

    text = newText;
    repaint();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
}

juce::String Label::getText() const
{
    return text;
}

void Label::setTextStyle (TextStyleId newStyle)
{
    textStyle = newStyle;
    repaint();
}

TextStyleId Label::getTextStyle() const
{
    return textStyle;
}

void Label::setJustification (juce::Justification newJustification)
{
    justification = newJustification;
    repaint();
}

juce::Justification Label::getJustification() const
{
    return justification;
}

void Label::setWordWrap (bool shouldWrap)
{
    wordWrap = shouldWrap;
}

bool Label::getWordWrap() const
{
    return wordWrap;
}

std::optional<juce::AttributedString> Label::getAttributedString() const
{
    auto* lookAndFeel = dynamic_cast<kestrane::LookAndFeel*> (&getLookAndFeel());

    if (lookAndFeel == nullptr)
        return std::nullopt;

    const auto style = lookAndFeel->getTextStyle (textStyle);

    juce::AttributedString result;

    // Case changes only the drawn copy: getText() and the accessibility title keep the text as it
    // was set.
    switch (style.textCase)
    {
        case TextCase::upper:
            result.setText (text.toUpperCase());
            break;
        case TextCase::lower:
            result.setText (text.toLowerCase());
            break;
        case TextCase::unchanged:
        default:
            result.setText (text);
            break;
    }

    result.setJustification (justification);
    result.setFont (style.font);
    result.setColour (findColour (kestrane::LookAndFeel::labelTextColourId, true));
    result.setWordWrap (wordWrap ? juce::AttributedString::byWord : juce::AttributedString::none);
    return result;
}

juce::TextLayout Label::createLayout (float maxWidth) const
{
    if (const auto attributed = getAttributedString())
        return createTextLayout (*attributed, maxWidth);

    return {};
}

float Label::getRequiredHeight (float maxWidth) const
{
    return createLayout (maxWidth).getHeight();
}

// Lays the text out at a width so large that wrapping does not set in; line breaks in the text
// itself still count.
juce::TextLayout Label::createOneLineLayout() const
{
    auto attributed = getAttributedString();

    if (! attributed.has_value())
        return {};

    // Measured left-aligned: centred or right-aligned at this width, the line would sit millions
    // of pixels to the right, where a float can no longer hold its width to the pixel.
    attributed->setJustification (juce::Justification::left);
    return createTextLayout (*attributed, 10000000.0f);
}

float Label::getRequiredWidth() const
{
    return createOneLineLayout().getWidth();
}

juce::Rectangle<float> Label::getRequiredSize (float maxWidth) const
{
    const auto oneLine = createOneLineLayout();

    // Rounded up so the line is not cut, yet not past the limit: width 80.3 gives 81 under a
    // maximum of 100, but 80.5 under a maximum of 80.5.
    if (oneLine.getWidth() <= maxWidth)
        return { juce::jmin (std::ceil (oneLine.getWidth()), maxWidth), std::ceil (oneLine.getHeight()) };

    // Too wide for one line: a width of 120 under a maximum of 100 takes the full 100 and the
    // height of the layout at that width.
    return { maxWidth, std::ceil (getRequiredHeight (maxWidth)) };
}

void Label::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Laid out afresh at each paint for the present width, by the same call getRequiredHeight()
    // measures with.
    createLayout (bounds.getWidth()).draw (g, bounds);
}

std::unique_ptr<juce::AccessibilityHandler> Label::createAccessibilityHandler()
{
    return std::make_unique<LabelAccessibilityHandler> (*this);
}

LabelAccessibilityHandler::LabelAccessibilityHandler (Label& labelToUse)
    : juce::AccessibilityHandler (labelToUse, juce::AccessibilityRole::staticText)
    , label (labelToUse)
{
}

juce::String LabelAccessibilityHandler::getTitle() const
{
    return label.getText();
}
} // namespace kestrane
