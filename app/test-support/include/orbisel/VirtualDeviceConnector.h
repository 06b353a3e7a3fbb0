#pragma once

#include <orbisel/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbisel
{
class AdaMediator;

/** A keyboard hook for trying the application without hardware: Ctrl+Shift+'=' (or '+')
    plugs in a simulated Orbisel Two while no device is attached, Ctrl+Shift+'-' (or '_')
    unplugs the attached device when it is a simulated one. Any other modifier, or a mouse
    button held, leaves the key to the component.

    It listens to the keys of one component, which must outlive it; key presses reach it while
    that component or one of its children has the keyboard focus. Message thread only: the
    connecting and disconnecting block it on the device library's workers. */
class VirtualDeviceConnector : public juce::KeyListener
{
public:
    VirtualDeviceConnector (AdaMediator& mediator, const Model& model, juce::Component& component);
    ~VirtualDeviceConnector() override;

    VirtualDeviceConnector (const VirtualDeviceConnector&) = delete;
    VirtualDeviceConnector& operator= (const VirtualDeviceConnector&) = delete;

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

private:
    AdaMediator& mediator;
    Model model;
    juce::Component& component;
};
} // namespace orbisel
