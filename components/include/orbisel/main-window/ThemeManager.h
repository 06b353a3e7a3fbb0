#pragma once

#include <orbisel/Model.h>

#include <juce_core/juce_core.h>

namespace orbisel
{
/** Keeps the colour scheme across runs in "theme.xml" in the application-data folder.

    Built by the application before the main window, so the look and feel starts in the
    stored scheme: the constructor reads the file into the model once; from then on every
    scheme change in the model replaces the whole file (atomically: a reader or a crash sees
    the old file or the new one). Editing the file while the program runs changes nothing.
    What cannot be read as a theme (not a regular file, too large, nested too deep, not XML)
    is ignored and logged: the scheme then stays System. A failed write is not reported: the
    model keeps the new scheme until the program ends. Message thread only. */
class ThemeManager : private Model::Listener
{
public:
    static constexpr const char* fileName = "theme.xml";

    explicit ThemeManager (Model model);
    ~ThemeManager() override;

    /** Where the scheme is kept. */
    static juce::File getThemeFile();

    /** The file's text for a scheme: a "Theme" element with the attribute "colourScheme". */
    static juce::String makeThemeFileText (int scheme);

private:
    void colourSchemeChanged() override;

    Model model;

    JUCE_DECLARE_NON_COPYABLE (ThemeManager)
};
} // namespace orbisel
