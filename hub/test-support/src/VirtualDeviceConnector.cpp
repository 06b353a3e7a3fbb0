/*
 * Turns two key combinations on one component into plugging a simulated device in or out through
 * the mediator. The listener is registered for exactly this object's lifetime, and the model's
 * current state decides whether a key is taken or passed on.
 */
#include "orbisel/VirtualDeviceConnector.h"

#include <orbisel/AdaMediator.h>

namespace orbisel
{
VirtualDeviceConnector::VirtualDeviceConnector (AdaMediator& mediatorToUse, const Model& modelToUse, juce::Component& componentToUse)
    : mediator (mediatorToUse)
    , model (modelToUse)
    , component (componentToUse)
{
    component.addKeyListener (this);
}

VirtualDeviceConnector::~VirtualDeviceConnector()
{
    component.removeKeyListener (this);
}

bool VirtualDeviceConnector::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Exactly these two: no Alt, no mouse button.
    if (key.getModifiers() != juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier))
        return false;

    const auto code = key.getKeyCode();

    // Both codes are accepted because Shift with this key may be reported as either character.
    // With a device already attached the key falls through and is left to others.
    if ((code == '+' || code == '=') && ! model.hasDevice())
    {
        // The empty second value makes no choice about the headphone mute.
        mediator.connectVirtualDevice ({ static_cast<int> (deviceConstants::orbiselTwoProductId), std::nullopt });
        return true;
    }

    // Checks only that a device is present; the key counts as taken whatever the mediator then
    // does.
    if ((code == '-' || code == '_') && model.hasDevice())
    {
        mediator.disconnectVirtualDevice();
        return true;
    }

    return false;
}
} // namespace orbisel
