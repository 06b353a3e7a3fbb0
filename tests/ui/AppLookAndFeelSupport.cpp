/*
 * Provides the surroundings and measures for the look-and-feel tests: a temporary home folder, a
 * fixture that joins model, look and feel and window, and functions that judge colours in
 * pictures. The fixture builds its parts in that order because each one needs the one before.
 */
#include "AppLookAndFeelSupport.h"

#include <testing/UniqueFolder.h>

#include <cmath>
#include <cstdlib>

namespace uitest
{
TemporaryHome::TemporaryHome()
    : folder (testing::makeUniqueFolder ("ui-tests-home"))
{
    // The old values are copied into strings before setenv runs, because it may invalidate the
    // pointers getenv returned. An unset variable leaves the optional empty, which the destructor
    // tells apart from an empty value.
    if (const auto* home = std::getenv ("HOME"))
        previousHome = juce::String (home);

    // The configuration folder is found through this variable before the home folder.
    if (const auto* config = std::getenv ("XDG_CONFIG_HOME"))
        previousConfigHome = juce::String (config);

    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
}

TemporaryHome::~TemporaryHome()
{
    if (previousHome.has_value())
        ::setenv ("HOME", previousHome->toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");

    // Needs no else branch: the constructor removed the variable, so one that was unset before is
    // still unset.
    if (previousConfigHome.has_value())
        ::setenv ("XDG_CONFIG_HOME", previousConfigHome->toRawUTF8(), 1);

    folder.deleteRecursively();
}

// The language is written straight into the tree as its number, with no undo manager.
orbisel::Model AppLookAndFeelFixture::makeModel (int scheme, orbisel::Language language)
{
    orbisel::Model model;
    model.getValueTree().setProperty ("language", static_cast<int> (language), nullptr);
    model.setColourScheme (scheme);
    return model;
}

AppLookAndFeelFixture::AppLookAndFeelFixture (int scheme, orbisel::Language language, int width, int height)
    : model (makeModel (scheme, language))
    , lookAndFeel (model)
    , window (width, height, &lookAndFeel)
{
    // Copied once. A test that switches the scheme later has to set the window's background again.
    window.background = lookAndFeel.findColour (orbisel::windowBackgroundColourId);
}

namespace
{
    double relativeLuminance (juce::Colour c)
    {
        // Undoes the gamma curve of one channel, since luminances can be weighted and added just
        // as linear light.
        const auto channel = [] (juce::uint8 value) {
            const auto v = value / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }
} // namespace

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a);
    const auto lb = relativeLuminance (b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. White on black
    // gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;

    // getBottom and getRight lie one past the area, so an empty area counts nothing.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isClose (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    return count;
}
} // namespace uitest
