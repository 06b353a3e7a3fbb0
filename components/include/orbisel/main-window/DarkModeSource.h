#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <optional>

namespace orbisel
{
/** The desktop's dark mode as the System colour scheme sees it: a yes/no state and a change
    notification on the message thread.

    In the program it is the framework's answer (on Linux the X settings' theme name, which a
    desktop publishes and bare Xvfb does not). Tests replace that answer with `setDarkMode`;
    `setDarkMode ({})` returns to the desktop's. One instance per process, deleted with the
    framework at shutdown; listeners must be gone by then.

    Listeners are added, removed and called on the message thread only. */
class DarkModeSource : private juce::DarkModeSettingListener
    , private juce::AsyncUpdater
    , public juce::DeletedAtShutdown
{
public:
    ~DarkModeSource() override;

    /** Creates the instance on first use (on the message thread). */
    static DarkModeSource& get();

    /** The replaced answer while one is set, else the desktop's. */
    bool isDarkModeActive() const;

    /** Called on the message thread whenever `isDarkModeActive` changes. */
    void addListener (juce::DarkModeSettingListener* listener);
    void removeListener (juce::DarkModeSettingListener* listener);

    /** Replaces the desktop's answer; empty returns to it. Any thread: the listeners hear the
        change later, on the message thread. */
    void setDarkMode (std::optional<bool> dark);

    JUCE_DECLARE_SINGLETON (DarkModeSource, false)

private:
    DarkModeSource();

    void darkModeSettingChanged() override;
    void handleAsyncUpdate() override;
    void notifyIfChanged();

    // -1 while the desktop answers, else 0 or 1; written from any thread.
    std::atomic<int> replaced { -1 };
    // What the listeners were last told (message thread).
    bool lastReported = false;
    juce::ListenerList<juce::DarkModeSettingListener> listeners;

    JUCE_DECLARE_NON_COPYABLE (DarkModeSource)
};
} // namespace orbisel
