#pragma once

#include "UiTestSupport.h"

#include <orbisel/main-window/DarkModeSource.h>
#include <orbisel/main-window/LookAndFeel.h>

#include <optional>

namespace uitest
{
/** The desktop's dark mode as the test wants it; back to the desktop's answer afterwards. The
    change reaches listeners on the message thread, so each call delivers it before returning. */
struct ScopedDarkMode
{
    explicit ScopedDarkMode (bool dark)
    {
        set (dark);
    }

    ~ScopedDarkMode()
    {
        orbisel::DarkModeSource::get().setDarkMode (std::nullopt);
        runPending();
    }

    void set (bool dark)
    {
        orbisel::DarkModeSource::get().setDarkMode (dark);
        runPending();
    }

    JUCE_DECLARE_NON_COPYABLE (ScopedDarkMode)
};

/** A new, empty home folder for the scope: settings files go there, never to the real one. */
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    const juce::File& getFolder() const
    {
        return folder;
    }

private:
    juce::File folder;
    std::optional<juce::String> previousHome, previousConfigHome;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};

/** A model in a given language and scheme, the application's look and feel over it, installed
    as the default as the main window does, and a window under it. */
struct AppLookAndFeelFixture
{
    explicit AppLookAndFeelFixture (int scheme = orbisel::colourScheme::light,
                                    orbisel::Language language = orbisel::Language::english,
                                    int width = 300,
                                    int height = 200);

    static orbisel::Model makeModel (int scheme, orbisel::Language language);

    orbisel::Model model;
    orbisel::LookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };
    DesktopWindow window;
};

/** The WCAG contrast ratio of two opaque colours, 1 to 21. */
double contrastRatio (juce::Colour a, juce::Colour b);

/** How many pixels of `area` are within `tolerance` of `colour`. */
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24);
} // namespace uitest
