#include "orbisel/Updater.h"

#include "orbisel/EmbeddedResources.h"

#include <platform/WinSparkle.h>

namespace orbisel
{
Updater::Updater (const Settings& settings)
{
    win_sparkle_set_appcast_url (settings.appcastUrl.toRawUTF8());

    if (settings.publicKeyPem != nullptr)
        win_sparkle_set_dsa_pub_pem (settings.publicKeyPem);

    win_sparkle_init();
}

Updater::~Updater()
{
    win_sparkle_cleanup();
}

void Updater::checkForUpdatesInBackground()
{
    win_sparkle_check_update_without_ui();
}

juce::String getUpdateFeedUrl()
{
    return juce::String (ORBISEL_UPDATE_SERVER) + "/com.kestrane.orbisel-hub/orbisel-hub.release.windows.xml";
}

void startUpdateCheck (const juce::StringArray& commandLineParameters, std::unique_ptr<Updater>& slot)
{
    if (commandLineParameters.contains ("--bypass-updater"))
        return;

    // The library is one per process: an updater still held would clean it up after the new
    // one had initialised it, so it goes first.
    slot.reset();
    slot = std::make_unique<Updater> (Updater::Settings { getUpdateFeedUrl(), resources::dsa_pub_pem });
    slot->checkForUpdatesInBackground();
}
} // namespace orbisel
