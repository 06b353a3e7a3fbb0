/*
 * Builds the surroundings the preamp tests run in and turns test steps into real input. The
 * fixture attaches a device to its Model, lays a hidden lightbox over the window and creates
 * panels on request, one slot per role. Clicks, drags and menu choices then travel through the
 * window or the accessibility tree instead of calling the controls' callbacks. The accessors use
 * REQUIRE, so a missing part ends the test before it is dereferenced.
 */
#include "PreampTestSupport.h"

namespace preamptest
{
orbisel::DeviceSpecification makeSpecification (std::int32_t productId)
{
    orbisel::DeviceSpecification spec;
    spec.identity.serialNumber = "S123";
    spec.identity.productId = productId;
    spec.identity.firmwareVersion = "1.1.1769.0";
    spec.identity.firmwareIsEncrypted = true;
    spec.preamps = { orbisel::PreampRole::host };
    spec.mixerChannels = { orbisel::MixerChannelRole::host };
    spec.meterChannelCounts = { { orbisel::MixerChannelRole::host, 1 } };

    // Any product id other than orbiselOne gets the guest preamp, with its mixer channel and
    // meter. The three entries are added together so that no preamp is left without its channel.
    if (productId != orbiselOne)
    {
        spec.preamps.insert (orbisel::PreampRole::guest);
        spec.mixerChannels.insert (orbisel::MixerChannelRole::guest);
        spec.meterChannelCounts[orbisel::MixerChannelRole::guest] = 1;
    }

    return spec;
}

void attachDevice (orbisel::Model& model, std::int32_t productId)
{
    const auto spec = makeSpecification (productId);
    // The device is added by its identity first and then described in full, with the same identity
    // in both calls.
    model.addDevice (spec.identity);
    model.setDeviceSpecification (spec);
}

double gainDecibels (const orbisel::Model& model, orbisel::PreampRole role)
{
    return static_cast<double> (model.getPreampGainLevel (role).getDecibels());
}

namespace
{
    // Searches depth first and returns the first match. A component without an accessibility
    // handler is passed over, but its children are still searched.
    juce::AccessibilityHandler* findMenuItemIn (juce::Component& component, const juce::String& text)
    {
        if (auto* handler = component.getAccessibilityHandler();
            handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
            return handler;

        for (auto* child : component.getChildren())
            if (auto* found = findMenuItemIn (*child, text))
                return found;

        return nullptr;
    }
} // namespace

juce::AccessibilityHandler* findOpenMenuItem (const juce::String& text)
{
    // An open popup menu is a top-level component of its own and not a child of the test window,
    // so the search covers everything on the desktop.
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = findMenuItemIn (*desktop.getComponent (i), text))
            return found;

    return nullptr;
}

void chooseFromDropdown (uitest::DesktopWindow& window, orbisel::ComboBox& dropdown, const juce::String& item)
{
    window.click (dropdown);
    // The menu may open after the click has returned. The item is looked up again for the press,
    // so no handler is kept while messages run.
    REQUIRE (uitest::runUntil ([&] { return findOpenMenuItem (item) != nullptr; }));
    REQUIRE (findOpenMenuItem (item)->getActions().invoke (juce::AccessibilityActionType::press));
    // The menu closes and the combo box reports the choice later.
    REQUIRE (uitest::runUntil ([&] { return findOpenMenuItem (item) == nullptr; }));
    uitest::runPending();
}

juce::uint32 frozenMilliseconds()
{
    return 0;
}

PanelFixture::PanelFixture (std::int32_t productId)
{
    attachDevice (model, productId);
    // Added without being made visible, so the lightbox stays hidden until something shows it.
    window.addChildComponent (lightbox);
    lightbox.setBounds (window.getLocalBounds());
}

PanelFixture::~PanelFixture()
{
    // Panels first: a lifted panel lives in the lightbox.
    for (auto& panel : panels)
        panel.reset();
}

orbisel::PreampPanel& PanelFixture::addPanel (orbisel::PreampRole role)
{
    // The role is the index of the slot. A second call for the same role replaces the panel, and
    // references to the old one are then dangling.
    auto& panel = panels[static_cast<int> (role)];
    panel = std::make_unique<orbisel::PreampPanel> (model, role);
    window.addAndMakeVisible (*panel);
    // Slot 0 starts at x = 20 and slot 1 at 20 + 380 = 400. That one ends at 760 in a window 780
    // wide, which leaves a margin of 20 on each side and between them.
    panel->setBounds (20 + static_cast<int> (role) * (panelWidth + 20), 20, panelWidth, panelHeight);
    // Above the panels, as the main window keeps it.
    lightbox.toFront (false);
    return *panel;
}

orbisel::MainPreampControls& PanelFixture::mainControls (orbisel::PreampRole role)
{
    // The role's panel must have been added before; an empty slot would be dereferenced here.
    auto* controls = panels[static_cast<int> (role)]->getMainControls();
    REQUIRE (controls != nullptr);
    return *controls;
}

orbisel::AdvancedPreampControls& PanelFixture::editor (orbisel::PreampRole role)
{
    auto* controls = panels[static_cast<int> (role)]->getAdvancedControls();
    REQUIRE (controls != nullptr);
    return *controls;
}

juce::Button& PanelFixture::inner (orbisel::Button& button)
{
    return button.getInnerButton();
}

void PanelFixture::drag (juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps)
{
    dragIn (window, component, from, to, steps);
}

void PanelFixture::dragIn (uitest::DesktopWindow& window, juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps)
{
    // Mouse events are handed to the window's native peer, so hit testing and enablement apply as
    // they do for real input.
    auto* peer = window.getPeer();
    REQUIRE (peer != nullptr);

    const auto send = [&] (juce::Point<int> local, juce::ModifierKeys modifiers) {
        // The global modifier state is set along with the event's own, so code that asks for the
        // current modifiers sees the button held too.
        juce::ModifierKeys::currentModifiers = modifiers;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                window.getLocalPoint (&component, local).toFloat(),
                                modifiers,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    const juce::ModifierKeys held { juce::ModifierKeys::leftButtonModifier };
    // Moves there with no button first, so the pointer is already over the component when the
    // press arrives.
    send (from, {});
    send (from, held);

    // Multiplies before dividing, because the points hold integers. Over 25 pixels in 10 steps,
    // step 3 gives 75 / 10 = 7, while dividing first would lose the fraction at each step. The
    // last step lands exactly on the end point.
    for (int step = 1; step <= steps; ++step)
        send (from + (to - from) * step / steps, held);

    // The same place with no button held is the release.
    send (to, {});
    juce::ModifierKeys::currentModifiers = {};
}

juce::Component* PanelFixture::focused()
{
    return juce::Component::getCurrentlyFocusedComponent();
}
} // namespace preamptest
