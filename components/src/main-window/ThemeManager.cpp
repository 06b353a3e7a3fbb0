#include "orbisel/main-window/ThemeManager.h"

#include "orbisel/main-window/Theme.h"

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/FileReplacement.h>
#include <kestrane/files/SettingsFile.h>

namespace orbisel
{
namespace
{
    const juce::Identifier themeType { "Theme" };
    const juce::Identifier colourSchemeProperty { "colourScheme" };

    bool isKnownScheme (int scheme)
    {
        return scheme >= colourScheme::system && scheme <= colourScheme::dark;
    }
} // namespace

ThemeManager::ThemeManager (Model modelToUse)
    : model (std::move (modelToUse))
{
    const auto file = getThemeFile();

    // Read before the crash handler exists: whatever is at the name must neither stall nor
    // crash the start. A file that is not a theme is ignored, and a good choice overwrites it.
    const auto read = kestrane::readSettingsTree (file);

    if (read.outcome == kestrane::SettingsFileRead::Outcome::refused)
        juce::Logger::writeToLog ("Ignored the theme file " + file.getFullPathName() + ": " + read.problem);

    // The root's name is not checked: any tree whose root carries the attribute will do.
    if (read.tree.isValid())
    {
        const auto scheme = static_cast<int> (read.tree.getProperty (colourSchemeProperty, colourScheme::system));

        // A number that names no scheme would paint Light with no texture and leave the
        // settings page with no choice selected: it is read as System instead.
        model.setColourScheme (isKnownScheme (scheme) ? scheme : colourScheme::system);
    }

    // Only now, so the scheme just read is not written back.
    model.addListener (this);
}

ThemeManager::~ThemeManager()
{
    model.removeListener (this);
}

juce::File ThemeManager::getThemeFile()
{
    return kestrane::getApplicationDataDirectory().getChildFile (fileName);
}

juce::String ThemeManager::makeThemeFileText (int scheme)
{
    juce::ValueTree tree (themeType);
    tree.setProperty (colourSchemeProperty, scheme, nullptr);
    return tree.toXmlString();
}

void ThemeManager::colourSchemeChanged()
{
    const auto file = getThemeFile();
    const auto text = makeThemeFileText (model.getColourScheme());

    // Not reported: the model keeps the new scheme until the program ends.
    if (! file.getParentDirectory().createDirectory())
        return;

    [[maybe_unused]] const auto result = kestrane::replaceFileText (file, text);
}
} // namespace orbisel
