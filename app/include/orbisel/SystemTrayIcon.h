#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace orbisel
{
class SystemTrayWatch;

/** An icon in the system tray that can show one notification balloon.

    The framework shows no balloon on Linux, so there the balloon is a desktop notification with
    the same title, message and the icon's picture; it leaves the screen with the icon. The
    framework shows no tray tooltip on Linux either: the tooltip is also the component's own, for
    a tooltip window to show. On Linux the icon follows the tray: it leaves the screen when the
    tray ends, rather than stay as a loose window, and docks again in a tray that starts.
    Message thread only. */
class SystemTrayIcon : public juce::SystemTrayIconComponent
    , public juce::SettableTooltipClient
{
public:
    SystemTrayIcon();
    ~SystemTrayIcon() override;

    /** Called on every mouse-up on the icon; empty at first. */
    std::function<void()> onClick;

    /** Sets the picture; an invalid image leaves the tray without an icon, and so does a
        desktop without a tray (on Linux), until one starts. */
    void setImage (const juce::Image& image);

    /** The tooltip of the icon in the tray. */
    void setTooltip (const juce::String& newTooltip) override;

    /** Shows the balloon, replacing the one shown before. */
    void showBalloon (const juce::String& title, const juce::String& message);

    void mouseUp (const juce::MouseEvent&) override;

private:
    void dock();

    juce::Image image;
    std::uint64_t desktopNotification = 0;
    std::unique_ptr<SystemTrayWatch> trayWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemTrayIcon)
};
} // namespace orbisel
