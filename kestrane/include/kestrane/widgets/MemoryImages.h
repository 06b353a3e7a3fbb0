#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrane
{
/** The image encoded in a block of memory that lives for the whole run (embedded artwork),
    decoded once and shared while anything holds it: the same juce::Image for every call while
    one is in use. Decoded pictures nothing holds any more are let go when another picture is
    decoded.

    In place of juce::ImageCache, which keeps a juce::Timer ticking every two seconds for as
    long as any cached picture is in use (a window background is, always), and whose timer
    thread, once made, wakes ten times a second for the rest of the run.

    Message thread only. An invalid image when the data does not decode. */
juce::Image getImageFromMemory (const void* data, int size);
} // namespace kestrane
