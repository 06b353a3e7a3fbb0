// The application's remote commands in process: what needs components of the test's own (a
// label, a button inside a panel) or a look at the parts behind a reply.

#include <DeviceRoad.h>

#include <orbisel/TestCentre.h>
#include <orbisel/widgets/Button.h>

#include <kestrane/widgets/Label.h>

namespace
{
using kestrane::e2e::Command;

Command command (const juce::String& type, juce::var arguments = {})
{
    return Command (type, juce::Uuid(), std::move (arguments));
}

juce::var componentId (const juce::String& id)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("componentId", id);
    return juce::var (object);
}

/** A window with a label and, inside a panel, a toggle button that is on. */
struct Window : juce::Component
{
    Window()
    {
        // The application's look and feel is not installed here: the colours the button
        // paints with come from the window.
        for (const auto id : { orbisel::Button::shadowColourId, orbisel::Button::textColourId, orbisel::Button::toggledTextColourId, orbisel::Button::fillColourId })
            setColour (id, juce::Colours::grey);

        label.setComponentID ("caption");
        label.setText ("Orbisel");
        panel.setComponentID ("panel");
        button.setComponentID ("toggle");
        button.setToggleState (true, juce::dontSendNotification);

        addAndMakeVisible (label);
        addAndMakeVisible (panel);
        panel.addAndMakeVisible (button);
        label.setBounds (0, 0, 100, 20);
        panel.setBounds (0, 30, 100, 40);
        button.setBounds (0, 0, 80, 30);

        setBounds (50, 50, 200, 100);
        addToDesktop (0);
        setVisible (true);
    }

    ~Window() override
    {
        removeFromDesktop();
    }

    kestrane::Label label;
    juce::Component panel;
    orbisel::ToggleButton button;
};
} // namespace

TEST_CASE ("connectDevice reads the product id as hexadecimal text")
{
    const std::vector<std::pair<juce::String, std::uint32_t>> cases {
        { "8217", 0x8217 },
        { "0x8217", 0x8217 },
        { "0X8217", 0x8217 },
        { "82-17", 0x8217 },
        { "33303", 0x33303 }, // a JSON number arrives as its decimal text
        { "", 0 },
        { "Orbisel", 0xbe },
        { "123456789", 0x23456789 }, // kept to 32 bits
    };

    for (const auto& [text, expected] : cases)
    {
        CAPTURE (text);
        CHECK (orbisel::TestCentre::readHexadecimal (text) == expected);
    }
}

TEST_CASE ("The test centre answers only its own five commands, and without a port its remote control stays off")
{
    apptest::DeviceRoad road;
    road.createMediator();
    orbisel::TestCentre centre (*road.mediator, {});
    CHECK_FALSE (centre.getRemoteControl().isEnabled());

    for (const auto* type : { "click-component", "ConnectDevice", "connectdevice", "getHeadphoneMute ", "", "getButtonToggleStates" })
    {
        CAPTURE (type);
        CHECK_FALSE (centre.handle (command (type)).has_value());
    }

    for (const auto* type : { "connectDevice", "disconnectDevice", "setHeadphoneMute", "getHeadphoneMute", "getButtonToggleState" })
    {
        CAPTURE (type);
        CHECK (centre.handle (command (type)).has_value());
    }
}

TEST_CASE ("getButtonToggleState reads the toggle state of the application's buttons only")
{
    apptest::DeviceRoad road;
    road.createMediator();
    orbisel::TestCentre centre (*road.mediator, {});
    Window window;

    const auto ask = [&centre] (const juce::String& id) {
        const auto reply = centre.handle (command ("getButtonToggleState", componentId (id)));
        REQUIRE (reply.has_value());
        return *reply;
    };

    auto reply = ask ("panel/toggle");
    REQUIRE (reply.wasSuccessful());
    CHECK (reply.getData().at ("toggleState") == juce::var (true));

    window.button.setToggleState (false, juce::dontSendNotification);
    CHECK (ask ("toggle").getData().at ("toggleState") == juce::var (false));

    CHECK (ask ("caption").getError() == "Couldn't get toggle state for caption");
    CHECK (ask ("panel").getError() == "Couldn't get toggle state for panel");
    CHECK (ask ("nothing/here").getError() == "Couldn't find component with ID: nothing/here");
    CHECK (ask ("").getError() == "componentId is required");
    CHECK (centre.handle (command ("getButtonToggleState"))->getError() == "componentId is required");
    CHECK (ask (juce::String::repeatedString ("*", 1020) + "ggle").getData().at ("toggleState") == juce::var (false));
    CHECK (ask (juce::String::repeatedString ("*", 1021) + "ggle").getError() == "componentId is longer than 1024 characters");

    // A hidden button is not found: the look-up reaches only what a person could see.
    window.button.setVisible (false);
    CHECK (ask ("toggle").getError() == "Couldn't find component with ID: toggle");
}
