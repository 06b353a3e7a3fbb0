#pragma once

#include <juce_graphics/juce_graphics.h>

namespace apptest
{
/** Clicks the left mouse button at a point of the X screen through the XTest extension, as a
    user would: the press and release reach whichever window is there. False when the display or
    the extension is missing. */
bool clickAt (juce::Point<int> screenPosition);
} // namespace apptest
