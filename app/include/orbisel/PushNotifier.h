#pragma once

#include "orbisel/Model.h"
#include "orbisel/SystemTrayIcon.h"

#include <memory>

namespace orbisel
{
/** Tells the user, even when the window is hidden, that a preamp's automatic gain failed: puts
    an icon in the system tray with a balloon naming the preamp. Clicking the icon removes it.
    At most one icon at a time; a further failure replaces it (and its balloon).

    The application creates it in its constructor and keeps it for its whole life. Message thread
    only. */
class PushNotifier : private Model::Listener
{
public:
    explicit PushNotifier (Model model);
    ~PushNotifier() override;

    PushNotifier (const PushNotifier&) = delete;
    PushNotifier& operator= (const PushNotifier&) = delete;

    /** The icon in the tray, or null when there is none. */
    SystemTrayIcon* getTrayIcon() const noexcept
    {
        return trayIcon.get();
    }

private:
    /** Relies on the model writing the exit status before it clears "isAutoGainInProgress". */
    void autoGainChanged (PreampRole role) override;

    void showFailureNotification (PreampRole role);

    Model model;
    std::unique_ptr<SystemTrayIcon> trayIcon;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PushNotifier)
};
} // namespace orbisel
