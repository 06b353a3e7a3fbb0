#include "MessageLoop.h"

#include <orbisel/SystemTrayIcon.h>
#include <testing/XInput.h>

#include <catch2/catch.hpp>

#include <cstdlib>

namespace
{
// A plain square in one colour, so any pixel away from the edges can be compared.
juce::Image picture (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 22, 22, true);
    juce::Graphics (image).fillAll (colour);
    return image;
}

// Compares each colour channel on its own and leaves alpha out. The tolerance absorbs small
// differences from scaling or blending.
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
    // Pixel (11, 11) is the middle of a 22 by 22 picture, away from any edge.
    CHECK (isClose (icon.createComponentSnapshot (icon.getLocalBounds()).getPixelAt (11, 11), juce::Colours::orange));

    apptest::runFor (100); // let the new window be mapped before it is clicked
    const auto centre = icon.getScreenBounds().getCentre();

    REQUIRE (testing::clickAt (centre));
    // The first click must have arrived before the second is sent; otherwise the test could not
    // tell two callbacks from one late one.
    REQUIRE (apptest::runUntil ([&] { return clicks == 1; }));

    REQUIRE (testing::clickAt (centre));
    REQUIRE (apptest::runUntil ([&] { return clicks == 2; }));
}

TEST_CASE ("When the tray ends the icon leaves the screen, and it docks in the next tray that starts", "[tray]")
{
    // Held by pointer so that the tray can be ended in the middle of the test.
    auto tray = std::make_unique<testing::SystemTrayStandIn>();
    REQUIRE (tray->isRunning());
    orbisel::SystemTrayIcon icon;
    icon.setImage (picture (juce::Colours::orange));
    REQUIRE (apptest::runUntil ([&] { return tray->dockRequestedIcons() == 1; }));
    // Kept because the window is examined again after its tray has gone.
    auto* docked = icon.getWindowHandle();
    CHECK_FALSE (testing::isMappedAtTopLevel (docked));

    // The X server maps what the tray docked straight on the screen: the icon takes it away.
    tray.reset();
    CHECK (apptest::runUntil ([&] { return ! testing::isMappedAtTopLevel (docked); }, 5000));
    CHECK_FALSE (icon.isVisible());

    testing::SystemTrayStandIn next;
    REQUIRE (next.isRunning());
    REQUIRE (apptest::runUntil ([&] { return next.dockRequestedIcons() == 1; }, 5000));
    CHECK (icon.isVisible());
    // Being visible is not enough: the window must sit inside the new tray, not directly on the
    // screen.
    CHECK_FALSE (testing::isMappedAtTopLevel (icon.getWindowHandle()));
}

TEST_CASE ("Without a picture the icon stays out of the tray", "[tray]")
{
    orbisel::SystemTrayIcon icon;
    // A null image, so there is nothing to show and the icon must not make itself visible.
    icon.setImage ({});

    CHECK_FALSE (icon.isVisible());
}
