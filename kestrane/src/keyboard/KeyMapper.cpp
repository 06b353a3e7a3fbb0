/*
 * Listens to one component from construction to destruction, looks up the keys pressed on it in a
 * hash map and runs the bound action, reporting a press as used only when a binding exists.
 */
#include "kestrane/keyboard/KeyMapper.h"

#include <string>

namespace kestrane
{
KeyMapper::KeyMapper (juce::Component& componentToServe)
    : component (&componentToServe)
    , keyMap (8)
{
    keyMap.max_load_factor (1.0f);
    componentToServe.addKeyListener (this);
}

KeyMapper::~KeyMapper()
{
    if (component != nullptr)
        component->removeKeyListener (this);
}

bool KeyMapper::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // A press that began in a child component can also reach this listener; it is left for others.
    if (originatingComponent == nullptr || originatingComponent != component.getComponent())
        return false;

    const auto found = keyMap.find (key);

    if (found == keyMap.end())
        return false;

    // The action may rebind or destroy things; run a copy.
    const auto action = found->second;
    action();
    return true;
}

bool KeyMapper::keyStateChanged (bool, juce::Component*)
{
    return false;
}

void KeyMapper::addKeyBinding (const juce::KeyPress& key, std::function<void()> action)
{
    // emplace leaves an existing entry alone, so a key bound twice keeps its first action.
    keyMap.emplace (key, std::move (action));
}

size_t KeyMapper::KeyHash::operator() (const juce::KeyPress& key) const
{
    return std::hash<std::string>() (key.getTextDescription().toStdString());
}

bool KeyMapper::KeyEqual::operator() (const juce::KeyPress& a, const juce::KeyPress& b) const
{
    return a == b;
}
} // namespace kestrane
