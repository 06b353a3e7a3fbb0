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
#endif
}

SystemTrayIcon::~SystemTrayIcon()
{
#if JUCE_LINUX || JUCE_BSD
    platform::notifications::close (desktopNotification);
#endif
}

void SystemTrayIcon::setImage (const juce::Image& newImage)
{
    image = newImage;

#if JUCE_LINUX || JUCE_BSD
    // Without a tray the framework would leave the icon as a loose window in a corner of the
    // screen. The picture is kept: the balloon, a desktop notification, still shows it.
    if (! isSystemTrayRunning())
    {
        setIconImage ({}, {});
        setVisible (false);
        removeFromDesktop(); // the framework's icon makes its window at once
        return;
    }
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
