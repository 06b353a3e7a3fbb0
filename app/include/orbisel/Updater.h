#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orbisel
{
/** The update check: a thin wrapper over the update library, which it points at the appcast
    feed and the public key that checks update signatures. While an Updater exists the library
    is initialised; there is at most one. Message thread only. */
class Updater
{
public:
    struct Settings
    {
        juce::String appcastUrl;
        const char* publicKeyPem = nullptr; // zero-terminated PEM text, or none
    };

    explicit Updater (const Settings& settings);
    ~Updater();

    /** Asks the library to check the feed without user interface of its own; nothing comes back. */
    void checkForUpdatesInBackground();

    JUCE_DECLARE_NON_COPYABLE (Updater)
};

/** The appcast's address: the update server (a build setting) and the feed's path. */
juce::String getUpdateFeedUrl();

/** The update start, once per run: nothing when a parameter is exactly "--bypass-updater";
    otherwise a new Updater over the feed and the embedded public key takes the slot and checks
    once in the background. */
void startUpdateCheck (const juce::StringArray& commandLineParameters, std::unique_ptr<Updater>& slot);
} // namespace orbisel
