// Real key presses, made by the X server, into a window with both preamp panels while one of
// them is lifted into the lightbox.

#include "PreampTestSupport.h"

#include <testing/XInput.h>

using orbisel::AutoGainExitStatus;
using orbisel::PreampRole;
using preamptest::PanelFixture;
using XKeyboard = testing::XKeyboard;

namespace
{
constexpr auto host = PreampRole::host;
constexpr auto guest = PreampRole::guest;

/** Real keys into the fixture's window. X delivers them in order, so a key is known to have
    been handled once a Tab pressed after it has moved the focus. */
struct RealKeys
{
    explicit RealKeys (PanelFixture& f)
        : fixture (f)
    {
        if (! keyboard.isAvailable())
            FAIL ("This X server has no XTEST extension: real key presses cannot be made");
    }

    /** Presses Tab and waits until the focus has moved; answers where it went. */
    juce::Component* tab()
    {
        auto* before = PanelFixture::focused();
        press (XKeyboard::tabKey);
        CHECK (uitest::runUntil ([&] { return PanelFixture::focused() != before; }));
        return PanelFixture::focused();
    }

    void press (unsigned long key)
    {
        auto* peer = fixture.window.getPeer();
        REQUIRE (peer != nullptr);
        keyboard.focus (peer->getNativeHandle());
        keyboard.press ({}, key);
    }

    PanelFixture& fixture;
    XKeyboard keyboard;
};
} // namespace

TEST_CASE ("While the host panel is lifted, Tab and Up reach only it; the focus goes back where it was when the run ends")
{
    PanelFixture fixture;
    auto& hostPanel = fixture.addPanel (host);
    fixture.addPanel (guest);
    RealKeys keys (fixture);

    auto& guestSlider = fixture.mainControls (guest).getGainSlider().getFrameworkSlider();
    REQUIRE (fixture.window.focus (guestSlider));

    // Started by the device, while the guest's slider has the focus.
    fixture.model.startAutoGain (host);
    uitest::runPending();
    REQUIRE (fixture.lightbox.getLightboxedComponent() == &hostPanel);
    CHECK (hostPanel.isParentOf (PanelFixture::focused()));

    for (int press = 0; press < 20; ++press)
    {
        CAPTURE (press);
        CHECK (hostPanel.isParentOf (keys.tab()));
        keys.press (XKeyboard::upKey);
    }

    keys.tab();
    CHECK (preamptest::gainDecibels (fixture.model, guest) == Approx (0.0));
    CHECK_FALSE (fixture.model.isPreampMuted (guest));

    fixture.model.stopAutoGain (host, AutoGainExitStatus::success);
    uitest::runPending();
    CHECK (PanelFixture::focused() == &guestSlider);
}

TEST_CASE ("A run the device starts on the guest while the host panel is lifted keeps the keyboard in the lightbox")
{
    PanelFixture fixture;
    auto& hostPanel = fixture.addPanel (host);
    auto& guestPanel = fixture.addPanel (guest);
    RealKeys keys (fixture);

    auto& slider = fixture.mainControls (guest).getGainSlider().getFrameworkSlider();
    REQUIRE (fixture.window.focus (slider));
    fixture.model.startAutoGain (host);
    uitest::runPending();

    // The guest's countdown asks for the focus; the guest waits for the lightbox.
    fixture.model.startAutoGain (guest);
    uitest::runPending();
    CHECK (uitest::runUntil ([&] { return hostPanel.isParentOf (PanelFixture::focused()); }));
    CHECK (hostPanel.isParentOf (keys.tab()));

    // The guest takes its turn in the lightbox, and the keyboard with it.
    fixture.model.stopAutoGain (host, AutoGainExitStatus::success);
    uitest::runPending();
    REQUIRE (fixture.lightbox.getLightboxedComponent() == &guestPanel);
    CHECK (guestPanel.isParentOf (PanelFixture::focused()));
    CHECK (guestPanel.isParentOf (keys.tab()));

    fixture.model.stopAutoGain (guest, AutoGainExitStatus::success);
    uitest::runPending();
    CHECK (PanelFixture::focused() == &slider);
}
