#pragma once

#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <orbisel/Model.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/preamp/PreampPanel.h>

#include <catch2/catch.hpp>

#include <memory>

namespace preamptest
{
constexpr std::int32_t orbiselOne = 0x8216;
constexpr std::int32_t orbiselTwo = 0x8217;

/** The specification the device mediator writes for an attached Orbisel of this product id:
    the preamps of the model and a meter on each preamp's channel. */
orbisel::DeviceSpecification makeSpecification (std::int32_t productId);

/** Attaches a device to the Model as the device mediator does. */
void attachDevice (orbisel::Model& model, std::int32_t productId = orbiselTwo);

/** The gain the Model holds for the role, in decibels. */
double gainDecibels (const orbisel::Model& model, orbisel::PreampRole role);

/** What the main window gives the preamp panels: the test look and feel installed as the
    default before anything is built, a window on the desktop with a lightbox over it, and a
    Model with an attached device. Panels are made by the test. */
struct PanelFixture
{
    static constexpr int panelWidth = 360;
    static constexpr int panelHeight = 300;

    explicit PanelFixture (std::int32_t productId = orbiselTwo);
    ~PanelFixture();

    /** A panel of the role in the window, side by side by role. */
    orbisel::PreampPanel& addPanel (orbisel::PreampRole role);

    /** The main controls shown now by the role's panel (fails the test when the editor shows). */
    orbisel::MainPreampControls& mainControls (orbisel::PreampRole role);
    orbisel::AdvancedPreampControls& editor (orbisel::PreampRole role);

    /** The framework button under an in-house button: what the mouse and keyboard reach. */
    static juce::Button& inner (orbisel::Button& button);

    /** Drags with the left button from `from` to `to` in `component`'s coordinates, in `steps`
        moves, as X delivers a drag. */
    void drag (juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps = 10);
    static void dragIn (uitest::DesktopWindow& window, juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps = 10);

    /** The component that has the keyboard focus now, or null. */
    static juce::Component* focused();

    uitest::TestLookAndFeel lookAndFeel;
    uitest::ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    orbisel::Model model;
    uitest::DesktopWindow window { 2 * panelWidth + 60, panelHeight + 40, &lookAndFeel };
    orbisel::Lightbox lightbox;
    std::unique_ptr<orbisel::PreampPanel> panels[2];
};

/** The item titled `text` of a popup menu on the screen, as assistive technology finds it;
    null while no open menu has it. */
juce::AccessibilityHandler* findOpenMenuItem (const juce::String& text);

/** Opens the drop-down with a click and chooses the item as assistive technology does (the
    framework's menus follow the system pointer, which a test does not move). */
void chooseFromDropdown (uitest::DesktopWindow& window, orbisel::ComboBox& dropdown, const juce::String& item);

/** A clock that moves only when told. */
struct ManualClock
{
    juce::Time now { juce::Time (2024, 0, 1, 12, 0) };

    orbisel::AutoGainInProgress::Clock function()
    {
        return [this] { return now; };
    }

    void advance (double seconds)
    {
        now = now + juce::RelativeTime::seconds (seconds);
    }
};

/** A level meter clock frozen at 0, so bars show their last peak whatever the machine's load. */
juce::uint32 frozenMilliseconds();
} // namespace preamptest
