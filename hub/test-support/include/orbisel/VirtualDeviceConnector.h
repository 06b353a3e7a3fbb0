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

    It listens to the keys of one component, which must outlive it. The framework hands a key
    to the focused component, or to the window itself when nothing in it has the focus, and
    then to each parent in turn until one takes it; so give it the window that is on the
    desktop (the main window itself, not its content), and it hears every key that no
    component inside took first.

    How the application attaches it (Application::initialise, after the main window exists,
    only with the remote-control option "--e2e-test-port="):
        virtualDeviceConnector = std::make_unique<VirtualDeviceConnector> (adaMediator, model, *mainWindow);
    and releases it first in Application::shutdown, before the main window and everything
    else goes:
        virtualDeviceConnector.reset();

    Message thread only: connecting and disconnecting block it on the device library's
    workers. */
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
