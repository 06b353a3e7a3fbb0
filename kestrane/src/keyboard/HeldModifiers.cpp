#include "kestrane/keyboard/HeldModifiers.h"

namespace kestrane
{
juce::ModifierKeys getHeldModifiers (const juce::KeyPress& key)
{
    auto modifiers = key.getModifiers();

#if JUCE_LINUX || JUCE_BSD
    // X key symbols; the framework's key-state record takes them as key codes.
    constexpr int metaLeft = 0xffe7, metaRight = 0xffe8, altLeft = 0xffe9, altRight = 0xffea;

    for (const auto symbol : { altLeft, altRight, metaLeft, metaRight })
        if (juce::KeyPress::isKeyCurrentlyDown (symbol))
            return modifiers.withFlags (juce::ModifierKeys::altModifier);
#endif

    return modifiers;
}
} // namespace kestrane
