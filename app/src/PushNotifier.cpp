#include "orbisel/PushNotifier.h"
#include "orbisel/EmbeddedResources.h"

#include <kestrane/widgets/MemoryImages.h>

namespace orbisel
{
PushNotifier::PushNotifier (Model modelToUse)
    : model (std::move (modelToUse))
{
    // The answer is not needed: the tray notification does not depend on it.
    juce::PushNotifications::Settings settings;
    settings.allowSound = true;
    settings.allowAlert = true;
    settings.allowBadge = true;
    juce::PushNotifications::getInstance()->requestPermissionsWithSettings (
        settings);

    model.addListener (this);
}

PushNotifier::~PushNotifier()
{
    model.removeListener (this);
}

void PushNotifier::autoGainChanged (PreampRole role)
{
    if (! model.isAutoGainInProgress (role) && model.getAutoGainExitStatus (role) == AutoGainExitStatus::failure)
        showFailureNotification (role);
}

void PushNotifier::showFailureNotification (PreampRole role)
{
    auto icon = std::make_unique<SystemTrayIcon>();
    icon->setImage (kestrane::getImageFromMemory (
        resources::trayicon_png, resources::trayicon_pngSize));

    // Replacing deletes the previous icon: the tray holds one at most.
    trayIcon = std::move (icon);

    static const auto tooltip =
        juce::translate ("Click to dismiss all notifications from Orbisel Hub.");
    trayIcon->setTooltip (tooltip);

    // Deleted by a later message, not from inside the icon's own mouse
    // handler; the notifier may be gone by then (the application ending).
    trayIcon->onClick = [weakThis = juce::WeakReference<PushNotifier> (this)] {
        juce::MessageManager::callAsync ([weakThis] {
            if (weakThis != nullptr)
                weakThis->trayIcon.reset();
        });
    };

    const auto name = role.getName();
    trayIcon->showBalloon (
        juce::translate ("Auto Gain failed for " + name + "!"),
        juce::translate ("Ensure the " + name + " microphone is connected and try again."));
}
} // namespace orbisel
