#pragma once

#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <orbisel/Localisation.h>
#include <orbisel/Model.h>
#include <orbisel/UrlLauncher.h>
#include <orbisel/main-window/PageLookAndFeelMethods.h>

#include <kestrane/events/AsyncActionDispatcher.h>

#include <optional>
#include <string>
#include <vector>

namespace uitest
{
/** The plain test look and feel with the measures of the settings page's consent control and
    the surface and banner colours the pages read. */
class PageTestLookAndFeel : public TestLookAndFeel
    , public orbisel::AnalyticsConsentLookAndFeelMethods
{
public:
    static inline const juce::Colour surfaceStart { 0xfff0f0e0 };  // 1
    static inline const juce::Colour surfaceEnd { 0xffe0e0c0 };    // 2
    static inline const juce::Colour bannerOutline { 0xff30c0a0 }; // 10

    PageTestLookAndFeel();

    juce::FlexItem::Margin getCheckBoxMargin() override;
    int getCheckBoxTickSize() override;
    juce::FlexItem::Margin getLinkMargin() override;
};

/** Records the addresses it is asked to open instead of starting a browser, and is in place
    for its lifetime. */
class RecordingUrlLauncher : public orbisel::UrlLauncher
{
public:
    explicit RecordingUrlLauncher (bool succeeds = true)
        : succeeds (succeeds)
    {
    }

    bool launch (const juce::URL& address) override
    {
        launched.push_back (address.toString (true));
        return succeeds;
    }

    bool succeeds;
    std::vector<juce::String> launched;

private:
    orbisel::ScopedUrlLauncher scope { *this };
};

/** The actions a dispatcher delivered, by name, in order. */
class ActionLog : public kestrane::AsyncActionDispatcher::Listener
{
public:
    explicit ActionLog (kestrane::AsyncActionDispatcher& dispatcher);
    ~ActionLog() override;

    void actionListener (const juce::Message& action) override;

    std::vector<std::string> actions;

private:
    kestrane::AsyncActionDispatcher& dispatcher;
};

/** The language of the Model for the scope, with its translations installed as the
    application installs them. */
class ScopedLanguage
{
public:
    ScopedLanguage (orbisel::Model& model, orbisel::Language language);
    ~ScopedLanguage();

private:
    orbisel::Model model;
    orbisel::Localisation localisation { model };
};

/** A folder of its own under /tmp (socket paths must stay short), deleted with its contents. */
struct ScopedTemporaryFolder
{
    explicit ScopedTemporaryFolder (const char* prefix);
    ~ScopedTemporaryFolder();

    juce::File folder;
};

/** Mouse clicks on a component of any window on the desktop (a message box, say), through its
    window's peer as the framework delivers X events. */
void clickOnItsWindow (juce::Component& component);

/** Keyboard focus traversal as a user meets it: gives `first` the focus, then presses Tab until
    the focus returns to where it started (or `limit` presses). Answers the focused components
    in order, each named by `describe`. */
std::vector<juce::String> tabThrough (DesktopWindow& window, juce::Component& first, const std::function<juce::String (juce::Component*)>& describe, int limit = 40);

/** The elements assistive technology finds below `container`'s handler, depth first in the
    handler's own order, each as "role: title". Containers that are ignored never appear. */
std::vector<juce::String> accessibleElements (juce::Component& container);

/** The component and its ancestors, bottom-up, named after their component ids or titles;
    for messages. */
juce::String describeFocus (juce::Component* component);
} // namespace uitest
