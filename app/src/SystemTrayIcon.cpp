#include "orbisel/SystemTrayIcon.h"
#include "orbisel/ApplicationInfo.h"

#if JUCE_LINUX || JUCE_BSD
    #include "DesktopTray.h"

    #include <platform/DesktopNotifications.h>
#endif

namespace orbisel
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
    /** Tray docks ask for at least this much; a window of no size cannot be docked. */
    constexpr int linuxIconSize = 22;

    platform::notifications::Image toNotificationImage (const juce::Image& image)
    {
        platform::notifications::Image converted;

        if (! image.isValid())
            return converted;

        converted.width = image.getWidth();
        converted.height = image.getHeight();
        converted.rgba.reserve (static_cast<size_t> (converted.width * converted.height * 4));

        // getPixelAt gives the colour without premultiplied alpha, as the service expects.
        for (int y = 0; y < converted.height; ++y)
        {
            for (int x = 0; x < converted.width; ++x)
            {
                const auto colour = image.getPixelAt (x, y);
                converted.rgba.insert (converted.rgba.end(), { colour.getRed(), colour.getGreen(), colour.getBlue(), colour.getAlpha() });
            }
        }

        return converted;
    }
#endif
} // namespace

SystemTrayIcon::SystemTrayIcon()
{
#if JUCE_LINUX || JUCE_BSD
    setSize (linuxIconSize, linuxIconSize);

    trayWatch = std::make_unique<SystemTrayWatch>();

    // The tray's comings and goings arrive as X events on the watch's own connection. The event
    // loop may still call a copy of this after the icon is gone, within the same turn.
    if (const auto descriptor = trayWatch->getDescriptor(); descriptor >= 0)
        juce::LinuxEventLoop::registerFdCallback (descriptor, [icon = juce::Component::SafePointer<SystemTrayIcon> (this)] (int) {
            if (icon != nullptr && icon->trayWatch->readEvents())
                icon->dock();
        });
#endif
}

SystemTrayIcon::~SystemTrayIcon()
{
#if JUCE_LINUX || JUCE_BSD
    if (const auto descriptor = trayWatch->getDescriptor(); descriptor >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (descriptor);

    platform::notifications::close (desktopNotification);
#endif
}

void SystemTrayIcon::setImage (const juce::Image& newImage)
{
    image = newImage;
    dock();
}

void SystemTrayIcon::dock()
{
#if JUCE_LINUX || JUCE_BSD
    // Without a tray the framework would leave the icon as a loose window in a corner of the
    // screen, and a tray that ends puts it back there. The picture is kept: the balloon, a
    // desktop notification, still shows it, and a tray that starts takes the icon again.
    // Docking again starts from a new window, which no tray holds.
    setIconImage ({}, {});
    setVisible (false);
    removeFromDesktop(); // the framework's icon makes its window at once

    if (! trayWatch->isTrayRunning())
        return;
#endif

    setIconImage (image, {});
}

void SystemTrayIcon::setTooltip (const juce::String& newTooltip)
{
    SettableTooltipClient::setTooltip (newTooltip);
    setIconTooltip (newTooltip);
}

void SystemTrayIcon::showBalloon (const juce::String& title, const juce::String& message)
{
    showInfoBubble (title, message);

#if JUCE_LINUX || JUCE_BSD
    platform::notifications::close (desktopNotification);
    desktopNotification = platform::notifications::show ({ getApplicationName(), title.toStdString(), message.toStdString(), toNotificationImage (image) });
#endif
}

void SystemTrayIcon::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
} // namespace orbisel
