#pragma once

namespace kestrane
{
/** Paints the process's windows once a frame while something in them asked to be painted, and
    not at all otherwise.

    The framework's Linux windows each paint from a juce::Timer at the display's refresh rate
    (100 Hz where the display tells none) for as long as they exist, whether anything changed
    or not, which keeps the framework's timer thread and the message thread awake all the time.
    Once this has taken over, no window starts that timer (the displays tell the windows they
    have no frames of their own), and the windows paint from the message loop instead: a repaint
    asked anywhere in a window, and anything the display sends (a window shown, uncovered,
    moved, a new window such as a menu), brings one frame on the message loop's frame clock
    (kestrane::MessageLoopTicker, shared with whatever animates at the same rate), which paints
    what was asked in every window; frames stop once nothing more is asked. What a frame paints
    into a window reaches the display in one request, so that it shows each frame whole. A
    window the display has unmapped (hidden or minimised) is not painted; once mapped again it
    is painted whole.

    Message thread only. */
namespace PaintScheduler
{
    /** Takes over the painting of the windows made from now on, at `framesPerSecond`, and
        brings a frame that finds them. Call it before a window of one's own is made: a window
        made before the first call keeps the framework's timer. Later calls only bring the frame
        (their rate is the first call's). The windows the framework makes itself (menus,
        message boxes) are found by the frame that follows what the display sends about them.
        Nothing happens without an X display. */
    void takeOver (int framesPerSecond);

    /** Whether it has taken over. */
    bool isInCharge();

    /** Whether frames are running now (something asked to be painted, or a window is not yet
        done with its last picture). */
    bool isPainting();

    /** How many repaints the windows have asked for since the start: a still window asks for
        none. */
    long getRepaintRequestCount();
} // namespace PaintScheduler
} // namespace kestrane
