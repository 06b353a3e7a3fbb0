// The simulated-device keys in Orbisel Hub itself: real key presses, made by the X server,
// into the main window of the program started under the remote control.

#include "HubSession.h"

#include <testing/Eventually.h>
#include <testing/XInput.h>

#include <catch2/catch.hpp>

#include <chrono>
#include <functional>

using namespace e2etest;
using Modifier = testing::XKeyboard::Modifier;

namespace
{
/** Presses the keys into the window until the hub shows the effect: the first presses may
    come before the window is mapped and can take the focus. Pressing again once the effect
    is there does nothing, so a retry is harmless. */
bool pressUntil (testing::XKeyboard& keyboard, void* window, unsigned long key, const std::function<bool()>& effect)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        keyboard.focus (window);
        keyboard.press ({ Modifier::control, Modifier::shift }, key);

        // A second without the effect: press again.
        if (testing::eventually (effect, std::chrono::seconds (1)))
            return true;
    }

    return false;
}
} // namespace

TEST_CASE ("In Orbisel Hub under the remote control, Ctrl+Shift+'=' plugs in a simulated Orbisel Two and Ctrl+Shift+'-' unplugs it")
{
    HubEnvironment environment;
    HubSession hub;
    testing::XKeyboard keyboard;
    if (! keyboard.isAvailable())
        FAIL ("This X server has no XTEST extension: real key presses cannot be made");

    // Nothing inside the window has the focus: the keys reach the window itself.
    void* window = nullptr;
    REQUIRE (testing::eventually ([&] { return (window = keyboard.findWindow ("Orbisel Hub")) != nullptr; }));

    // The headphone commands answer only while a simulated device is current.
    const auto simulatedDeviceAttached = [&] { return hub.call ("getHeadphoneMute").success(); };
    REQUIRE_FALSE (simulatedDeviceAttached());

    CHECK (pressUntil (keyboard, window, '=', simulatedDeviceAttached));
    CHECK (pressUntil (keyboard, window, '-', [&] { return ! simulatedDeviceAttached(); }));
}
