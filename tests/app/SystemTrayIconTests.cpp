#include "MessageLoop.h"

#include <orbisel/SystemTrayIcon.h>
#include <testing/XInput.h>

#include <catch2/catch.hpp>

#include <cstdlib>

namespace
{
juce::Image picture (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 22, 22, true);
    juce::Graphics (image).fillAll (colour);
    return image;
}

bool isClose (juce::Colour actual, juce::Colour expected, int tolerance = 8)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace

TEST_CASE ("The tray icon shows its picture and calls back on every real click", "[tray]")
{
    testing::SystemTrayStandIn tray;
    REQUIRE (tray.isRunning());
    orbisel::SystemTrayIcon icon;
    int clicks = 0;
    icon.onClick = [&] { ++clicks; };
    icon.setImage (picture (juce::Colours::orange));
    icon.setTooltip ("Click to dismiss");

    REQUIRE (icon.isOnDesktop());
    REQUIRE (apptest::runUntil ([&] { return icon.isShowing(); }));
    CHECK (icon.getTooltip() == "Click to dismiss");
    CHECK (isClose (icon.createComponentSnapshot (icon.getLocalBounds()).getPixelAt (11, 11), juce::Colours::orange));

    apptest::runFor (100); // let the new window be mapped before it is clicked
    const auto centre = icon.getScreenBounds().getCentre();

    REQUIRE (testing::clickAt (centre));
    REQUIRE (apptest::runUntil ([&] { return clicks == 1; }));

    REQUIRE (testing::clickAt (centre));
    REQUIRE (apptest::runUntil ([&] { return clicks == 2; }));
}

TEST_CASE ("Without a picture the icon stays out of the tray", "[tray]")
{
    orbisel::SystemTrayIcon icon;
    icon.setImage ({});

    CHECK_FALSE (icon.isVisible());
}
