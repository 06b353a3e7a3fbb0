#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrane
{
/** Lays `text` out at `maxWidth` as `juce::TextLayout::createLayout` does, except that a text
    with word wrap breaks its lines where the Unicode line breaking rules allow (ICU's line break
    iterator): between the characters of Chinese and Japanese, never before their closing
    punctuation, after the spaces and hyphens of other scripts. A word too long for the width
    alone is broken between its characters, so no line ever runs past `maxWidth`. Trailing
    spaces take no room. A text without word wrap breaks only at its line breaks, as the
    framework's layout does it.

    The result draws with `juce::TextLayout::draw`; measure and paint with the same layout. */
juce::TextLayout createTextLayout (const juce::AttributedString& text, float maxWidth);
} // namespace kestrane
