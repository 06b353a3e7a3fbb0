#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrane
{
/** The modifiers of a key press, with Alt counted whenever an Alt key is held.

    On X the framework counts Alt only from the key symbols Alt_L and Alt_R. With Shift already
    held, the left Alt key gives Meta_L on the usual layouts, so Ctrl+Shift+Alt+key reaches the
    listeners as Ctrl+Shift+key. The framework also notes which keys are down as their events
    arrive; this asks that record about the Alt and Meta keys. */
juce::ModifierKeys getHeldModifiers (const juce::KeyPress& key);
} // namespace kestrane
