/*
 * Keeps one answer to whether dark mode is on, taken from the desktop unless setDarkMode has put
 * another in its place, and tells listeners when that answer changes. Desktop events and replaced
 * values both end in notifyIfChanged, the latter through an asynchronous update.
 */
#include "orbisel/main-window/DarkModeSource.h"

namespace orbisel
{
JUCE_IMPLEMENT_SINGLETON (DarkModeSource)

DarkModeSource::DarkModeSource()
{
    // Recorded before listening starts, so the first notification is compared with a real value.
    lastReported = isDarkModeActive();
    juce::Desktop::getInstance().addDarkModeSettingListener (this);
}

DarkModeSource::~DarkModeSource()
{
    cancelPendingUpdate();
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
    clearSingletonInstance();
}

DarkModeSource& DarkModeSource::get()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Objects deleted at shutdown go in the reverse order of their making: the desktop must be
    // made first, so that it is still there when this instance leaves it.
    juce::Desktop::getInstance();
    return *getInstance();
}

bool DarkModeSource::isDarkModeActive() const
{
    // Below 0 means no replacement, 0 light and 1 dark.
    if (const auto value = replaced.load(); value >= 0)
        return value == 1;

    return juce::Desktop::getInstance().isDarkModeActive();
}

void DarkModeSource::addListener (juce::DarkModeSettingListener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.add (listener);
}

void DarkModeSource::removeListener (juce::DarkModeSettingListener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.remove (listener);
}

void DarkModeSource::setDarkMode (std::optional<bool> dark)
{
    replaced = dark.has_value() ? (*dark ? 1 : 0) : -1;
    // The value is stored first because the later update reads it through isDarkModeActive.
    triggerAsyncUpdate();
}

void DarkModeSource::darkModeSettingChanged()
{
    notifyIfChanged();
}

void DarkModeSource::handleAsyncUpdate()
{
    notifyIfChanged();
}

void DarkModeSource::notifyIfChanged()
{
    const auto dark = isDarkModeActive();

    // The exchange stores the new answer before listeners run and drops repeats.
    if (dark == std::exchange (lastReported, dark))
        return;

    listeners.call ([] (juce::DarkModeSettingListener& l) { l.darkModeSettingChanged(); });
}
} // namespace orbisel
